#pragma once
// A program the launcher starts and keeps a hold on, so that it can tell whether it still runs and
// end it: the hand-over after a self-update must never leave a hung new launcher running beside the
// restored one. It starts the way start_detached (platform.hpp) starts a program: no shell, no
// console window, detached from the launcher's console; both are defined in process_*.cpp.
#include <chrono>
#include <string>
#include <vector>

#include "utils/result.hpp"

namespace velmora::platform {

class ChildProcess {
public:
    // `program` is found as start_detached finds it; the arguments reach it exactly as given.
    static Result<ChildProcess> start(const std::string& program, const std::vector<std::string>& args,
                                      const std::string& working_dir = {});

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Lets go of the process without ending it.
    ~ChildProcess();

    // False once the process has exited (POSIX: it is reaped then, so no zombie stays behind).
    bool running();
    // Ends the process at once (POSIX: its whole process group) and waits up to `timeout` until it
    // is gone. Succeeds at once when it had exited already.
    Result<> terminate_and_wait(std::chrono::milliseconds timeout);

private:
    ChildProcess() = default;
    void release();
#ifdef _WIN32
    void* handle_ = nullptr; // the process HANDLE
#else
    int pid_ = -1; // -1 once reaped
#endif
};

} // namespace velmora::platform
