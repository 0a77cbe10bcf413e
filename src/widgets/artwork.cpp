/*
 * Maps texture names to the PNG bytes built into the program and prepares them as premultiplied
 * RGBA, optionally ahead of time. prefetch_artwork starts one background job for the first-frame
 * pictures. take_prefetched_artwork hands each result out once, and drop_untaken_artwork waits for
 * that job and frees whatever was not taken. One static Prefetch, guarded by its mutex, holds the
 * jobs and finished images that these three calls share.
 */
#include "widgets/artwork.hpp"

#include <future>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <utility>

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
    // A reference, so the size object is read at lookup time rather than copied when ARTWORK is
    // built.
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

// A linear search over the table. An unknown name gives an empty span, which prepare_artwork
// treats as nothing.
std::span<const unsigned char> artwork_png(std::string_view texture_name) {
    for (const Artwork& art : ARTWORK) {
        if (art.name == texture_name) return {art.bytes, art.size};
    }
    return {};
}

namespace {

// What the main page shows from its first frame. The update's pictures ("progress", "load_back")
// are made when an update first shows them: prepared ahead, they stayed decoded all along on a
// launcher that never updates.
constexpr std::string_view FIRST_FRAME_ARTWORK[] = {"background", "play",    "close",    "settings",    "faq",
                                                    "changelog",  "discord", "telegram", "sound_button"};

struct Prefetch {
    std::mutex mutex;
    // Each picture asked for and not taken yet, with the job that prepares it.
    std::map<std::string, std::shared_future<void>, std::less<>> jobs;
    std::map<std::string, PreparedArtwork, std::less<>> images;
    bool started = false; // the prefetch runs once
};

Prefetch& prefetch() {
    static Prefetch p;
    return p;
}

} // namespace

void prefetch_artwork() {
    Prefetch& p = prefetch();
    std::lock_guard lock(p.mutex);
    // Only the first call starts a job; later calls return without touching the maps.
    if (std::exchange(p.started, true)) return;
    // The job takes the mutex for each picture, so it can store results only after this call has
    // released it. A picture that fails to prepare is simply absent from images.
    auto job = std::async(std::launch::async, [&p] {
                   for (std::string_view name : FIRST_FRAME_ARTWORK) {
                       auto image = prepare_artwork(name);
                       if (!image) continue;
                       std::lock_guard lock(p.mutex);
                       p.images.emplace(std::string(name), std::move(*image));
                   }
               }).share();
    // One shared job is filed under every name, so taking any one picture waits for the whole
    // batch.
    for (std::string_view name : FIRST_FRAME_ARTWORK) p.jobs.emplace(std::string(name), job);
}

std::optional<PreparedArtwork> prepare_artwork(std::string_view texture_name) {
    std::span<const unsigned char> png = artwork_png(texture_name);
    if (png.empty()) return std::nullopt;
    std::optional<gui_backend::RgbaImage> image = gui_backend::decode_png(png);
    // Unknown names and undecodable bytes both yield nothing.
    if (!image) return std::nullopt;
    gui_backend::premultiply_rgba_in_place(image->pixels);
    return PreparedArtwork{static_cast<std::size_t>(image->width), static_cast<std::size_t>(image->height),
                           std::move(image->pixels)};
}

std::optional<PreparedArtwork> take_prefetched_artwork(std::string_view texture_name) {
    Prefetch& p = prefetch();
    std::shared_future<void> job;
    {
        std::lock_guard lock(p.mutex);
        auto it = p.jobs.find(texture_name);
        if (it == p.jobs.end()) return std::nullopt;
        job = it->second;
        // Erasing the job here makes a second take of the same name return nothing.
        p.jobs.erase(it);
    }
    // The wait happens outside the lock because the job needs the mutex to store its pictures.
    job.wait();
    std::lock_guard lock(p.mutex);
    auto it = p.images.find(texture_name);
    if (it == p.images.end()) return std::nullopt;
    PreparedArtwork image = std::move(it->second);
    p.images.erase(it);
    return image;
}

void drop_untaken_artwork() {
    Prefetch& p = prefetch();
    std::map<std::string, std::shared_future<void>, std::less<>> jobs;
    {
        std::lock_guard lock(p.mutex);
        // After the swap, later takes find no job and return nothing, so ensure_texture decodes
        // those pictures itself.
        jobs.swap(p.jobs);
    }
    for (auto& [name, job] : jobs) job.wait();
    // Declared before the lock, so the pictures are destroyed after the lock is released.
    std::map<std::string, PreparedArtwork, std::less<>> untaken;
    std::lock_guard lock(p.mutex);
    untaken.swap(p.images);
}

} // namespace velmora::widgets
