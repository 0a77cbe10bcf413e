#pragma once
// Downloads one address into one file, resuming a partial file left by an earlier attempt. Progress
// travels as Downloading records; a failure is returned, and the caller words it for the player.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "appcore/channel.hpp"
#include "appcore/progress.hpp"
#include "appcore/task_runtime.hpp"
#include "utils/result.hpp"

namespace velmora::network {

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

// A short key of a full address: 16 hex digits of its SHA-256. A download named with it never shares
// its file (nor its partial file) with another address that ends alike (".../1/download.zip" and
// ".../2/download.zip").
std::string address_key(std::string_view address);

// The tag recorded for the file at `path` (partial, or complete and kept); nothing without a record.
std::optional<std::string> recorded_resume_tag(const std::string& path);
// Drops the record of the file at `path` and keeps the file: a complete file that turned out broken
// stays for the player to look at, and the next call with a tag fetches it afresh instead of taking
// it as complete.
Result<> forget_resume_tag(const std::string& path);
// Deletes a downloaded file and its record, the record first: a file that stays can then never be
// continued as another one. A file another program holds is waited for (ErrorKind::Locked).
Result<> remove_download(const std::string& path);

// Fetches `url` into `path` (relative to the working folder or absolute; its folder must exist) and
// returns the announced length once the whole body is there. The disk must hold the rest of the
// file plus a margin before the body is asked for (else ErrorKind::NoSpace with the shortage).
// A transfer failure is ErrorKind::Network, a file that cannot be written ErrorKind::Io; a
// cancelled call stops at once with ErrorKind::Cancelled.
Result<std::uint64_t> download_file(Sender<appcore::Progress> sender, const std::string& url,
                                    const std::string& path, const CancelToken& cancel,
                                    const DownloadOptions& options = {});

} // namespace velmora::network
