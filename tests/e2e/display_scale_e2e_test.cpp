// The window under display scaling on X11, where GLFW takes the content scale from the Xft.dpi
// resource: at 125 % it has its scaled size centred on the screen, a drag moves it exactly with the
// mouse, and controls take clicks at their scaled places.
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e_support.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace velmora::e2e;

namespace {

// The display's X resources say `dpi` dots per inch while this lives. Xvfb forgets the root
// window's properties when its last client leaves, so a client of our own stays connected
// meanwhile; the tests' display has no other resources, so they are removed afterwards.
class XftDpi {
public:
    explicit XftDpi(int dpi) {
        holder_ = ::fork();
        if (holder_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::execlp("xprop", "xprop", "-root", "-spy", "RESOURCE_MANAGER", static_cast<char*>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(300ms);
        const std::string set = "xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER 'Xft.dpi:\t" +
                                std::to_string(dpi) + "\n'";
        ok_ = holder_ > 0 && std::system(set.c_str()) == 0;
    }
    ~XftDpi() {
        std::system("xprop -root -remove RESOURCE_MANAGER");
        if (holder_ > 0) {
            ::kill(holder_, SIGKILL);
            ::waitpid(holder_, nullptr, 0);
        }
    }
    XftDpi(const XftDpi&) = delete;
    XftDpi& operator=(const XftDpi&) = delete;
    bool ok() const { return ok_; }

private:
    pid_t holder_ = -1;
    bool ok_ = false;
};

TEST(DisplayScaleE2E, At125PercentTheWindowIsScaledFollowsADragAndTakesClicks) {
    XftDpi dpi(120);
    ASSERT_TRUE(dpi.ok());
    LauncherRun run;
    ASSERT_TRUE(run.ready()) << run.error();
    run.start();
    ASSERT_TRUE(run.wait_for_window(20s));
    ASSERT_TRUE(LauncherRun::wait_for([&] { return run.update_finished(); }, 60s)) << run.log();
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(contains(run.log(), "Display: 1110 x 683 pixels at 1.25 pixels per point")) << run.log();
    const auto before = run.geometry();
    ASSERT_TRUE(before);
    const auto screen = velmora::e2e::display_geometry();
    EXPECT_EQ(before->width, 1110);
    EXPECT_EQ(before->height, 683);
    EXPECT_EQ(before->x, (screen.width - 1110) / 2);
    EXPECT_EQ(before->y, (screen.height - 683) / 2);
    run.screenshot("main-125");

    // Grabbed on the stone left of the ring, (200, 330) points.
    constexpr int DX = 53, DY = -41;
    run.drag(250, 412, DX, DY, 9);
    const auto after = run.geometry();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->x - before->x, DX);
    EXPECT_EQ(after->y - before->y, DY);

    auto scaled = [](int points) { return points * 5 / 4; };
    run.click(scaled(SETTINGS_X), scaled(SETTINGS_Y));
    std::this_thread::sleep_for(800ms);
    run.click(scaled(17), scaled(81)); // "Всегда бежать"
    run.click(scaled(APPLY_X), scaled(APPLY_Y));
    const auto user_cfg = run.home() / "Documents/My Games/OpenMW/settings.cfg";
    ASSERT_TRUE(LauncherRun::wait_for([&] { return fs::exists(user_cfg); }, 10s)) << run.log();
    EXPECT_TRUE(contains(velmora::test::read_text(user_cfg), "always run=true\r\n"))
        << velmora::test::read_text(user_cfg);
}

} // namespace
