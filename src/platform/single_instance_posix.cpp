// One launcher per folder on Linux: a listening Unix socket in the abstract namespace. Binding the
// name is the hold; the kernel frees it when the last descriptor closes, so a crashed or killed
// launcher leaves nothing behind, and no file appears in the player's folder. A connection is a
// front request.
#include "platform/single_instance.hpp"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "platform/platform.hpp"

namespace velmora::platform {

namespace {

// The folder as one text for all its spellings.
std::string folder_key(const std::string& folder) {
    return from_path(canonical_folder(folder));
}

struct SocketAddress {
    sockaddr_un address{};
    socklen_t length = 0;
};

// An abstract name starts with a zero byte and is exactly as long as the length says.
SocketAddress address_of(const std::string& folder) {
    const std::string name = instance_name(folder_key(folder));
    SocketAddress a;
    a.address.sun_family = AF_UNIX;
    std::memcpy(a.address.sun_path + 1, name.data(), name.size());
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return a;
}

std::string errno_text(const char* what, int err = errno) {
    return std::string(what) + ": " + std::strerror(err);
}

// Runs until the stop pipe becomes readable (or is closed).
void listen_for_front_requests(int listen_fd, int stop_fd, const std::function<void()>& callback) {
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) {
            if (fds[0].revents != 0) return; // the socket broke: no more requests can come
            continue;
        }
        const int connection = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue; // the other side went away meanwhile
        ::close(connection);
        callback();
    }
}

} // namespace

struct InstanceLock::State {
    int listen_fd = -1;
    int stop_pipe[2] = {-1, -1};
    std::thread listener;

    ~State() {
        if (listener.joinable()) {
            const char stop = 0;
            (void)!::write(stop_pipe[1], &stop, 1);
            listener.join();
        }
        for (int fd : {stop_pipe[0], stop_pipe[1], listen_fd})
            if (fd >= 0) ::close(fd);
    }
};

InstanceLock::InstanceLock(std::unique_ptr<State> state) : state_(std::move(state)) {}
InstanceLock::InstanceLock(InstanceLock&& other) noexcept = default;
InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept = default;
InstanceLock::~InstanceLock() = default;

Result<InstanceLock> InstanceLock::acquire(const std::string& folder) {
    auto state = std::make_unique<State>();
    // Close-on-exec: the game and the browser the launcher starts must not hold the folder.
    state->listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (state->listen_fd < 0) return fail(ErrorKind::Io, errno_text("socket"));
    const SocketAddress a = address_of(folder);
    if (::bind(state->listen_fd, reinterpret_cast<const sockaddr*>(&a.address), a.length) != 0) {
        if (errno == EADDRINUSE) return fail(ErrorKind::Exists, "another launcher runs in " + folder);
        return fail(ErrorKind::Io, errno_text("bind"));
    }
    if (::listen(state->listen_fd, 16) != 0) return fail(ErrorKind::Io, errno_text("listen"));
    return InstanceLock(std::move(state));
}

Result<> InstanceLock::on_front_request(std::function<void()> callback) {
    if (!state_) return fail("the lock was moved away");
    if (state_->listener.joinable()) return {};
    if (::pipe2(state_->stop_pipe, O_CLOEXEC) != 0) return fail(ErrorKind::Io, errno_text("pipe"));
    try {
        state_->listener =
            std::thread([fd = state_->listen_fd, stop = state_->stop_pipe[0],
                         callback = std::move(callback)] { listen_for_front_requests(fd, stop, callback); });
    } catch (const std::system_error& e) {
        return fail(std::string("listener thread: ") + e.what());
    }
    return {};
}

Result<> request_front(const std::string& folder) {
    // Non-blocking: a holder whose queue is full must not hold up this start.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return fail(ErrorKind::Io, errno_text("socket"));
    const SocketAddress a = address_of(folder);
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&a.address), a.length);
    const int err = errno;
    ::close(fd);
    // A full queue means requests wait already: the holder comes forward for those.
    if (result == 0 || err == EAGAIN) return {};
    if (err == ECONNREFUSED) return fail(ErrorKind::NotFound, "no launcher listens for " + folder);
    return fail(ErrorKind::Io, errno_text("connect", err));
}

} // namespace velmora::platform
