#include "widgets/artwork.hpp"

#include <future>
#include <map>
#include <mutex>
#include <string>

#include "gui_backend/painter.hpp"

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

namespace {

struct Prefetch {
    std::mutex mutex;
    std::shared_future<void> done;
    std::map<std::string, PreparedArtwork, std::less<>> images;
};

Prefetch& prefetch() {
    static Prefetch p;
    return p;
}

} // namespace

void prefetch_artwork() {
    Prefetch& p = prefetch();
    std::lock_guard lock(p.mutex);
    if (p.done.valid()) return;
    p.done = std::async(std::launch::async, [&p] {
                 for (const Artwork& art : ARTWORK) {
                     auto image = prepare_artwork(art.name);
                     if (!image) continue;
                     std::lock_guard lock(p.mutex);
                     p.images.emplace(std::string(art.name), std::move(*image));
                 }
             }).share();
}

std::optional<PreparedArtwork> prepare_artwork(std::string_view texture_name) {
    std::span<const unsigned char> png = artwork_png(texture_name);
    if (png.empty()) return std::nullopt;
    std::optional<gui_backend::RgbaImage> image = gui_backend::decode_png(png);
    if (!image) return std::nullopt;
    gui_backend::premultiply_rgba_in_place(image->pixels);
    return PreparedArtwork{static_cast<std::size_t>(image->width), static_cast<std::size_t>(image->height),
                           std::move(image->pixels)};
}

std::optional<PreparedArtwork> take_prefetched_artwork(std::string_view texture_name) {
    Prefetch& p = prefetch();
    std::shared_future<void> done;
    {
        std::lock_guard lock(p.mutex);
        done = p.done;
    }
    if (!done.valid()) return std::nullopt;
    done.wait();
    std::lock_guard lock(p.mutex);
    auto it = p.images.find(texture_name);
    if (it == p.images.end()) return std::nullopt;
    PreparedArtwork image = std::move(it->second);
    p.images.erase(it);
    return image;
}

void drop_untaken_artwork() {
    Prefetch& p = prefetch();
    std::shared_future<void> done;
    {
        std::lock_guard lock(p.mutex);
        done = p.done;
    }
    if (!done.valid()) return;
    done.wait();
    std::map<std::string, PreparedArtwork, std::less<>> untaken;
    std::lock_guard lock(p.mutex);
    untaken.swap(p.images);
}

} // namespace velmora::widgets
