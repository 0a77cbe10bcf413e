#include "minisign_tool.hpp"

#include <cerrno>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

namespace velmora::release {

Result<> run_minisign(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program = "minisign";
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return fail(std::string("cannot start minisign: ") + std::strerror(errno));
    if (pid == 0) {
        execvp("minisign", argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return fail(std::string("minisign: ") + std::strerror(errno));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        return fail("minisign is not installed (Debian: apt-get install minisign)");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fail("minisign failed (exit status " +
                    std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
    return {};
}

Result<> sign_file(const std::string& secret_key, const std::string& file, const std::string& signature,
                   const std::string& comment) {
    return run_minisign({"-S", "-q", "-s", secret_key, "-m", file, "-x", signature, "-t", comment});
}

std::string trusted_comment(std::uint64_t seconds, const std::string& file_name, const std::string& version) {
    std::string comment = "timestamp:" + std::to_string(seconds) + "\tfile:" + file_name + "\thashed";
    if (!version.empty()) comment += "\tversion:" + version;
    return comment;
}

} // namespace velmora::release
