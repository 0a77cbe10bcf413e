#pragma once
// Downloads one address into one file, resuming a partial file left by an earlier attempt. Progress
// and the one error of a failed call travel as TaskStatus records; the caller sends its own final
// record.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "appcore/channel.hpp"
#include "appcore/task_runtime.hpp"
#include "appcore/task_status.hpp"
#include "utils/result.hpp"

namespace velmora::network {

// Titles of the error records of downloads and updates, shown above the message.
inline constexpr std::string_view NETWORK_ERROR_TITLE = "Сетевая ошибка";
inline constexpr std::string_view FS_ERROR_TITLE = "Ошибка файловой системы";

struct DownloadOptions {
    std::chrono::seconds connect_timeout{15};
    std::chrono::seconds stall_limit{60}; // no byte for this long = the transfer failed
    // When set, a partial file is continued only when it was started for this same tag (the file's
    // version or address) and the same announced length; otherwise it is fetched afresh, so two
    // different files are never spliced. The tag lives in path + ".part" while the file is
    // incomplete. Without a tag the size on disk is the only record of progress.
    std::string resume_tag;
    // Keeps the record once the file is complete, so a later call with the same tag takes the file as
    // it is instead of fetching it again; the caller removes both with remove_download.
    bool keep_resume_record = false;
};

// The tag recorded for the file at `path` (partial, or complete and kept); nothing without a record.
std::optional<std::string> recorded_resume_tag(const std::string& path);
// Deletes a downloaded file and its record, the record first: a file that stays can then never be
// continued as another one. A file another program holds is waited for (ErrorKind::Locked).
Result<> remove_download(const std::string& path);

// Why a download failed, for the caller's final record; the error record itself was already sent.
struct DownloadFailure {
    std::optional<std::string_view> space_message; // the disk cannot hold the rest of the file
};

// The announced length when the whole body is in `path`.
using DownloadResult = std::expected<std::uint64_t, DownloadFailure>;

// Fetches `url` into `path` (relative to the working folder or absolute; its folder must exist).
// Before a failure is returned one record with an error title and message was sent. The disk must
// hold the rest of the file plus a margin before the body is asked for. A cancelled call stops at
// once and reports like a network failure.
DownloadResult download_file(Sender<TaskStatus> sender, const std::string& url, const std::string& path,
                             const CancelToken& cancel, const DownloadOptions& options = {});

} // namespace velmora::network
