/*
 * Fetches preview pictures in the background and decides where they may come from.
 * check_picture_url builds the allowed host list. fetch_picture streams one answer under a byte
 * cap, then decodes and shrinks it under a process-wide lock. PictureLoader queues addresses and
 * runs up to max_parallel workers on the TaskRuntime. The loader and its workers share one Shared
 * block through a shared_ptr: the queue, the worker count and the stop flag under its mutex, plus
 * the sending end of the result channel, whose receiving end the loader keeps for try_take.
 */
#include "network/picture_loader.hpp"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "appcore/endpoints.hpp"
#include "appcore/log.hpp"
#include "network/http.hpp"
#include "network/url_policy.hpp"

namespace velmora::network {

namespace {

constexpr std::string_view PICTURE_LOADER_LOG = "launcher::network::picture_loader";

// A picture takes up to 16 MiB while it is decoded and shrunk: however many loaders fetch, one is
// decoded at a time, so the pages' memory does not grow with the number of fetches.
std::mutex decode_mutex;

// The host of SITE_BASE_URL as written there (the policy normalises it as it does trusted hosts).
std::optional<std::string> site_host() {
    // curl's URL parser reads the host the same way the transfer would; CURLU_NON_SUPPORT_SCHEME
    // lets the base address parse even when its scheme is not one curl handles.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, appcore::endpoints::site_base_url().c_str(),
                           CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    char* host = nullptr;
    // Any parse failure or missing host gives nullopt, so only the trusted hosts are allowed; the
    // string curl hands back must be released with curl_free.
    if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return std::nullopt;
    std::string out = host;
    curl_free(host);
    return out;
}

Result<appcore::Image> decode(std::string_view body, const PictureOptions& options) {
    // The lock covers both decoding and shrinking, because the full-size image exists until
    // shrink_to_fit returns; a decode error is returned unchanged.
    std::lock_guard lock(decode_mutex);
    auto image = appcore::decode_image(body, options.limits);
    if (!image) return image;
    return appcore::shrink_to_fit(std::move(*image), options.max_width, options.max_height);
}

} // namespace

Result<> check_picture_url(std::string_view url) {
    std::vector<std::string> hosts = appcore::endpoints::trusted_download_hosts();
    // No trusted hosts (a development build): the download rule, any HTTPS host.
    if (!hosts.empty()) {
        // The site host is added only to a non-empty list: adding it to an empty one would turn
        // the any-HTTPS-host rule into a single-host rule.
        if (auto site = site_host()) hosts.push_back(std::move(*site));
    }
    return check_download_url(url, hosts);
}

Result<appcore::Image> fetch_picture(const std::string& url, const PictureOptions& options,
                                     const CancelToken& cancel, const std::atomic<bool>* stop) {
    const std::size_t cap = options.limits.max_bytes;
    RequestOptions request;
    request.connect_timeout = options.connect_timeout;
    request.stall_limit = options.stall_limit;
    request.cancel = &cancel;
    request.https_only = true;
    request.check_redirect = [](const std::string& next) { return check_picture_url(next); };
    // The first address gets the same check that check_redirect applies to every hop, before any
    // connection is made.
    if (auto allowed = check_picture_url(url); !allowed)
        return fail("the address is refused: " + allowed.error().detail);

    std::string body;
    long status = 0;
    bool too_large = false;
    auto stopped = [&] { return stop && stop->load(std::memory_order_relaxed); };
    StreamHandlers handlers;
    handlers.on_head = [&](const ResponseHead& head) {
        status = head.status;
        if (status < 200 || status >= 300) return false;
        // An announced length over the cap stops the transfer before any body arrives; on_chunk
        // still enforces the cap, because the header may be missing or false.
        if (head.content_length && *head.content_length > cap) {
            too_large = true;
            return false;
        }
        // The reserve can never exceed the cap, because the larger case has already returned.
        if (head.content_length) body.reserve(static_cast<std::size_t>(*head.content_length));
        return !stopped();
    };
    handlers.on_chunk = [&](std::string_view chunk) {
        if (stopped()) return false;
        // The announced length is not trusted: the cap holds for what really arrives.
        if (chunk.size() > cap - body.size()) {
            too_large = true;
            return false;
        }
        body.append(chunk);
        return true;
    };
    auto answer = get_stream(url, request, handlers);
    if (!answer) return fail(answer.error().detail);
    // The status is checked before too_large, because too_large is only ever set after a 2xx head.
    if (status < 200 || status >= 300) return fail("the server answered HTTP " + std::to_string(status));
    if (too_large) return fail("the picture is larger than " + std::to_string(cap) + " bytes");
    if (answer->stopped_by_caller) return fail("stopped");
    return decode(body, options);
}

// Each spawned task holds its own copy of the shared_ptr, so the block outlives a PictureLoader
// destroyed while fetches are still running.
struct PictureLoader::Shared {
    Shared(PictureOptions o, appcore::Sender<Picture> tx) : options(std::move(o)), results(std::move(tx)) {}

    const PictureOptions options;
    const appcore::Sender<Picture> results;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::deque<std::string> queue;
    // Counts workers that have been spawned or are about to be. It only changes under the mutex,
    // and request() reads it to decide whether to spawn.
    std::size_t workers = 0;

    std::optional<std::string> next() {
        std::lock_guard lock(mutex);
        if (stop || queue.empty()) {
            // The worker leaves in the same locked step that saw the queue empty, so a later
            // request() sees the lower count and starts a new worker instead of leaving its
            // address queued with nobody to take it.
            --workers;
            return std::nullopt;
        }
        std::string url = std::move(queue.front());
        queue.pop_front();
        return url;
    }

    // This is the exit for a worker that quits between two next() calls, which keeps workers
    // accurate.
    void leave() {
        std::lock_guard lock(mutex);
        --workers;
    }

    // A worker takes addresses until none is left; at most max_parallel workers exist at a time.
    void work(const CancelToken& cancel) {
        while (auto url = next()) {
            auto image = fetch_picture(*url, options, cancel, &stop);
            // A picture finished after the loader was destroyed or the task was cancelled is
            // dropped without being sent.
            if (stop || cancel.cancelled()) return leave(); // nobody is waiting for it any more
            if (!image)
                appcore::log::warn(PICTURE_LOADER_LOG, "Cannot show the picture {}: {}", *url,
                                   image.error().detail);
            // Failures are sent too, with their error, so the page can switch to its placeholder.
            results.send(Picture{std::move(*url), std::move(image)});
        }
    }
};

PictureLoader::PictureLoader(TaskRuntime& runtime, PictureOptions options)
    : PictureLoader(runtime, std::move(options), appcore::make_channel<Picture>()) {}

PictureLoader::PictureLoader(TaskRuntime& runtime, PictureOptions options,
                             std::pair<appcore::Sender<Picture>, appcore::Receiver<Picture>> channel)
    : runtime_(runtime), results_(std::move(channel.second)) {
    // With zero, request() would never spawn a worker and queued addresses would never be taken.
    options.max_parallel = std::max<std::size_t>(options.max_parallel, 1);
    shared_ = std::make_shared<Shared>(std::move(options), std::move(channel.first));
}

PictureLoader::~PictureLoader() {
    std::lock_guard lock(shared_->mutex);
    // Setting stop under the mutex means no worker can take another address afterwards; running
    // transfers see the flag through the stop pointer at their next chunk.
    shared_->stop = true;
    shared_->queue.clear();
}

bool PictureLoader::request(const std::string& url) {
    // requested_ is not guarded by the mutex, so request, requested and forget must be called from
    // one thread.
    if (!requested_.insert(url).second) return false;
    bool spawn = false;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->queue.push_back(url);
        if (shared_->workers < shared_->options.max_parallel) {
            ++shared_->workers;
            spawn = true;
        }
    }
    // The spawn happens outside the lock; the new worker takes whatever address is at the front,
    // which need not be the one just queued.
    if (spawn) runtime_.spawn([shared = shared_](const CancelToken& cancel) { shared->work(cancel); });
    return true;
}

std::optional<Picture> PictureLoader::try_take() {
    return results_.try_recv();
}

void PictureLoader::set_wake(std::function<void()> wake) {
    results_.set_wake(std::move(wake));
}

} // namespace velmora::network
