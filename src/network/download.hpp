#pragma once
// Downloads one address into one file, resuming a partial file left by an earlier attempt. Progress
// and the one error of a failed call travel as TaskStatus records; the caller sends its own final
// record.
#include <chrono>
#include <string>
#include <string_view>

#include "appcore/channel.hpp"
#include "appcore/task_runtime.hpp"
#include "appcore/task_status.hpp"

namespace velmora::network {

// Titles of the error records of downloads and updates, shown above the message.
inline constexpr std::string_view NETWORK_ERROR_TITLE = "Сетевая ошибка";
inline constexpr std::string_view FS_ERROR_TITLE = "Ошибка файловой системы";

struct DownloadOptions {
    std::chrono::seconds connect_timeout{15};
    std::chrono::seconds stall_limit{60}; // no byte for this long = the transfer failed
};

// True when the whole body is in `path`. `path` is relative to the working folder or absolute; its
// folder must exist. Before returning false one record with an error title and message was sent.
// A cancelled call stops at once and reports like a network failure.
bool download_file(Sender<TaskStatus> sender, const std::string& url, const std::string& path,
                   const CancelToken& cancel, const DownloadOptions& options = {});

} // namespace velmora::network
