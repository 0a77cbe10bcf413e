// One launcher per folder on POSIX: flock on the folder's lock file. The lock belongs to the open
// file, which the kernel closes with the process, so a crashed or killed launcher leaves no stale
// hold. Front requests are connections to a listening Unix socket in the abstract namespace (no
// file appears), named after the lock file's device and inode: one name for every spelling of the
// folder. A name taken by another program only means no launcher comes forward through it.
#include "platform/single_instance.hpp"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace velmora::platform {

namespace {

std::string errno_text(const std::string& what, int err = errno) {
    return what + ": " + std::strerror(err);
}

std::string channel_name(const struct stat& lock_file) {
    return instance_name(std::to_string(lock_file.st_dev) + ":" + std::to_string(lock_file.st_ino));
}

struct SocketAddress {
    sockaddr_un address{};
    socklen_t length = 0;
};

// An abstract name starts with a zero byte and is exactly as long as the length says.
SocketAddress address_of(const std::string& name) {
    SocketAddress a;
    a.address.sun_family = AF_UNIX;
    std::memcpy(a.address.sun_path + 1, name.data(), name.size());
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return a;
}

// Close-on-exec: the game and the browser the launcher starts must not hold the folder. Only the
// player may open the file: flock needs no write access, so a file others can read would let them
// hold the folder. A link in its place is not followed. A folder the player may not write still
// locks through an existing file opened for reading.
int open_lock_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0 || (errno != EACCES && errno != EROFS && errno != EPERM)) return fd;
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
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
    int lock_fd = -1;
    int listen_fd = -1;
    std::optional<Error> channel_error; // why no front request can arrive
    int stop_pipe[2] = {-1, -1};
    std::thread listener;

    ~State() {
        if (listener.joinable()) {
            const char stop = 0;
            (void)!::write(stop_pipe[1], &stop, 1);
            listener.join();
        }
        for (int fd : {stop_pipe[0], stop_pipe[1], listen_fd, lock_fd})
            if (fd >= 0) ::close(fd);
    }

    // Requests that come before on_front_request wait in the socket's queue.
    void open_channel() {
        struct stat st {};
        if (::fstat(lock_fd, &st) != 0) {
            channel_error = Error{errno_text("fstat"), ErrorKind::Io};
            return;
        }
        const std::string name = channel_name(st);
        listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listen_fd < 0) {
            channel_error = Error{errno_text("socket"), ErrorKind::Io};
            return;
        }
        const SocketAddress a = address_of(name);
        if (::bind(listen_fd, reinterpret_cast<const sockaddr*>(&a.address), a.length) != 0) {
            const int err = errno;
            channel_error = err == EADDRINUSE
                                ? Error{"another program took the front request name " + name, ErrorKind::Io}
                                : Error{errno_text("bind", err), ErrorKind::Io};
        } else if (::listen(listen_fd, 16) != 0) {
            channel_error = Error{errno_text("listen"), ErrorKind::Io};
        }
        if (channel_error) {
            ::close(listen_fd);
            listen_fd = -1;
        }
    }
};

InstanceLock::InstanceLock(std::unique_ptr<State> state) : state_(std::move(state)) {}
InstanceLock::InstanceLock(InstanceLock&& other) noexcept = default;
InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept = default;
InstanceLock::~InstanceLock() = default;

Result<InstanceLock> InstanceLock::acquire(const std::string& folder) {
    auto state = std::make_unique<State>();
    const std::string path = lock_file_path(folder);
    state->lock_fd = open_lock_file(path);
    if (state->lock_fd < 0) return fail(ErrorKind::Io, errno_text("cannot open " + path));
    if (::flock(state->lock_fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return fail(ErrorKind::Exists, "another launcher runs in " + folder);
        return fail(ErrorKind::Io, errno_text("cannot lock " + path));
    }
    state->open_channel();
    return InstanceLock(std::move(state));
}

Result<> InstanceLock::on_front_request(std::function<void()> callback) {
    if (!state_) return fail("the lock was moved away");
    if (state_->channel_error) return std::unexpected(*state_->channel_error);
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

Result<std::string> front_request_name(const std::string& folder) {
    const std::string path = lock_file_path(folder);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int err = errno;
        return fail(err == ENOENT || err == ENOTDIR ? ErrorKind::NotFound : ErrorKind::Io,
                    errno_text("cannot look at " + path, err));
    }
    return channel_name(st);
}

Result<> request_front(const std::string& folder) {
    auto name = front_request_name(folder);
    if (!name) return std::unexpected(name.error());
    // Non-blocking: a holder whose queue is full must not hold up this start.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return fail(ErrorKind::Io, errno_text("socket"));
    const SocketAddress a = address_of(*name);
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&a.address), a.length);
    const int err = errno;
    ::close(fd);
    // A full queue means requests wait already: the holder comes forward for those.
    if (result == 0 || err == EAGAIN) return {};
    if (err == ECONNREFUSED) return fail(ErrorKind::NotFound, "no launcher listens for " + folder);
    return fail(ErrorKind::Io, errno_text("connect", err));
}

} // namespace velmora::platform
