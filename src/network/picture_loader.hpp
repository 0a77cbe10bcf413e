#pragma once
// Preview pictures of the catalogue pages, fetched from their addresses in the background. A few
// fetches run at once; each picture is received with a size cap, decoded to RGBA off the main
// thread and handed over through a channel. The GUI turns a picture into a texture on the main
// thread and keeps it for the run; a failed one is reported so the page can show its placeholder.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "appcore/channel.hpp"
#include "appcore/image_decode.hpp"
#include "appcore/task_runtime.hpp"
#include "utils/result.hpp"

namespace velmora::network {

struct PictureOptions {
    std::size_t max_parallel = 4; // fetches at once
    appcore::ImageLimits limits;  // 16 MiB body, 4096 x 4096 pixels
    std::chrono::seconds connect_timeout{15};
    std::chrono::seconds stall_limit{30};
};

struct Picture {
    std::string url;
    Result<appcore::Image> image; // the error detail goes to the log; the page shows a placeholder
};

// One picture, blocking: HTTP or HTTPS (TLS verified), a 2xx answer, at most limits.max_bytes
// received (an announced or actual larger body stops the transfer), then decoded. `stop` (when
// given) abandons the transfer at its next chunk.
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
