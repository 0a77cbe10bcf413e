#pragma once
// Unbounded many-senders / one-receiver channel. `send` never blocks; `try_recv` never waits. The
// channel closes for the receiver once every Sender is gone and the queue is drained; a send after
// the Receiver is gone is dropped and reported as false. An optional wake callback, set by the
// receiving side, runs after each send and when the channel closes (the frame loop uses it to wake
// an idle window, which then sees the record or the end).
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velmora::appcore {

namespace detail {
template <class T> struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 1;
    bool receiver_alive = true;
    std::function<void()> wake;
};
} // namespace detail

template <class T> class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
    Sender(const Sender& o) : state_(o.state_) { add_ref(); }
    Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
    Sender& operator=(const Sender& o) {
        if (this != &o) {
            release();
            state_ = o.state_;
            add_ref();
        }
        return *this;
    }
    Sender& operator=(Sender&& o) noexcept {
        if (this != &o) {
            release();
            state_ = std::move(o.state_);
        }
        return *this;
    }
    ~Sender() { release(); }

    bool send(T value) const {
        std::function<void()> wake;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return false;
            state_->queue.push_back(std::move(value));
            wake = state_->wake;
        }
        state_->ready.notify_one();
        if (wake) wake();
        return true;
    }

private:
    void add_ref() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    void release() {
        if (!state_) return;
        std::function<void()> wake;
        {
            std::lock_guard lock(state_->mutex);
            if (--state_->senders == 0) wake = state_->wake;
        }
        state_->ready.notify_all();
        if (wake) wake();
        state_.reset();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T> class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        if (this != &o) {
            release();
            state_ = std::move(o.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { release(); }

    std::optional<T> try_recv() {
        std::lock_guard lock(state_->mutex);
        return pop_locked();
    }

    // Takes every waiting record and keeps the newest: for records that are full snapshots.
    std::optional<T> try_recv_latest() {
        std::lock_guard lock(state_->mutex);
        if (state_->queue.empty()) return std::nullopt;
        T last = std::move(state_->queue.back());
        state_->queue.clear();
        return last;
    }

    // Waits up to `timeout` for a record.
    std::optional<T> recv_for(std::chrono::milliseconds timeout) {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait_for(lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop_locked();
    }

    // Waits up to `timeout` until a record waits or the channel closes, taking nothing. True then.
    bool wait_for(std::chrono::milliseconds timeout) {
        std::unique_lock lock(state_->mutex);
        return state_->ready.wait_for(lock, timeout,
                                      [&] { return !state_->queue.empty() || state_->senders == 0; });
    }

    // True once every sender is gone and nothing is left to take.
    bool is_closed() const {
        std::lock_guard lock(state_->mutex);
        return state_->senders == 0 && state_->queue.empty();
    }

    bool empty() const {
        std::lock_guard lock(state_->mutex);
        return state_->queue.empty();
    }

    void set_wake(std::function<void()> wake) {
        std::lock_guard lock(state_->mutex);
        state_->wake = std::move(wake);
    }

private:
    std::optional<T> pop_locked() {
        if (state_->queue.empty()) return std::nullopt;
        T v = std::move(state_->queue.front());
        state_->queue.pop_front();
        return v;
    }
    void release() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        state_->queue.clear();
        state_->wake = nullptr;
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T> std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

// Hands every waiting record to `apply`, in order, without waiting. `apply` may reset `rx` (a record
// that ends the work drops its channel): the rest is then dropped with it. True when a record came.
template <class T, class Apply> bool drain(std::optional<Receiver<T>>& rx, Apply&& apply) {
    bool any = false;
    while (rx) {
        std::optional<T> record = rx->try_recv();
        if (!record) break;
        apply(std::move(*record));
        any = true;
    }
    return any;
}

} // namespace velmora::appcore

// Temporary: the old names, for the modules not yet written against velmora::appcore (gui, main,
// install, the task runtime and the download). Remove once they are.
namespace velmora {
using appcore::drain;
using appcore::make_channel;
using appcore::Receiver;
using appcore::Sender;
} // namespace velmora
