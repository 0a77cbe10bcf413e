#include "platform/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/platform.hpp"

namespace velmora::platform {

namespace {

// Everything the forked side needs is prepared before the fork: the launcher has threads, so
// between fork and exec only async-signal-safe calls are allowed (no allocation).
struct ExecPlan {
    std::string resolved;
    std::vector<char*> argv;
    const char* working_dir = nullptr;
};

// The forked side: the working folder, standard input from /dev/null, then the program. A
// failure is reported as its errno through the close-on-exec pipe.
[[noreturn]] void exec_program(const ExecPlan& plan, int report_fd) {
    if (plan.working_dir && ::chdir(plan.working_dir) != 0) {
        int e = errno;
        (void)!::write(report_fd, &e, sizeof e);
        _exit(127);
    }
    int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devnull >= 0) ::dup2(devnull, 0);
    ::execv(plan.resolved.c_str(), plan.argv.data());
    int e = errno;
    (void)!::write(report_fd, &e, sizeof e);
    _exit(127);
}

pid_t wait_pid(pid_t pid, int& status, int options) {
    pid_t r;
    do r = ::waitpid(pid, &status, options);
    while (r < 0 && errno == EINTR);
    return r;
}

// Starts the program in a session of its own (no terminal's hang-up or interrupt reaches it) and
// returns the pid of the forked process once exec has succeeded. `orphan`: that process forks once
// more and exits at once, so the program is re-parented to init and never becomes the launcher's
// zombie; the returned pid is then already reaped.
Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& args,
                    const std::string& working_dir, bool orphan) {
    auto resolved = find_on_path(program);
    if (!resolved) return fail("program not found on PATH: " + program);
    ExecPlan plan{*resolved, {}, working_dir.empty() ? nullptr : working_dir.c_str()};
    plan.argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) plan.argv.push_back(const_cast<char*>(a.c_str()));
    plan.argv.push_back(nullptr);

    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int e = errno;
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        return fail(std::string("fork: ") + std::strerror(e));
    }
    if (pid == 0) {
        ::close(pipefd[0]);
        ::setsid();
        if (orphan) {
            const pid_t grandchild = ::fork();
            if (grandchild < 0) _exit(1);
            if (grandchild > 0) _exit(0);
        }
        exec_program(plan, pipefd[1]);
    }
    ::close(pipefd[1]);
    // Ends with exec (the pipe closes) or with the errno of a failed start.
    int child_errno = 0;
    ssize_t n;
    do n = ::read(pipefd[0], &child_errno, sizeof child_errno);
    while (n < 0 && errno == EINTR);
    ::close(pipefd[0]);
    const bool exec_failed = n == static_cast<ssize_t>(sizeof child_errno);
    int status = 0;
    if (orphan || exec_failed) wait_pid(pid, status, 0);
    if (exec_failed) return fail("cannot start " + *resolved + ": " + std::strerror(child_errno));
    if (orphan && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) return fail("cannot start " + *resolved);
    return pid;
}

} // namespace

Result<> start_detached(const std::string& program, const std::vector<std::string>& args,
                        const std::string& working_dir) {
    auto started = spawn(program, args, working_dir, /*orphan=*/true);
    if (!started) return std::unexpected(started.error());
    return {};
}

Result<ChildProcess> ChildProcess::start(const std::string& program, const std::vector<std::string>& args,
                                         const std::string& working_dir) {
    auto pid = spawn(program, args, working_dir, /*orphan=*/false);
    if (!pid) return std::unexpected(pid.error());
    ChildProcess child;
    child.pid_ = *pid;
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) {
    other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        release();
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    release();
}

void ChildProcess::release() {
    (void)running(); // reaps a process that has already exited
    pid_ = -1;
}

bool ChildProcess::running() {
    if (pid_ < 0) return false;
    int status = 0;
    // 0: still running. Anything else (its exit, or no such child any more) means it is gone.
    if (wait_pid(pid_, status, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
}

Result<> ChildProcess::terminate_and_wait(std::chrono::milliseconds timeout) {
    if (!running()) return {};
    // The pid stays ours until it is reaped, so it cannot name another process here. Its process
    // group (its own session's) goes too: helpers it started, such as an AppImage's mount.
    const pid_t pid = pid_;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return fail("process " + std::to_string(pid) + " is still running " +
                        std::to_string(timeout.count()) + " ms after it was killed");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

} // namespace velmora::platform
