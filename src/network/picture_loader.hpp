#pragma once
// Preview pictures of the catalogue pages, fetched from their addresses in the background. The
// addresses come from the catalogue, which anyone who controls the site's answers writes: a picture
// is fetched only over HTTPS from the site's own host or a trusted download host (every redirect
// judged alike), so a catalogue cannot send the player's address to any host it likes. A few
// fetches run at once; each picture is received with a size cap, its pixel size is checked from
// its header before it is decoded to RGBA off the main thread, it is made no larger than the pages
// draw it, and it is handed over through a channel. The GUI turns it into a texture on the main
// thread; a failed one is reported so the page can show its placeholder.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "appcore/channel.hpp"
#include "appcore/image_decode.hpp"
#include "appcore/task_runtime.hpp"
#include "utils/result.hpp"

namespace velmora::network {

struct PictureOptions {
    std::size_t max_parallel = 4; // fetches at once
    appcore::ImageLimits limits;  // 8 MiB body, 2048 x 2048 pixels
    // A larger picture is shrunk to fit: more pixels than the pages show would only cost memory.
    std::uint32_t max_width = 1024;
    std::uint32_t max_height = 1024;
    std::chrono::seconds connect_timeout{15};
    std::chrono::seconds stall_limit{30};
};

struct Picture {
    std::string url;
    Result<appcore::Image> image; // the error detail goes to the log; the page shows a placeholder
};

// Where a picture may come from: an HTTPS address on the host of SITE_BASE_URL or on a trusted
// download host. A development build without trusted hosts takes any HTTPS host, as its
// downloads do.
Result<> check_picture_url(std::string_view url);

// One picture, blocking: an address check_picture_url allows (and so each redirect), TLS verified,
// a 2xx answer, at most limits.max_bytes received (an announced or actual larger body stops the
// transfer), then decoded and shrunk to max_width x max_height. `stop` (when given) abandons the
// transfer at its next chunk.
Result<appcore::Image> fetch_picture(const std::string& url, const PictureOptions& options,
                                     const CancelToken& cancel, const std::atomic<bool>* stop = nullptr);

class PictureLoader {
public:
    explicit PictureLoader(TaskRuntime& runtime, PictureOptions options = {});
    ~PictureLoader(); // queued fetches are dropped, running ones abandoned at their next chunk
    PictureLoader(const PictureLoader&) = delete;
    PictureLoader& operator=(const PictureLoader&) = delete;

    // Queues a fetch. An address asked for before is not fetched again (false).
    bool request(const std::string& url);
    // The next finished picture, without waiting (main thread).
    std::optional<Picture> try_take();
    // Runs after each finished picture, on the worker's thread: to wake an idle frame loop.
    void set_wake(std::function<void()> wake);
    bool requested(const std::string& url) const { return requested_.contains(url); }
    // The page let the picture go: it may be asked for again.
    void forget(const std::string& url) { requested_.erase(url); }

private:
    PictureLoader(TaskRuntime& runtime, PictureOptions options,
                  std::pair<appcore::Sender<Picture>, appcore::Receiver<Picture>> channel);
    struct Shared;
    std::shared_ptr<Shared> shared_;
    TaskRuntime& runtime_;
    appcore::Receiver<Picture> results_;
    std::unordered_set<std::string> requested_;
};

} // namespace velmora::network
