// Linked into the Linux executable with -Wl,--wrap=arc4random. Debian 12's static libstdc++ seeds
// std::random_device from arc4random, which glibc has only since 2.36; getrandom (glibc 2.25)
// gives the same, so the executable also starts on desktops with an older glibc (Ubuntu 22.04).
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/random.h>
#include <unistd.h>

uint32_t __wrap_arc4random(void) {
    uint32_t value;
    ssize_t got;
    do {
        got = getrandom(&value, sizeof value, 0);
    } while (got < 0 && errno == EINTR);
    if (got == (ssize_t)sizeof value) return value;
    // A kernel without getrandom (before 3.17).
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && read(fd, &value, sizeof value) == (ssize_t)sizeof value) {
        close(fd);
        return value;
    }
    abort();
}
