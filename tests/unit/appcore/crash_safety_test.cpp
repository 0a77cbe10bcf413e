// A process killed while it saves a settings file leaves the old or the new content, never a
// truncated or empty file. A child saves in a loop; the parent kills it at seeded random moments.
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "settings/config.hpp"
#include "settings/openmwcfg.hpp"
#include "support/test_support.hpp"

namespace test = velmora::test;
namespace settings = velmora::settings;

namespace {

// Runs `save(i)` for i = 0, 1, 2, ... in a child until it is killed after a random delay, `rounds`
// times; after each kill `check()` looks at the file.
template <class Save, class Check> void kill_while_saving(int rounds, Save save, Check check) {
    std::mt19937 gen(20261216);
    for (int round = 0; round < rounds; ++round) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0;; ++i) save(i);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + gen() % 30000));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        check();
    }
}

TEST(CrashSafety, IniFileIsOldOrNewAfterAKill) {
    test::TempDir dir;
    const std::string path = dir.str("settings.cfg");
    auto text_of = [](int i) {
        settings::ConfigFile c;
        c.set_int("Video", "resolution x", 1000 + i % 2);
        c.set_text("General", "padding", std::string(20000, static_cast<char>('a' + i % 2)));
        return settings::serialize_ini(c.document);
    };
    const std::string a = text_of(0), b = text_of(1);
    test::write_text(path, a);
    kill_while_saving(
        40,
        [&](int i) {
            auto c = settings::load_config(path);
            c.set_int("Video", "resolution x", 1000 + i % 2);
            c.set_text("General", "padding", std::string(20000, static_cast<char>('a' + i % 2)));
            settings::save_config(c);
        },
        [&] {
            auto content = test::read_text(path);
            ASSERT_TRUE(content == a || content == b) << "size " << content.size();
        });
}

TEST(CrashSafety, OpenMwCfgIsOldOrNewAfterAKill) {
    test::TempDir dir;
    test::ScopedCwd cwd(dir.path());
    auto text_of = [](int i) {
        std::string s;
        for (int k = 0; k < 2000; ++k)
            s += "fallback=Name" + std::to_string(k) + "," + std::to_string(i % 2) + "\n";
        return s;
    };
    const std::string a = text_of(0), b = text_of(1);
    test::write_text("tes3mp/openmw.cfg", a);
    kill_while_saving(
        40,
        [&](int i) {
            auto cfg = settings::load_openmw_config();
            for (int k = 0; k < 2000; ++k)
                settings::set_fallback(cfg, "Name" + std::to_string(k), std::to_string(i % 2));
            (void)settings::save_openmw_config(cfg);
        },
        [&] {
            auto content = test::read_text("tes3mp/openmw.cfg");
            ASSERT_TRUE(content == a || content == b) << "size " << content.size();
        });
}

} // namespace
