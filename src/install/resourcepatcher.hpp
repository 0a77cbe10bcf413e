#pragma once
// The client runs on a launcher-managed copy of the engine's resources (tes3mp/vmresources), never
// on the pristine tes3mp/resources. This module creates that copy, adds the launcher's two fonts,
// switches the chat and interface fonts in it, and keeps the generated data folder
// tes3mp/CaustDisabled whose blank textures hide the magic-item glow. Its failures are logged or
// ignored: none stops the start-up, a settings save or a game start.
#include <cstdint>
#include <string>

namespace velmora::install {

enum class ChatFont : std::uint8_t { Russo = 0, Pelagiad = 1 };

struct FontSettings {
    ChatFont chat_font = ChatFont::Russo;
    bool interface_font = false; // true: the launcher's font definition (Magic Cards drawn with Pelagiad)
    bool fonts_changed = false;  // set by the settings page, cleared by apply_font_settings
};

// Start-up: copies tes3mp/resources to tes3mp/vmresources when there is no copy yet, then writes
// the fonts ayembedt.ttf and pelagiad.ttf into its mygui folder when they are missing.
void prepare_resource_copy();

// The fonts the resource copy currently uses.
FontSettings detect_font_settings();

// When fonts changed: switches the chat layout's font names and replaces the font definition
// (the launcher's own, or the engine's). Clears fonts_changed.
void apply_font_settings(FontSettings& settings);

// Every game start: the migration from the old magic-item folders and the creation of
// tes3mp/CaustDisabled. Returns true when the migration found the glow switched off the old way:
// the caller then records [Assets] "caust enabled" = true in launcher.cfg.
bool prepare_caustics();

// The launcher's MyGUI font definition, written as openmw_font.xml.
std::string launcher_font_definition();
// A 32 x 32 DXT3 DDS texture with six mipmap levels, transparent everywhere (1,520 bytes).
std::string blank_caustic_texture();

} // namespace velmora::install
