#pragma once
// Background tasks. Each task gets its own thread: a task blocked on a hung connection must never
// delay another one, which a fixed-size pool cannot promise. Cancellation is cooperative: tasks
// poll their CancelToken (the HTTP layer aborts a transfer on it, the extraction checks it between
// entries), and shutdown waits a bounded time for them before letting the process end.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora {

class CancelToken {
public:
    CancelToken() : state_(std::make_shared<State>()) {}
    bool cancelled() const { return state_->flag.load(std::memory_order_acquire); }
    // Sleeps up to `d`; returns true when cancelled meanwhile.
    bool wait_for(std::chrono::milliseconds d) const {
        std::unique_lock lock(state_->mutex);
        return state_->cv.wait_for(lock, d, [&] { return cancelled(); });
    }
    void cancel() const {
        std::vector<std::weak_ptr<State>> children;
        {
            std::lock_guard lock(state_->mutex);
            state_->flag.store(true, std::memory_order_release);
            children.swap(state_->children);
        }
        state_->cv.notify_all();
        for (const auto& weak : children)
            if (auto child = weak.lock()) CancelToken(std::move(child)).cancel();
    }
    // A token of its own that is also cancelled with this one: one piece of work the player can
    // stop without stopping the rest, which the shutdown still stops.
    CancelToken child() const {
        CancelToken token;
        std::lock_guard lock(state_->mutex);
        if (cancelled()) {
            token.state_->flag.store(true, std::memory_order_release);
            return token;
        }
        std::erase_if(state_->children, [](const std::weak_ptr<State>& w) { return w.expired(); });
        state_->children.push_back(token.state_);
        return token;
    }

private:
    struct State {
        std::atomic<bool> flag{false};
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<std::weak_ptr<State>> children;
    };
    explicit CancelToken(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

class TaskRuntime {
public:
    TaskRuntime() = default;
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;
    ~TaskRuntime();

    void spawn(std::function<void(const CancelToken&)> task);

    // Cancels every task and waits up to `grace` for them to return. Tasks still running after
    // that (a blocking step that cannot be interrupted) are left to finish on their own; the
    // process may end under them. Returns the number of tasks that did not finish in time.
    std::size_t shutdown(std::chrono::milliseconds grace = std::chrono::milliseconds(800));

    std::size_t running() const;
    const CancelToken& token() const { return token_; }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable finished;
        std::size_t running = 0;
    };
    CancelToken token_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    bool stopped_ = false;
};

} // namespace velmora
