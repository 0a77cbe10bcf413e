#include "appcore/task_runtime.hpp"

#include "appcore/log.hpp"

namespace velmora {

TaskRuntime::~TaskRuntime() {
    shutdown();
}

void TaskRuntime::spawn(std::function<void(const CancelToken&)> task) {
    {
        std::lock_guard lock(shared_->mutex);
        if (stopped_) return;
        ++shared_->running;
    }
    // The thread holds its own references: it may outlive the runtime after a timed-out shutdown.
    std::thread([shared = shared_, token = token_, task = std::move(task)]() mutable {
        try {
            task(token);
        } catch (const std::exception& e) {
            appcore::log::error("launcher::appcore::task_runtime", "Task failed: {}", e.what());
        } catch (...) {
            appcore::log::error("launcher::appcore::task_runtime", "Task failed with an unknown exception");
        }
        task = nullptr; // drop captured senders before reporting the end, so channels close first
        {
            std::lock_guard lock(shared->mutex);
            --shared->running;
        }
        shared->finished.notify_all();
    }).detach();
}

std::size_t TaskRuntime::shutdown(std::chrono::milliseconds grace) {
    {
        std::lock_guard lock(shared_->mutex);
        stopped_ = true;
    }
    token_.cancel();
    std::unique_lock lock(shared_->mutex);
    shared_->finished.wait_for(lock, grace, [&] { return shared_->running == 0; });
    return shared_->running;
}

std::size_t TaskRuntime::running() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->running;
}

} // namespace velmora
