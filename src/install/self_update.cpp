#include "install/self_update.hpp"

#include <filesystem>
#include <thread>

#include "appcore/fs.hpp"
#include "platform/platform.hpp"
#include "settings/documents.hpp"

namespace velmora::install {

namespace {

constexpr std::chrono::milliseconds POLL{100};

bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(platform::to_path(path), ec);
}

void remove_quietly(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(platform::to_path(path), ec);
}

// The failed executable steps aside (kept for a look, replaced next time) and ".bak" takes its
// name again. Windows allows renaming an executable that is still running.
Result<> restore_backup(const std::string& own_name) {
    std::error_code ec;
    std::filesystem::rename(platform::to_path(own_name), platform::to_path(own_name + ".failed"), ec);
    if (ec) return fail("rename " + own_name + " to .failed: " + ec.message());
    std::filesystem::rename(platform::to_path(own_name + ".bak"), platform::to_path(own_name), ec);
    if (ec) return fail("rename " + own_name + ".bak back: " + ec.message());
    return {};
}

// Through the documents' owner like every other launcher.cfg write; the launcher that wrote the
// file last has shut down by now, so this is the only writer.
void record_failed_version(const std::string& version) {
    settings::Documents documents;
    documents.load_launcher(settings::standard_document_paths().launcher);
    const settings::StoredValue failed[] = {{"General", FAILED_VERSION_KEY, version}};
    (void)documents.store_launcher_values(failed); // a failure is handled below: no loop either way
}

} // namespace

bool started_by_self_update(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::string_view(argv[i]) == AFTER_SELF_UPDATE_ARG) return true;
    return false;
}

std::string confirmation_file(const std::string& own_name) {
    return own_name + ".started";
}

Result<> confirm_started(const std::string& own_name) {
    return fs::write_file_atomic(confirmation_file(own_name), "started\n");
}

std::optional<std::string> failed_launcher_version(const settings::ConfigFile& launcher_cfg) {
    auto version = launcher_cfg.find("General", FAILED_VERSION_KEY);
    if (!version || version->empty()) return std::nullopt;
    return version;
}

HandOver hand_over_to_new_launcher(const std::string& own_path, const std::string& own_name,
                                   const std::string& version, std::chrono::milliseconds timeout) {
    const std::string confirmation = confirmation_file(own_name);
    remove_quietly(confirmation); // a stale one must not vouch for this start
    const std::string arg(AFTER_SELF_UPDATE_ARG);
    const bool started = platform::start_detached(own_path, {arg}).has_value();
    if (started) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (exists(confirmation)) {
                remove_quietly(confirmation);
                return HandOver::Confirmed;
            }
            std::this_thread::sleep_for(POLL);
        }
    }
    if (!restore_backup(own_name)) return HandOver::RollbackFailed;
    record_failed_version(version);
    // The restored launcher skips self-updates in its run too, even if launcher.cfg could not be
    // written: no loop either way.
    if (!platform::start_detached(own_path, {arg})) return HandOver::RollbackFailed;
    return HandOver::RolledBack;
}

} // namespace velmora::install
