// velmora-window-watch: starts a program and reports, from the X server's point of view, when its
// first top-level window was mapped and when that window first showed painted pixels. The X
// server's DAMAGE extension reports every drawing into the window (a GL swap included), so the
// moment is the one a player sees, measured the same way for any toolkit.
//
// Usage: velmora-window-watch [--timeout SECONDS] -- PROGRAM [ARGS...]
// Prints "PID MAPPED_MS PAINTED_MS" (milliseconds from just before the program started; -1 when
// the moment did not come before the timeout) and leaves the program running.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Windows vanish while we look at them (a toolkit's short-lived helpers): those errors are expected.
int ignore_x_errors(Display*, XErrorEvent*) {
    return 0;
}

struct Watched {
    Damage damage = 0;
    bool mapped = false;
};

// _NET_WM_PID of `w`, or -1 when the window does not carry one.
long window_pid(Display* dpy, Window w) {
    static const Atom net_wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(dpy, w, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32 && count == 1)
        pid = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return pid;
}

// True when the window holds at least one pixel that is not black: a cleared, transparent frame
// is not yet a painted one.
bool shows_pixels(Display* dpy, Window w) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, w, &attrs) || attrs.width <= 0 || attrs.height <= 0) return false;
    XImage* image = XGetImage(dpy, w, 0, 0, static_cast<unsigned>(attrs.width),
                              static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
    if (!image) return false;
    bool any = false;
    for (int y = 0; y < image->height && !any; ++y)
        for (int x = 0; x < image->width && !any; ++x) any = (XGetPixel(image, x, y) & 0xFFFFFFul) != 0;
    XDestroyImage(image);
    return any;
}

pid_t start(char** argv) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        setsid(); // its own process group: the caller may stop it and its children together
        execvp(argv[0], argv);
        _exit(127);
    }
    return pid;
}

} // namespace

int main(int argc, char** argv) {
    double timeout = 30;
    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
            timeout = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        }
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: velmora-window-watch [--timeout SECONDS] -- PROGRAM [ARGS...]\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "velmora-window-watch: cannot open the display\n");
        return 2;
    }
    int damage_event = 0, damage_error = 0;
    if (!XDamageQueryExtension(dpy, &damage_event, &damage_error)) {
        std::fprintf(stderr, "velmora-window-watch: the X server has no DAMAGE extension\n");
        return 2;
    }
    XSetErrorHandler(ignore_x_errors);
    const Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, False);

    const Clock::time_point t0 = Clock::now();
    const pid_t pid = start(argv + i);
    if (pid < 0) {
        std::perror("fork");
        return 2;
    }
    auto ms = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); };
    double mapped_ms = -1, painted_ms = -1;
    std::map<Window, Watched> windows;
    const int fd = ConnectionNumber(dpy);
    while (painted_ms < 0 && ms() < timeout * 1000) {
        if (!XPending(dpy)) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 50);
            continue;
        }
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == CreateNotify && ev.xcreatewindow.parent == root) {
            // Watched from its creation, so the first drawing after the map cannot be missed.
            windows[ev.xcreatewindow.window].damage =
                XDamageCreate(dpy, ev.xcreatewindow.window, XDamageReportNonEmpty);
        } else if (ev.type == MapNotify) {
            auto it = windows.find(ev.xmap.window);
            if (it == windows.end()) continue;
            const long owner = window_pid(dpy, ev.xmap.window);
            if (owner != -1 && owner != pid) continue;
            const double now = ms();
            it->second.mapped = true;
            if (mapped_ms < 0) mapped_ms = now;
            if (shows_pixels(dpy, ev.xmap.window)) // drawn before it was mapped
                painted_ms = now;
        } else if (ev.type == damage_event + XDamageNotify) {
            const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(ev);
            auto it = windows.find(d.drawable);
            if (it == windows.end()) continue;
            const double now = ms();
            XDamageSubtract(dpy, d.damage, None, None);
            if (it->second.mapped && shows_pixels(dpy, d.drawable)) painted_ms = now;
        } else if (ev.type == DestroyNotify) {
            windows.erase(ev.xdestroywindow.window);
        }
    }
    std::printf("%d %.1f %.1f\n", static_cast<int>(pid), mapped_ms, painted_ms);
    XCloseDisplay(dpy);
    return 0;
}
