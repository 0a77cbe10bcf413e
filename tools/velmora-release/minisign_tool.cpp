/*
 * Runs Debian's minisign for signing, with a protected key's password read once and passed to
 * minisign through a pipe. open_secret_key decodes the key file's second line to learn whether the
 * key is protected, and only then asks for the password. sign_file turns a SecretKey into minisign
 * arguments and passes its password to run_minisign. run_minisign forks, execs minisign looked up
 * by name, writes the password line to its standard input and maps its exit status to a Result.
 * SecretKey zeroes its password when destroyed, and each copy clears its own string.
 */
#include "minisign_tool.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "utils/text.hpp"

namespace velmora::release {

namespace {

// One line without its end; from the terminal with echo off.
std::optional<std::string> read_password(const std::string& prompt) {
    std::string line;
    // Echo is turned off only for a terminal and restored straight after the one line is read,
    // before the read's success is checked, so a failed read still leaves the terminal as it was.
    if (isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "%s", prompt.c_str());
        termios old{};
        tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        const bool got = static_cast<bool>(std::getline(std::cin, line));
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
        std::fprintf(stderr, "\n");
        if (!got) return std::nullopt;
    } else if (!std::getline(std::cin, line)) {
        return std::nullopt;
    }
    // A trailing CR from a CRLF line ending is dropped, so it does not become part of the
    // password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

} // namespace

// Zeroes the password's characters before the string's storage is released.
SecretKey::~SecretKey() {
    if (password) std::fill(password->begin(), password->end(), '\0');
}

Result<SecretKey> open_secret_key(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::string comment, line;
    if (!in || !std::getline(in, comment) || !std::getline(in, line))
        return fail(file + " is no minisign secret key");
    const auto bytes = utils::text::decode_base64_strict(utils::text::trim(line));
    // Signature algorithm, then the key derivation: "Sc" (scrypt) for a protected key, zeros for none.
    if (!bytes || bytes->size() < 4 || !bytes->starts_with("Ed"))
        return fail(file + " is no minisign secret key");
    // Only bytes 2 and 3 of the decoded line decide protection: "Sc" there needs a password, and
    // anything else returns a key without one.
    if (bytes->substr(2, 2) != "Sc") return SecretKey{file};
    auto password = read_password("Password for " + file + ": ");
    if (!password) return fail("no password given for " + file);
    return SecretKey{file, std::move(password)};
}

Result<> run_minisign(const std::vector<std::string>& args, const std::optional<std::string>& input) {
    // execvp needs mutable char pointers, so the arguments are copied and argv points into those
    // copies. argv[0] is the program name, and a nullptr ends the list.
    std::vector<std::string> copies = args;
    std::string program = "minisign";
    std::vector<char*> argv{program.data()};
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipe_ends[2] = {-1, -1};
    if (input && pipe(pipe_ends) != 0)
        return fail(std::string("cannot start minisign: ") + std::strerror(errno));
    const pid_t pid = fork();
    if (pid < 0) return fail(std::string("cannot start minisign: ") + std::strerror(errno));
    // In the child the pipe's read end becomes standard input and both original ends are closed,
    // so minisign sees end of input once the parent closes its write end.
    if (pid == 0) {
        if (input) {
            dup2(pipe_ends[0], STDIN_FILENO);
            close(pipe_ends[0]);
            close(pipe_ends[1]);
        }
        execvp("minisign", argv.data());
        // _exit leaves this program's stdio buffers and exit handlers alone in the child; status
        // 127 marks a failed exec, which the parent reports as minisign not being installed.
        _exit(127);
    }
    if (input) {
        close(pipe_ends[0]);
        // A minisign that ends early must not end this program with SIGPIPE.
        const auto previous = std::signal(SIGPIPE, SIG_IGN);
        // The password goes as one line ending in a newline, the form a line-reading prompt
        // expects.
        const std::string text = *input + "\n";
        std::size_t written = 0;
        while (written < text.size()) {
            const auto n = write(pipe_ends[1], text.data() + written, text.size() - written);
            // An interrupted write is retried; any other error ends the loop, and minisign's exit
            // status then decides the result.
            if (n <= 0 && errno != EINTR) break;
            if (n > 0) written += static_cast<std::size_t>(n);
        }
        close(pipe_ends[1]);
        std::signal(SIGPIPE, previous);
    }
    int status = 0;
    // waitpid is retried while a signal interrupts it, so the child is reaped before its status is
    // read.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return fail(std::string("minisign: ") + std::strerror(errno));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        return fail("minisign is not installed (Debian: apt-get install minisign)");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fail("minisign failed (exit status " +
                    std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
    return {};
}

Result<> sign_file(const SecretKey& key, const std::string& file, const std::string& signature,
                   const std::string& comment) {
    return run_minisign({"-S", "-q", "-s", key.file, "-m", file, "-x", signature, "-t", comment},
                        key.password);
}

// trusted_comment(100, "p.zip") gives "timestamp:100\tfile:p.zip\thashed"; with version "1.2" it
// gives "timestamp:100\tfile:p.zip\tversion:1.2\thashed".
std::string trusted_comment(std::uint64_t seconds, const std::string& file_name, const std::string& version) {
    std::string comment = "timestamp:" + std::to_string(seconds) + "\tfile:" + file_name;
    if (!version.empty()) comment += "\tversion:" + version;
    return comment + "\thashed";
}

} // namespace velmora::release
