#include "widgets/artwork.hpp"

#include "embedded/velmora_art_background_png.hpp"
#include "embedded/velmora_art_changelog_png.hpp"
#include "embedded/velmora_art_close_png.hpp"
#include "embedded/velmora_art_discord_png.hpp"
#include "embedded/velmora_art_faq_png.hpp"
#include "embedded/velmora_art_load_back_png.hpp"
#include "embedded/velmora_art_play_png.hpp"
#include "embedded/velmora_art_progress_png.hpp"
#include "embedded/velmora_art_settings_png.hpp"
#include "embedded/velmora_art_sound_button_png.hpp"
#include "embedded/velmora_art_telegram_png.hpp"

namespace velmora::widgets {

namespace {

struct Artwork {
    std::string_view name;
    const unsigned char* bytes;
    const std::size_t& size;
};

#define VELMORA_ART(name)                                                                                    \
    Artwork {                                                                                                \
#name, velmora_art_##name##_png, velmora_art_##name##_png_size                                       \
    }

const Artwork ARTWORK[] = {
    VELMORA_ART(background), VELMORA_ART(progress), VELMORA_ART(load_back),    VELMORA_ART(play),
    VELMORA_ART(close),      VELMORA_ART(settings), VELMORA_ART(faq),          VELMORA_ART(changelog),
    VELMORA_ART(discord),    VELMORA_ART(telegram), VELMORA_ART(sound_button),
};

#undef VELMORA_ART

} // namespace

std::span<const unsigned char> artwork_png(std::string_view texture_name) {
    for (const Artwork& art : ARTWORK) {
        if (art.name == texture_name) return {art.bytes, art.size};
    }
    return {};
}

} // namespace velmora::widgets
