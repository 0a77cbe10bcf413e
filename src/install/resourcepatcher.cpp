/*
 * Keeps the launcher's copy of the engine resources and the caustics folder in order, using only
 * file operations whose failures are logged rather than returned. prepare_resource_copy builds the
 * copy in a staging folder that is renamed into place, then drops in the embedded fonts.
 * detect_font_settings and apply_font_settings read and rewrite two files inside that copy: the
 * chat layout, by swapping font names in its text, and openmw_font.xml, either generated from the
 * font_resources table or taken from the engine's own file. prepare_caustics writes one generated
 * blank DDS texture under 33 names and then removes the old magic-item folders.
 */
#include "install/resourcepatcher.hpp"

#include <cstring>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "appcore/embedded_fonts.hpp"
#include "appcore/fs.hpp"
#include "appcore/log.hpp"
#include "platform/file.hpp"
#include "platform/platform.hpp"
#include "utils/text.hpp"

namespace velmora::install {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view RESOURCEPATCHER_LOG = "launcher::appcore::resourcepatcher";

constexpr std::string_view ENGINE_RESOURCES = "tes3mp/resources";
constexpr std::string_view RESOURCE_COPY = "tes3mp/vmresources";
// Staging folder of the first copy: the copy appears whole or not at all, because an existing
// copy is never refreshed and a half-made one would stay broken for good.
constexpr std::string_view RESOURCE_COPY_STAGING = "tes3mp/vmresources.partial";
constexpr std::string_view CHAT_LAYOUT = "tes3mp/vmresources/mygui/tes3mp_chat.layout";
constexpr std::string_view FONT_DEFINITION = "tes3mp/vmresources/mygui/openmw_font.xml";
// Read from the untouched engine tree, so choosing the engine font brings back its original
// definition even after the copy's file was overwritten.
constexpr std::string_view ENGINE_FONT_DEFINITION = "tes3mp/resources/mygui/openmw_font.xml";
constexpr std::string_view DAEDRIC_FONT_FILE = "tes3mp/vmresources/mygui/ayembedt.ttf";
constexpr std::string_view PELAGIAD_FONT_FILE = "tes3mp/vmresources/mygui/pelagiad.ttf";

constexpr std::string_view OLD_MAGICITEM = "tes3mp/Velmora/Textures/magicitem";
constexpr std::string_view OLD_MAGICITEM_OFF = "tes3mp/Velmora/Textures/magicitem.off";
constexpr std::string_view CAUST_DIR = "tes3mp/CaustDisabled/Textures/magicitem";
// Files are named caust00.dds through caust32.dds, because n runs from 0 to 32 and is printed with
// two digits.
constexpr int CAUST_TEXTURE_COUNT = 33;

stdfs::path to_path(std::string_view p) {
    return platform::to_path(std::string(p));
}

// Any error from the check counts as absent, so a path that cannot be examined is treated like a
// missing one.
bool path_exists(std::string_view p) {
    std::error_code ec;
    return stdfs::exists(to_path(p), ec);
}

std::string describe(std::string_view path, const std::error_code& ec) {
    return fmt::format("{}: {}", path, platform::error_message(ec));
}

// ---- resource copy ------------------------------------------------------------------------------

Result<> copy_resource_tree() {
    std::error_code ec;
    // exists-style checks leave ec empty for a plain missing folder, so the error code is built by
    // hand to give the message a reason.
    if (!stdfs::is_directory(to_path(ENGINE_RESOURCES), ec))
        return fail(describe(ENGINE_RESOURCES, std::make_error_code(std::errc::no_such_file_or_directory)));
    const std::string staging(RESOURCE_COPY_STAGING);
    // What an interrupted first copy left; a part held by a scanner must not end up in the copy.
    if (auto cleared = platform::remove_tree(staging); !cleared)
        return fail(cleared.error().kind, cleared.error().detail);
    // Links are copied as links: a link that points outside (Debian links its fonts) would otherwise
    // fail the whole copy once it dangles from the new place.
    stdfs::copy(to_path(ENGINE_RESOURCES), to_path(staging),
                stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks, ec);
    // Starts out as success, so when the copy itself fails, only ec decides the outcome below.
    Result<> renamed;
    if (!ec) renamed = platform::rename_path(staging, std::string(RESOURCE_COPY));
    // Either failure leaves the staging folder removed. A rename error is reported ahead of a copy
    // error, since the rename is only attempted after a clean copy.
    if (ec || !renamed) {
        (void)platform::remove_tree(staging);
        if (!renamed)
            return fail(renamed.error().kind, std::string(RESOURCE_COPY) + ": " + renamed.error().detail);
        return fail(describe(RESOURCE_COPY, ec));
    }
    return {};
}

void write_font_if_missing(std::string_view path, std::span<const unsigned char> bytes) {
    // A font that is already present is never rewritten, so a replaced or customised file survives
    // every start.
    if (path_exists(path)) return;
    auto written = appcore::fs::write_file_atomic(
        std::string(path), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!written) appcore::log::error(RESOURCEPATCHER_LOG, "Error writing font: {}", written.error().detail);
}

// ---- fonts --------------------------------------------------------------------------------------

void switch_chat_font(ChatFont font) {
    auto layout = appcore::fs::read_file(std::string(CHAT_LAYOUT));
    if (!layout) {
        // Without the layout's text there is nothing to switch; rewriting it would only destroy it.
        appcore::log::error(RESOURCEPATCHER_LOG, "Cannot switch the chat font: {}", layout.error().detail);
        return;
    }
    // Every occurrence of the other name is swapped. A layout that contains neither name is
    // written back unchanged.
    auto switched = font == ChatFont::Pelagiad ? utils::text::replace_all(*layout, "Russo", "Pelagiad")
                                               : utils::text::replace_all(*layout, "Pelagiad", "Russo");
    if (auto written = appcore::fs::write_file_atomic(std::string(CHAT_LAYOUT), switched); !written)
        appcore::log::error(RESOURCEPATCHER_LOG, "Cannot write the chat layout: {}", written.error().detail);
}

// true writes the generated definition; false copies the engine's file over the copy's. When the
// engine file cannot be read, the copy's current file is kept.
void replace_font_definition(bool launcher_definition) {
    std::string content;
    if (launcher_definition) {
        content = launcher_font_definition();
    } else {
        auto engine = appcore::fs::read_file(std::string(ENGINE_FONT_DEFINITION));
        if (!engine) {
            // Keep the current definition: the client cannot start without one.
            appcore::log::error(RESOURCEPATCHER_LOG, "Cannot restore the engine's font definition: {}",
                                engine.error().detail);
            return;
        }
        content = std::move(*engine);
    }
    if (auto written = appcore::fs::write_file_atomic(std::string(FONT_DEFINITION), content); !written)
        appcore::log::error(RESOURCEPATCHER_LOG, "Cannot write the font definition: {}",
                            written.error().detail);
}

// kind becomes the XML attribute name. When first equals last, a single number is written instead
// of a pair.
struct Code {
    const char* kind; // "range" or "hide"
    int first;
    int last;
};

struct FontResource {
    const char* name;
    const char* source;
    std::vector<std::pair<const char*, const char*>> properties; // besides Source and the common three
    std::vector<Code> codes;
};

// Magic Cards and Pelagiad both take pelagiad.ttf, so every generated definition contains that
// file name, which is what detect_font_settings looks for. Fonts with an empty codes list get no
// Codes element.
std::vector<FontResource> font_resources() {
    auto r = [](int a, int b) { return Code{"range", a, b}; };
    auto h = [](int a, int b) { return Code{"hide", a, b}; };
    return {
        {"Magic Cards",
         "pelagiad.ttf",
         {{"SubstituteCode", "0"}},
         {r(0, 0),       r(33, 126),    r(161, 161),   r(173, 173),   r(180, 180),   r(191, 255),
          r(260, 263),   r(268, 271),   r(280, 283),   r(305, 305),   r(321, 324),   r(327, 328),
          r(339, 339),   r(344, 347),   r(352, 353),   r(356, 357),   r(366, 367),   r(377, 382),
          r(1025, 1025), r(1040, 1103), r(1105, 1105), r(8208, 8212), r(8216, 8217), r(8220, 8221),
          r(8228, 8230), h(198, 198),   h(208, 208),   h(215, 216),   h(222, 222),   h(230, 230),
          h(240, 240),   h(247, 248),   h(254, 254)}},
        {"Daedric", "ayembedt.ttf", {}, {r(32, 126)}},
        {"MonoFont",
         "DejaVuLGCSansMono.ttf",
         {},
         {r(33, 126), r(192, 382), r(1025, 1105), r(8470, 8470), h(128, 128), h(1026, 1039), h(1104, 1104)}},
        {"Russo", "RussoOne-Regular.ttf", {{"Size", "11"}, {"Resolution", "96"}}, {}},
        {"Pelagiad", "pelagiad.ttf", {{"Size", "11"}, {"Resolution", "96"}}, {}},
    };
}

// ---- caustics -----------------------------------------------------------------------------------

void remove_old_magicitem_dir(std::string_view path) {
    std::error_code ec;
    // symlink_status is used so that a link which dangles still counts as present and is removed,
    // instead of being reported as missing.
    if (!stdfs::exists(stdfs::symlink_status(to_path(path), ec))) {
        appcore::log::error(RESOURCEPATCHER_LOG, "Unable to remove old magicitem dirs: {}",
                            describe(path, std::make_error_code(std::errc::no_such_file_or_directory)));
        return;
    }
    if (auto removed = platform::remove_tree(std::string(path)); !removed)
        appcore::log::error(RESOURCEPATCHER_LOG, "Unable to remove old magicitem dirs: {}: {}", path,
                            removed.error().detail);
}

// Writes value little-endian into bytes that already exist, so out must already hold offset + 4
// bytes. For example, 124 becomes 7C 00 00 00.
void put_u32(std::string& out, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

} // namespace

void prepare_resource_copy() {
    // An existing copy is never refreshed, whatever the engine tree now holds.
    if (!path_exists(RESOURCE_COPY)) {
        if (auto copied = copy_resource_tree(); !copied)
            appcore::log::error(RESOURCEPATCHER_LOG, "Error copy resource directory: {}",
                                copied.error().detail);
    }
    // Without a copy there is no mygui folder, and the writes fail: creating one here would make a
    // partial copy that the next start takes for a complete one.
    write_font_if_missing(DAEDRIC_FONT_FILE, appcore::daedric_font());
    write_font_if_missing(PELAGIAD_FONT_FILE, appcore::pelagiad_font());
}

FontSettings detect_font_settings() {
    FontSettings s;
    // A missing layout falls back to a text without "Pelagiad", which gives Russo.
    auto layout = appcore::fs::read_file(std::string(CHAT_LAYOUT)).value_or("Russo");
    s.chat_font = layout.find("Pelagiad") != std::string::npos ? ChatFont::Pelagiad : ChatFont::Russo;
    // A missing definition falls back to a text without "pelagiad.ttf", which makes interface_font
    // false.
    auto definition = appcore::fs::read_file(std::string(FONT_DEFINITION)).value_or("RussoOne-Regular.ttf");
    s.interface_font = definition.find("pelagiad.ttf") != std::string::npos;
    return s;
}

void apply_font_settings(FontSettings& settings) {
    // Nothing is written unless the settings page marked a change.
    if (!settings.fonts_changed) return;
    switch_chat_font(settings.chat_font);
    replace_font_definition(settings.interface_font);
    // Cleared even when a write failed, since those failures are only logged.
    settings.fonts_changed = false;
}

// Each resource lists Source, then its own properties, then the common three. For example, r(0, 0)
// gives <Code range="0"/> and h(215, 216) gives <Code hide="215 216"/>.
std::string launcher_font_definition() {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MyGUI type=\"Resource\" version=\"1.1\">\n";
    auto property = [&xml](std::string_view key, std::string_view value) {
        xml += fmt::format("        <Property key=\"{}\" value=\"{}\"/>\n", key, value);
    };
    for (const auto& font : font_resources()) {
        xml += fmt::format("    <Resource type=\"ResourceTrueTypeFont\" name=\"{}\">\n", font.name);
        property("Source", font.source);
        for (const auto& [key, value] : font.properties) property(key, value);
        property("Antialias", "false");
        property("TabWidth", "8");
        property("OffsetHeight", "0");
        if (!font.codes.empty()) {
            xml += "        <Codes>\n";
            for (const auto& code : font.codes) {
                auto value = code.first == code.last ? fmt::format("{}", code.first)
                                                     : fmt::format("{} {}", code.first, code.last);
                xml += fmt::format("            <Code {}=\"{}\"/>\n", code.kind, value);
            }
            xml += "        </Codes>\n";
        }
        xml += "    </Resource>\n";
    }
    xml += "</MyGUI>\n";
    return xml;
}

std::string blank_caustic_texture() {
    // DDS header fields (DDSURFACEDESC2 and DDPIXELFORMAT).
    constexpr std::uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PIXELFORMAT = 0x1000,
                            DDSD_MIPMAPCOUNT = 0x20000, DDSD_LINEARSIZE = 0x80000;
    constexpr std::uint32_t DDPF_FOURCC = 0x4;
    constexpr std::uint32_t DDSCAPS_COMPLEX = 0x8, DDSCAPS_TEXTURE = 0x1000, DDSCAPS_MIPMAP = 0x400000;
    constexpr std::uint32_t SIZE = 32, LEVELS = 6;

    // Four bytes of magic plus the 124-byte header that the size field at offset 4 states.
    std::string dds(128, '\0');
    std::memcpy(dds.data(), "DDS ", 4);
    put_u32(dds, 4, 124);
    put_u32(dds, 8,
            DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_MIPMAPCOUNT | DDSD_LINEARSIZE);
    put_u32(dds, 12, SIZE);
    put_u32(dds, 16, SIZE);
    // (32 / 4) * (32 / 4) * 16 = 1024.
    put_u32(dds, 20, (SIZE / 4) * (SIZE / 4) * 16); // bytes of the top level
    put_u32(dds, 28, LEVELS);
    put_u32(dds, 76, 32); // pixel format size
    put_u32(dds, 80, DDPF_FOURCC);
    std::memcpy(dds.data() + 84, "DXT3", 4);
    put_u32(dds, 108, DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX);
    // A DXT3 block is 8 bytes of explicit 4-bit alpha and an 8-byte colour block for 4 x 4
    // pixels; all zero is black with alpha zero. Levels smaller than a block still take one.
    for (std::uint32_t level = 0, side = SIZE; level < LEVELS; ++level, side /= 2) {
        std::uint32_t blocks_per_side = side >= 4 ? side / 4 : 1;
        dds.append(static_cast<std::size_t>(blocks_per_side) * blocks_per_side * 16, '\0');
    }
    return dds;
}

bool prepare_caustics() {
    // Evaluated before anything is moved: the glow counts as switched off the old way when only
    // the ".off" folder exists.
    const bool migrated = path_exists(OLD_MAGICITEM_OFF) && !path_exists(OLD_MAGICITEM);
    // Once the new folder exists, the old folders are left alone and only the migration flag is
    // reported.
    if (path_exists(CAUST_DIR)) return migrated;

    std::error_code ec;
    stdfs::create_directories(to_path(CAUST_DIR), ec);
    if (ec) {
        // The old folders are the only glow switch left until the new one exists: keep them and
        // try again at the next start.
        appcore::log::error(RESOURCEPATCHER_LOG, "Unable to write new caust dir: {}",
                            describe(CAUST_DIR, ec));
        return migrated;
    }
    // One texture is built and written under every name.
    const auto texture = blank_caustic_texture();
    for (int n = 0; n < CAUST_TEXTURE_COUNT; ++n) {
        auto path = fmt::format("{}/caust{:02}.dds", CAUST_DIR, n);
        // A failed file is logged and the remaining names are still written.
        if (auto written = appcore::fs::write_file_atomic(path, texture); !written)
            appcore::log::error(RESOURCEPATCHER_LOG, "Unable to write new caust dir: {}",
                                written.error().detail);
    }
    remove_old_magicitem_dir(OLD_MAGICITEM);
    remove_old_magicitem_dir(OLD_MAGICITEM_OFF);
    return migrated;
}

} // namespace velmora::install
