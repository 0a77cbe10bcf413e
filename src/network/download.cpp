#include "network/download.hpp"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "appcore/disk_space.hpp"
#include "appcore/fs.hpp"
#include "appcore/log.hpp"
#include "network/http.hpp"
#include "network/url_policy.hpp"
#include "platform/file.hpp"
#include "platform/platform.hpp"
#include "platform/sha256.hpp"

namespace velmora::network {

namespace {

constexpr std::string_view DOWNLOAD_LOG = "launcher::network::download";

// What failed, for the caller's Error; the log line beside each says it in full.
constexpr std::string_view DATA_FAILED = "no answer with data";
constexpr std::string_view SIZE_FAILED = "no file length announced";
constexpr std::string_view CREATE_FAILED = "cannot create the target file";
constexpr std::string_view BODY_FAILED = "the body is not the announced file";
constexpr std::string_view WRITE_FAILED = "cannot write the target file";

// Writes are gathered into large blocks: the disk then keeps pace with a fast line.
constexpr std::size_t FILE_BUFFER = 1u << 20;

// The target file through C stdio with a large buffer; opened without a shell or text mode.
class TargetFile {
public:
    // Fails with ErrorKind::Exists when the file is already there.
    Result<> create(const std::string& path) { return open(path, platform::File::Mode::CreateNew); }
    Result<> open_for_append(const std::string& path) { return open(path, platform::File::Mode::Append); }

    Result<std::uint64_t> size() {
        auto end = file_.seek_end();
        if (!end) return std::unexpected(end.error());
        return static_cast<std::uint64_t>(*end);
    }
    Result<> truncate() { return file_.truncate(); }
    Result<> write(std::string_view data) { return file_.write(data); }
    Result<> close() { return file_.close(); }

private:
    Result<> open(const std::string& path, platform::File::Mode mode) {
        auto opened = platform::File::open(path, mode);
        if (!opened) return std::unexpected(opened.error());
        file_ = std::move(*opened);
        buffer_ = std::make_unique<char[]>(FILE_BUFFER);
        std::setvbuf(file_.stream(), buffer_.get(), _IOFBF, FILE_BUFFER);
        return {};
    }

    // The buffer outlives the stream, whose last flush reads from it.
    std::unique_ptr<char[]> buffer_;
    platform::File file_;
};

// Where the tag and announced length of an incomplete (or kept) file are recorded.
std::string resume_record_path(const std::string& path) {
    return path + ".part";
}

// First byte of a "bytes first-last/length" Content-Range value.
std::optional<std::uint64_t> range_start(std::string_view content_range) {
    constexpr std::string_view prefix = "bytes ";
    if (!content_range.starts_with(prefix)) return std::nullopt;
    content_range.remove_prefix(prefix.size());
    std::uint64_t first = 0;
    auto [ptr, ec] =
        std::from_chars(content_range.data(), content_range.data() + content_range.size(), first);
    if (ec != std::errc() || ptr == content_range.data() ||
        ptr == content_range.data() + content_range.size() || *ptr != '-')
        return std::nullopt;
    return first;
}

class Download {
public:
    Download(Sender<appcore::Progress> sender, const std::string& url, const std::string& path,
             const CancelToken& cancel, const DownloadOptions& options)
        : sender_(std::move(sender)), url_(url), path_(path), cancel_(cancel), options_(options) {}

    Result<std::uint64_t> run() {
        if (auto allowed = check_download_url(url_); !allowed) {
            report(ErrorKind::Network, DATA_FAILED);
            appcore::log::error(DOWNLOAD_LOG, "Error get data from {}: {}", url_, allowed.error().detail);
            return std::unexpected(*error_);
        }
        if (!ask_length() || !open_target() || !fetch_body()) {
            if (!error_) report(ErrorKind::Network, DATA_FAILED);
            return std::unexpected(*error_);
        }
        return length_;
    }

private:
    // The first failure is the one returned; a cancelled transfer says so whatever broke.
    void report(ErrorKind kind, std::string_view what) {
        if (error_) return;
        if (cancel_.cancelled()) kind = ErrorKind::Cancelled;
        error_ = Error{std::string(what) + ": " + url_, kind, path_};
    }

    void send_progress() const {
        sender_.send(appcore::Progress{appcore::Phase::Downloading, position_, length_});
    }

    RequestOptions request(std::optional<std::string> range) const {
        RequestOptions o;
        o.range = std::move(range);
        o.connect_timeout = options_.connect_timeout;
        o.stall_limit = options_.stall_limit;
        o.cancel = &cancel_;
        o.https_only = true;
        o.check_redirect = [](const std::string& next) { return check_download_url(next); };
        return o;
    }

    // The first request only learns the length: the body is not fetched. It stays a GET because
    // some file hosts refuse HEAD.
    bool ask_length() {
        StreamHandlers handlers;
        ResponseHead head;
        handlers.on_head = [&](const ResponseHead& h) {
            head = h;
            return false;
        };
        auto answer = get_stream(url_, request(std::nullopt), handlers);
        if (!answer) {
            report(ErrorKind::Network, DATA_FAILED);
            appcore::log::error(DOWNLOAD_LOG, "Error get data from {}: {}", url_, answer.error().detail);
            return false;
        }
        // An error page is not the file: its length means nothing.
        if (head.status >= 400) {
            report(ErrorKind::Network, DATA_FAILED);
            appcore::log::error(DOWNLOAD_LOG, "Error get data from {}: server answered HTTP {}", url_,
                                head.status);
            return false;
        }
        if (!head.content_length) {
            report(ErrorKind::Network, SIZE_FAILED);
            appcore::log::error(DOWNLOAD_LOG, "Error get size from {}.", url_);
            return false;
        }
        length_ = *head.content_length;
        return true;
    }

    void report_open_failure(const Error& e) {
        report(ErrorKind::Io, CREATE_FAILED);
        if (e.kind == ErrorKind::ReadOnly || e.kind == ErrorKind::BadName)
            appcore::log::error(DOWNLOAD_LOG, "Error while create file from {}. Err: {}", url_, e.detail);
        else
            appcore::log::error(DOWNLOAD_LOG, "Unknown error occured wheil downloading file from {}. Err: {}",
                                url_, e.detail);
    }

    bool open_target() {
        auto created = file_.create(path_);
        if (created) {
            position_ = 0;
            return finish_opening(false);
        }
        if (created.error().kind != ErrorKind::Exists) {
            report_open_failure(created.error());
            return false;
        }
        // A partial file from an earlier attempt: continue at its end.
        if (auto reopened = file_.open_for_append(path_); !reopened) {
            report_open_failure(reopened.error());
            return false;
        }
        auto size = file_.size();
        if (!size) {
            report(ErrorKind::Io, CREATE_FAILED);
            appcore::log::error(DOWNLOAD_LOG, "Unknown error occured wheil downloading file from {}. Err: {}",
                                url_, size.error().detail);
            return false;
        }
        position_ = *size;
        if (position_ > 0 && !same_resume_tag()) {
            appcore::log::warn(DOWNLOAD_LOG,
                               "Partial file {} was started for another file than {}; downloading it again",
                               path_, url_);
            if (!restart()) return false;
        }
        if (position_ > length_) {
            // Longer than the file now announced: not a prefix of it, so it cannot be continued.
            appcore::log::warn(
                DOWNLOAD_LOG, "Partial file {} ({} bytes) is longer than {} ({} bytes); downloading it again",
                path_, position_, url_, length_);
            if (!restart()) return false;
        }
        return finish_opening(true);
    }

    // A continued file reports where it starts.
    bool finish_opening(bool continued) {
        if (!room_for_rest()) return false;
        record_resume_tag();
        written_ = position_;
        if (continued) send_progress();
        return true;
    }

    std::string resume_path() const { return resume_record_path(path_); }
    std::string resume_text() const { return options_.resume_tag + "\n" + std::to_string(length_); }

    bool same_resume_tag() const {
        if (options_.resume_tag.empty()) return true;
        auto recorded = appcore::fs::read_file(resume_path());
        return recorded && *recorded == resume_text();
    }

    void record_resume_tag() {
        if (options_.resume_tag.empty()) return;
        // Without the record the file is only fetched afresh next time: not worth failing for.
        if (auto ok = appcore::fs::write_file_atomic(resume_path(), resume_text()); !ok)
            appcore::log::warn(DOWNLOAD_LOG, "Cannot record what {} is: {}", path_, ok.error().detail);
    }

    bool room_for_rest() {
        std::string folder = platform::from_path(platform::to_path(path_).parent_path());
        auto shortage = appcore::check_free_space(folder.empty() ? "." : folder, length_ - position_);
        if (!shortage) return true;
        if (!error_) error_ = appcore::space_error(*shortage, "not enough disk space for " + url_);
        appcore::log::error(DOWNLOAD_LOG, "Not enough disk space for {}: {} bytes needed, {} bytes free",
                            url_, shortage->needed, shortage->available);
        return false;
    }

    bool restart() {
        if (auto ok = file_.truncate(); !ok) {
            write_error_ = ok.error().detail;
            report(ErrorKind::Io, WRITE_FAILED);
            appcore::log::error(DOWNLOAD_LOG, "Error write file from {}. Err: {}", url_, *write_error_);
            return false;
        }
        position_ = 0;
        written_ = 0;
        return true;
    }

    enum class HeadVerdict { Continue, Complete, BadStatus, RangeMismatch, WriteFailed, NoRoom };

    // Decides what the answer to the ranged request means for the partial file.
    HeadVerdict judge(const ResponseHead& head) {
        if (head.status == 416 && position_ == length_) return HeadVerdict::Complete;
        if (head.status == 200) {
            if (position_ == 0) return HeadVerdict::Continue;
            // The range was ignored: the body is the whole file, so it replaces the partial one.
            appcore::log::warn(DOWNLOAD_LOG, "{} ignored the range; downloading it from the start", url_);
            if (auto ok = file_.truncate(); !ok) {
                write_error_ = ok.error().detail;
                return HeadVerdict::WriteFailed;
            }
            position_ = 0;
            written_ = 0;
            // The whole file now has to fit, not only the rest that was checked.
            return room_for_rest() ? HeadVerdict::Continue : HeadVerdict::NoRoom;
        }
        if (head.status == 206) {
            if (range_start(head.content_range) == position_) return HeadVerdict::Continue;
            return HeadVerdict::RangeMismatch;
        }
        return HeadVerdict::BadStatus;
    }

    bool on_chunk(std::string_view chunk) {
        // Never past the announced length: a longer or endless body is not the file, and the free
        // space was checked for that length only.
        if (chunk.size() > length_ - written_) {
            overlong_ = true;
            return false;
        }
        if (auto ok = file_.write(chunk); !ok) {
            write_error_ = ok.error().detail;
            return false;
        }
        written_ += chunk.size();
        position_ = std::min(position_ + chunk.size(), length_);
        send_progress();
        return true;
    }

    bool fetch_body() {
        // A 206 that starts elsewhere than asked is dropped and the file fetched again from zero,
        // once; a second odd answer is a failure.
        for (int attempt = 0; attempt < 2; ++attempt) {
            HeadVerdict verdict = HeadVerdict::Continue;
            long status = 0;
            std::string content_range;
            bool head_seen = false;
            StreamHandlers handlers;
            handlers.on_head = [&](const ResponseHead& head) {
                head_seen = true;
                status = head.status;
                content_range = head.content_range;
                verdict = judge(head);
                return verdict == HeadVerdict::Continue;
            };
            handlers.on_chunk = [&](std::string_view chunk) { return on_chunk(chunk); };
            auto range = "bytes=" + std::to_string(position_) + "-" + std::to_string(length_);
            auto answer = get_stream(url_, request(range), handlers);

            if (write_error_) {
                report(ErrorKind::Io, WRITE_FAILED);
                appcore::log::error(DOWNLOAD_LOG, "Error write file from {}. Err: {}", url_, *write_error_);
                return false;
            }
            if (verdict == HeadVerdict::NoRoom) return false; // reported by the space check
            if (overlong_) {
                // What was written may not be a prefix of the file either: it is fetched afresh.
                (void)file_.truncate();
                report(ErrorKind::Network, BODY_FAILED);
                appcore::log::error(DOWNLOAD_LOG,
                                    "Error get file from {}. Err: body is longer than the announced {} bytes",
                                    url_, length_);
                return false;
            }
            if (!answer) {
                if (head_seen) {
                    report(ErrorKind::Network, BODY_FAILED);
                    appcore::log::error(DOWNLOAD_LOG, "Error get file from {}. Err: {}", url_,
                                        answer.error().detail);
                } else {
                    report(ErrorKind::Network, DATA_FAILED);
                    appcore::log::error(DOWNLOAD_LOG, "Error get data from {}: {}", url_,
                                        answer.error().detail);
                }
                return false;
            }
            switch (verdict) {
            case HeadVerdict::Complete:
                send_progress();
                return finish();
            case HeadVerdict::BadStatus:
                report(ErrorKind::Network, DATA_FAILED);
                appcore::log::error(DOWNLOAD_LOG, "Error get data from {}: server answered HTTP {}", url_,
                                    status);
                return false;
            case HeadVerdict::RangeMismatch:
                if (attempt == 0) {
                    appcore::log::warn(DOWNLOAD_LOG,
                                       "{} answered the range {} with \"{}\"; downloading it from the start",
                                       url_, range, content_range);
                    if (!restart() || !room_for_rest()) return false;
                    continue;
                }
                report(ErrorKind::Network, BODY_FAILED);
                appcore::log::error(DOWNLOAD_LOG,
                                    "Error get file from {}. Err: answer starts at \"{}\", not at byte {}",
                                    url_, content_range, position_);
                return false;
            case HeadVerdict::WriteFailed: // reported above through write_error_
            case HeadVerdict::NoRoom:      // reported above by the space check
            case HeadVerdict::Continue:
                break;
            }
            // A body that ended early (the file changed, or the host cut its answer) is not the file;
            // the part kept on disk is continued next time.
            if (written_ < length_) {
                report(ErrorKind::Network, BODY_FAILED);
                appcore::log::error(DOWNLOAD_LOG,
                                    "Error get file from {}. Err: body ended after {} of {} bytes", url_,
                                    written_, length_);
                return false;
            }
            return finish();
        }
        return false;
    }

    bool finish() {
        if (auto ok = file_.close(); !ok) {
            report(ErrorKind::Io, WRITE_FAILED);
            appcore::log::error(DOWNLOAD_LOG, "Error write file from {}. Err: {}", url_, ok.error().detail);
            return false;
        }
        if (!options_.resume_tag.empty() && !options_.keep_resume_record)
            (void)platform::remove_path(resume_path());
        return true;
    }

    Sender<appcore::Progress> sender_;
    const std::string& url_;
    const std::string& path_;
    const CancelToken& cancel_;
    const DownloadOptions& options_;
    TargetFile file_;
    std::uint64_t length_ = 0;
    std::uint64_t position_ = 0; // bytes of the file counted for progress, never above length_
    std::uint64_t written_ = 0;  // bytes actually in the file
    std::optional<std::string> write_error_;
    bool overlong_ = false;
    std::optional<Error> error_;
};

} // namespace

std::string address_key(std::string_view address) {
    platform::Sha256Hasher hasher;
    hasher.update(address.data(), address.size());
    const auto digest = hasher.finish();
    std::string key;
    for (std::size_t i = 0; i < 8; ++i) {
        key += "0123456789abcdef"[digest[i] >> 4];
        key += "0123456789abcdef"[digest[i] & 15];
    }
    return key;
}

std::optional<std::string> recorded_resume_tag(const std::string& path) {
    auto record = appcore::fs::read_file(resume_record_path(path));
    if (!record) return std::nullopt;
    const auto line_end = record->rfind('\n');
    if (line_end == std::string::npos) return std::nullopt;
    return record->substr(0, line_end);
}

Result<> forget_resume_tag(const std::string& path) {
    return platform::remove_path(resume_record_path(path));
}

Result<> remove_download(const std::string& path) {
    auto record = platform::remove_path(resume_record_path(path));
    auto file = platform::remove_path(path);
    return file ? record : file;
}

Result<std::uint64_t> download_file(Sender<appcore::Progress> sender, const std::string& url,
                                    const std::string& path, const CancelToken& cancel,
                                    const DownloadOptions& options) {
    return Download(std::move(sender), url, path, cancel, options).run();
}

} // namespace velmora::network
