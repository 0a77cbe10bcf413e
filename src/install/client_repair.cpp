/*
 * Rebuilds listed client files from a remote ZIP archive by ranged requests instead of a full
 * download. repair_client first checks the manifest against the installed patch state, then a
 * Repair object runs its steps in a fixed order: drop files already good, check disk space, read
 * the archive's central directory from its tail, match each remaining file to an entry, and fetch
 * the entries in offset order. Entries lying close together are fetched in one request, and one
 * EntryWriter per entry parses the local header, inflates, hashes and renames its file. A refused
 * entry (ErrorKind::Invalid) is kept aside while the other files still go in, and any other error
 * stops the run at once.
 */
#include "install/client_repair.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_map>

#include <zlib.h>

#include "appcore/disk_space.hpp"
#include "appcore/log.hpp"
#include "install/client_verify.hpp"
#include "install/zip_directory.hpp"
#include "network/range_fetch.hpp"
#include "platform/file.hpp"
#include "platform/platform.hpp"
#include "platform/sha256.hpp"

namespace velmora::install {

namespace {

constexpr std::string_view CLIENT_REPAIR_LOG = "launcher::install::client_repair";
// Upper bound on the central directory's size, checked before any of it is fetched beyond the
// tail.
constexpr std::uint64_t MAX_DIRECTORY = 128u << 20;
// Two wanted entries closer than this are fetched in one request: a request costs more than the few
// bytes between them.
constexpr std::uint64_t MERGE_GAP = 64u << 10;
// Size of the buffer that each inflate call writes into; output is emitted one block at a time.
constexpr std::size_t OUT_BLOCK = 256u << 10;
// stdio buffer given to each output file through setvbuf, so many small writes become few large
// ones.
constexpr std::size_t FILE_BUFFER = 1u << 20;

// Error takes the detail first and the kind second; this helper keeps the call sites in kind-first
// order.
Error error(ErrorKind kind, std::string detail) {
    return Error{std::move(detail), kind};
}

// One file being rebuilt from its entry's bytes as they arrive: the local header is skipped, the data
// inflated (or copied when stored) into a file beside the target while it is hashed; only a file of
// the listed size and hash is renamed over the target.
class EntryWriter {
public:
    // Holds references to the manifest entry and the archive entry, so both must outlive the
    // writer. Nothing is opened until the local header has been read.
    EntryWriter(const ClientFile& file, const zip::Entry& entry, std::string target)
        : file_(file), entry_(entry), target_(std::move(target)), part_(target_ + std::string(PART_SUFFIX)) {}
    // An out_ that is still open means the file never reached its rename (finish_data resets out_
    // after closing), so the partial file is removed. inflateEnd runs only when inflateInit2
    // succeeded.
    ~EntryWriter() {
        if (inflating_) inflateEnd(&stream_);
        if (out_) {
            (void)out_.close();
            (void)platform::remove_path(part_);
        }
    }
    EntryWriter(const EntryWriter&) = delete;
    EntryWriter& operator=(const EntryWriter&) = delete;

    const ClientFile& file() const { return file_; }
    // The writer's share of the group span runs from the local header to span_end, in absolute
    // archive offsets; fetch_group routes bytes by these.
    std::uint64_t first() const { return entry_.header_offset; }
    std::uint64_t end() const { return entry_.span_end; }
    // Done is set at the start of finish_data, so this is true even when the final check refused
    // the file; fetch_group tracks failure separately.
    bool finished() const { return state_ == State::Done; }

    // Bytes of the entry's span, in order. An error stops the whole span.
    Result<> feed(std::string_view bytes) {
        for (;;) {
            if (auto ok = settle(); !ok) return ok;
            if (state_ == State::Done || bytes.empty()) return {};
            switch (state_) {
            case State::Header: {
                // The fixed header may be split across chunks; header_ gathers it until it is
                // complete.
                auto n = std::min(bytes.size(), zip::LOCAL_HEADER_SIZE - header_.size());
                header_.append(bytes.substr(0, n));
                bytes.remove_prefix(n);
                if (header_.size() == zip::LOCAL_HEADER_SIZE) {
                    auto tail = zip::local_header_tail(header_);
                    if (!tail) return std::unexpected(tail.error());
                    // The header, its variable tail and the compressed data must fit inside the
                    // span the directory gives, or bytes of the next entry would be read as this
                    // one. Example: span 1000, fixed header 30, tail 20, data 960 makes 1010,
                    // which is refused.
                    if (zip::LOCAL_HEADER_SIZE + *tail + entry_.compressed_size >
                        entry_.span_end - entry_.header_offset)
                        return std::unexpected(error(ErrorKind::Invalid, "archive entry \"" + entry_.name +
                                                                             "\" does not fit its place"));
                    skip_ = *tail;
                    state_ = State::Skip;
                    // The output file is opened as soon as the header is known, before any data
                    // byte arrives.
                    if (auto ok = begin(); !ok) return ok;
                }
                break;
            }
            case State::Skip: {
                auto n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), skip_));
                skip_ -= n;
                bytes.remove_prefix(n);
                break;
            }
            case State::Data: {
                // Only the compressed data is taken; anything after it in the span is dropped once
                // settle marks the writer Done.
                auto n = static_cast<std::size_t>(
                    std::min<std::uint64_t>(bytes.size(), entry_.compressed_size - taken_));
                if (auto ok = data(bytes.substr(0, n)); !ok) return ok;
                taken_ += n;
                bytes.remove_prefix(n);
                break;
            }
            case State::Done:
                break;
            }
        }
    }

private:
    enum class State { Header, Skip, Data, Done };

    // Steps that need no more bytes: past an empty name field, and the end of the data.
    Result<> settle() {
        // A zero-length tail goes straight to Data, and zero-length data goes straight to
        // finish_data.
        if (state_ == State::Skip && skip_ == 0) state_ = State::Data;
        if (state_ == State::Data && taken_ == entry_.compressed_size) return finish_data();
        return {};
    }

    // Creates the target's folders and opens the part file in Replace mode, so a stale part file
    // is overwritten. Method 8 uses raw deflate (negative window bits: no zlib wrapper).
    // inflating_ is set only after a successful init, so the destructor's inflateEnd matches it.
    Result<> begin() {
        std::error_code ec;
        const auto target = platform::to_path(target_);
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec)
            return std::unexpected(error(ErrorKind::Io, "cannot create the folder of " + file_.path + ": " +
                                                            platform::error_message(ec)));
        auto opened = platform::File::open(part_, platform::File::Mode::Replace);
        if (!opened) {
            auto e = opened.error();
            e.detail = "cannot write " + part_ + ": " + e.detail;
            return std::unexpected(std::move(e));
        }
        out_ = std::move(*opened);
        buffer_ = std::make_unique<char[]>(FILE_BUFFER);
        // setvbuf must come before the stream's first write; buffer_ owns the memory for as long
        // as the file is open.
        std::setvbuf(out_.stream(), buffer_.get(), _IOFBF, FILE_BUFFER);
        if (entry_.method == 8) {
            stream_ = {};
            if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK)
                return std::unexpected(error(ErrorKind::Other, "zlib could not be initialised"));
            inflating_ = true;
            inflated_ = std::make_unique<unsigned char[]>(OUT_BLOCK);
        }
        return {};
    }

    // The count is raised and checked before hashing and writing, so output beyond the listed size
    // never reaches the disk. Example: listed size 100, 90 written, 20 more arrive: 110 is
    // refused.
    Result<> emit(std::string_view bytes) {
        written_ += bytes.size();
        // Never more than the listed size: a longer entry is not the file (and may be a bomb).
        if (written_ > file_.size)
            return std::unexpected(error(ErrorKind::Invalid, "archive entry of " + file_.path +
                                                                 " is longer than the listed size"));
        hash_.update(bytes.data(), bytes.size());
        if (auto ok = out_.write(bytes); !ok) {
            auto e = ok.error();
            e.detail = "cannot write " + part_ + ": " + e.detail;
            return std::unexpected(std::move(e));
        }
        return {};
    }

    // Stored data is copied as it is. Deflated input is inflated one OUT_BLOCK at a time until the
    // input is used up or the stream ends. Z_BUF_ERROR with no output means no progress is
    // possible until more input comes, so the loop stops.
    Result<> data(std::string_view bytes) {
        if (!inflating_) return emit(bytes);
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        stream_.avail_in = static_cast<uInt>(bytes.size());
        while (stream_.avail_in > 0 && !stream_end_) {
            stream_.next_out = inflated_.get();
            stream_.avail_out = static_cast<uInt>(OUT_BLOCK);
            const int rc = inflate(&stream_, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                return std::unexpected(
                    error(ErrorKind::Invalid, "archive entry of " + file_.path + " does not inflate: " +
                                                  (stream_.msg ? stream_.msg : "zlib error")));
            const std::size_t produced = OUT_BLOCK - stream_.avail_out;
            if (produced > 0)
                if (auto ok = emit({reinterpret_cast<const char*>(inflated_.get()), produced}); !ok)
                    return ok;
            if (rc == Z_STREAM_END) stream_end_ = true;
            if (rc == Z_BUF_ERROR && produced == 0) break;
        }
        return {};
    }

    // Done is set first so settle never runs this twice. Only after the stream end, the listed
    // size and the hash all match is the file synced, closed and renamed over the target.
    Result<> finish_data() {
        state_ = State::Done;
        if (inflating_) {
            // Output still held by zlib once all input is in.
            for (int rc = Z_OK; !stream_end_ && rc == Z_OK;) {
                stream_.next_out = inflated_.get();
                stream_.avail_out = static_cast<uInt>(OUT_BLOCK);
                rc = inflate(&stream_, Z_FINISH);
                const std::size_t produced = OUT_BLOCK - stream_.avail_out;
                if (produced > 0)
                    if (auto ok = emit({reinterpret_cast<const char*>(inflated_.get()), produced}); !ok)
                        return ok;
                if (rc == Z_STREAM_END) stream_end_ = true;
                if (rc == Z_BUF_ERROR && produced == 0) break;
            }
            if (!stream_end_)
                return std::unexpected(
                    error(ErrorKind::Invalid, "archive entry of " + file_.path + " is cut"));
        }
        const Sha256 digest = hash_.finish();
        if (written_ != file_.size || digest != file_.sha256)
            return std::unexpected(error(ErrorKind::Invalid, "archive entry of " + file_.path +
                                                                 " does not match the manifest (SHA-256 " +
                                                                 sha256_hex(digest) + ")"));
        // The data is flushed before the rename, so the target is never replaced by a file whose
        // bytes are not yet on disk.
        if (auto ok = out_.sync(); !ok) return std::unexpected(ok.error());
        if (auto ok = out_.close(); !ok) return std::unexpected(ok.error());
        // Resetting out_ tells the destructor that no part file remains to remove.
        out_ = {};
        if (auto ok = platform::rename_path(part_, target_); !ok) {
            (void)platform::remove_path(part_);
            auto e = ok.error();
            // A Locked error carries the manifest path so the caller can name the file another
            // program holds.
            if (e.kind == ErrorKind::Locked) e.path = file_.path;
            return std::unexpected(std::move(e));
        }
        return {};
    }

    // Points into the manifest's files and Repair::entries_, which must stay unmodified while
    // writers live.
    const ClientFile& file_;
    const zip::Entry& entry_;
    std::string target_;
    std::string part_;
    State state_ = State::Header;
    std::string header_;
    std::uint64_t skip_ = 0;
    std::uint64_t taken_ = 0;
    std::uint64_t written_ = 0;
    platform::File out_;
    std::unique_ptr<char[]> buffer_;
    platform::Sha256Hasher hash_;
    z_stream stream_{};
    bool inflating_ = false;
    bool stream_end_ = false;
    std::unique_ptr<unsigned char[]> inflated_;
};

// Pairs a manifest file with its archive entry, as pointers into manifest_.files and entries_.
struct Wanted {
    const ClientFile* file;
    const zip::Entry* entry;
};

// Used once per repair_client call. It holds references to the caller's arguments, and report_ and
// status_ build up over the run.
class Repair {
public:
    Repair(const ClientManifest& manifest, const std::string& url, const std::string& root,
           const CancelToken& cancel, const Sender<RepairProgress>& progress)
        : manifest_(manifest), url_(url), root_(root), cancel_(cancel), progress_(progress) {}

    // Local checks come before any request. When nothing is left to do, the report holds only
    // already_good and no network access is made.
    Result<RepairReport> run(const std::vector<std::string>& paths) {
        auto todo = still_broken(paths);
        if (!todo) return std::unexpected(todo.error());
        if (todo->empty()) return std::move(report_);
        if (auto ok = room_for(*todo); !ok) return std::unexpected(ok.error());
        auto directory = read_directory();
        if (!directory) return std::unexpected(directory.error());
        entries_ = std::move(*directory);
        auto wanted = match(*todo);
        if (!wanted) return std::unexpected(wanted.error());
        return fetch(*wanted);
    }

private:
    // The listed files that are still not as the manifest says: a run that was interrupted has put
    // some in place already. Leftovers of an interrupted write are discarded.
    Result<std::vector<const ClientFile*>> still_broken(const std::vector<std::string>& paths) {
        // emplace keeps the first entry when two manifest files share a path.
        std::unordered_map<std::string, const ClientFile*> by_path;
        for (const auto& file : manifest_.files) by_path.emplace(file.path, &file);
        std::vector<const ClientFile*> todo;
        for (const auto& path : paths) {
            auto it = by_path.find(path);
            if (it == by_path.end())
                return std::unexpected(error(ErrorKind::Invalid, "\"" + path + "\" is not in the manifest"));
            // A path requested twice is handled once.
            if (std::find(todo.begin(), todo.end(), it->second) != todo.end()) continue;
            const ClientFile& file = *it->second;
            const std::string target = client_file_path(root_, file.path);
            (void)platform::remove_path(target + std::string(PART_SUFFIX));
            std::error_code ec;
            const auto status = std::filesystem::symlink_status(platform::to_path(target), ec);
            if (std::filesystem::is_directory(status))
                return std::unexpected(
                    error(ErrorKind::Exists, "a folder stands where the file " + file.path +
                                                 " belongs; it is left for the player to move"));
            // A keep file only has to exist; any other file must match the listed size and hash.
            // Example: an edited openmw.cfg that exists is reported as already good.
            if (std::filesystem::exists(status) && (file.keep || good(file, target))) {
                report_.already_good.push_back(file.path);
                continue;
            }
            // Checked once per path, since hashing many large files can take long.
            if (cancel_.cancelled()) return std::unexpected(error(ErrorKind::Cancelled, "repair cancelled"));
            todo.push_back(&file);
        }
        return todo;
    }

    bool good(const ClientFile& file, const std::string& target) {
        std::error_code ec;
        // A size mismatch or a stat error answers without hashing the file.
        if (std::filesystem::file_size(platform::to_path(target), ec) != file.size || ec) return false;
        auto digest = sha256_of_file(target, cancel_);
        return digest && *digest == file.sha256;
    }

    // Sums the listed sizes of the files to write. Example: files of 10, 20 and 30 MB need 60 MB
    // free. Space held by the damaged files being replaced is not subtracted, and an empty root is
    // checked as ".".
    Result<> room_for(const std::vector<const ClientFile*>& todo) {
        std::uint64_t bytes = 0;
        for (const auto* file : todo) bytes += file->size;
        auto shortage = appcore::check_free_space(root_.empty() ? "." : root_, bytes);
        if (!shortage) return {};
        return std::unexpected(
            error(ErrorKind::Io, "not enough disk space: " + std::to_string(shortage->needed) +
                                     " bytes needed, " + std::to_string(shortage->available) + " free"));
    }

    // The report counts every archive byte, directory included; the progress counter is reset in
    // fetch, so it shows only entry bytes.
    void count(std::uint64_t bytes) {
        report_.bytes_fetched += bytes;
        status_.bytes_done += bytes;
    }

    // Holds the whole span in memory; used only for the ZIP64 end record and the part of the
    // directory before the tail.
    Result<std::string> fetch_bytes(network::ByteSpan span) {
        std::string out;
        out.reserve(static_cast<std::size_t>(span.length));
        ++report_.requests;
        auto ok = network::fetch_span(url_, span, archive_size_, cancel_, [&](std::string_view chunk) {
            out.append(chunk);
            count(chunk.size());
            return true;
        });
        if (!ok) return std::unexpected(ok.error());
        return out;
    }

    // The tail request also gives the archive size, which every later ranged request is checked
    // against. When the tail points to a ZIP64 end record, its fixed 56 bytes are fetched and
    // decoded for the directory's real place.
    Result<std::vector<zip::Entry>> read_directory() {
        ++report_.requests;
        auto tail = network::fetch_tail(url_, zip::TAIL_LENGTH, cancel_);
        if (!tail) return std::unexpected(tail.error());
        count(tail->data.size());
        archive_size_ = tail->file_size;
        auto location = zip::find_directory(tail->data, tail->first, archive_size_);
        if (!location) return std::unexpected(location.error());
        if (location->zip64_record_at) {
            auto record = fetch_bytes({*location->zip64_record_at, 56});
            if (!record) return std::unexpected(record.error());
            location = zip::read_zip64_end_record(*record, archive_size_);
            if (!location) return std::unexpected(location.error());
        }
        if (location->size > MAX_DIRECTORY)
            return std::unexpected(error(ErrorKind::Invalid, "archive directory larger than the limit"));
        std::string directory;
        if (location->offset >= tail->first) {
            const auto start = static_cast<std::size_t>(location->offset - tail->first);
            if (start + location->size > tail->data.size())
                return std::unexpected(
                    error(ErrorKind::Invalid, "archive directory runs past the end record"));
            directory = tail->data.substr(start, static_cast<std::size_t>(location->size));
        } else {
            // Only the part before the tail is fetched.
            const std::uint64_t before = std::min(location->size, tail->first - location->offset);
            auto head = fetch_bytes({location->offset, before});
            if (!head) return std::unexpected(head.error());
            directory = std::move(*head);
            directory.append(tail->data.substr(0, static_cast<std::size_t>(location->size - before)));
        }
        return zip::read_directory(directory, *location);
    }

    // Entry names are compared exactly with manifest paths and never used to choose where to
    // write. Encrypted entries (flag bit 0), methods other than stored (0) and deflate (8), and
    // size mismatches are refused before any entry is downloaded. by_name views names held in
    // entries_.
    Result<std::vector<Wanted>> match(const std::vector<const ClientFile*>& todo) {
        std::unordered_map<std::string_view, const zip::Entry*> by_name;
        for (const auto& entry : entries_) by_name.emplace(entry.name, &entry);
        std::vector<Wanted> wanted;
        for (const auto* file : todo) {
            auto it = by_name.find(file->path);
            if (it == by_name.end())
                return std::unexpected(error(ErrorKind::Invalid, "the archive has no entry " + file->path));
            const zip::Entry& entry = *it->second;
            if (entry.flags & 1)
                return std::unexpected(
                    error(ErrorKind::Invalid, "archive entry " + file->path + " is encrypted"));
            if (entry.method != 0 && entry.method != 8)
                return std::unexpected(
                    error(ErrorKind::Invalid, "archive entry " + file->path + " uses compression method " +
                                                  std::to_string(entry.method) + ", not supported"));
            if (entry.size != file->size)
                return std::unexpected(error(ErrorKind::Invalid, "archive entry " + file->path + " holds " +
                                                                     std::to_string(entry.size) +
                                                                     " bytes, the manifest lists " +
                                                                     std::to_string(file->size)));
            wanted.push_back({file, &entry});
        }
        // Sorting by header offset lets fetch group neighbouring entries and lets each group be
        // read front to back.
        std::sort(wanted.begin(), wanted.end(), [](const Wanted& a, const Wanted& b) {
            return a.entry->header_offset < b.entry->header_offset;
        });
        return wanted;
    }

    // Neighbours join a group when the gap from one span's end to the next header is at most
    // MERGE_GAP. Example: A ends at 60000 and B starts at 100000 (gap 40000): one group; C at
    // 200000 with B ending at 120000 (gap 80000): a new group. bytes_total counts each group's
    // full span, gaps included.
    Result<RepairReport> fetch(const std::vector<Wanted>& wanted) {
        // Groups of entries fetched with one request each.
        std::vector<std::pair<std::size_t, std::size_t>> groups; // [begin, end) into wanted
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (!groups.empty() &&
                wanted[i].entry->header_offset - wanted[i - 1].entry->span_end <= MERGE_GAP)
                groups.back().second = i + 1;
            else
                groups.emplace_back(i, i + 1);
        }
        status_.files_total = wanted.size();
        for (const auto& [b, e] : groups)
            status_.bytes_total += wanted[e - 1].entry->span_end - wanted[b].entry->header_offset;
        status_.bytes_done = 0;
        progress_.send(status_);
        // Holds the first refusal; the run goes on and returns it only after every group is done,
        // so good files are still put in place.
        std::optional<Error> refused; // a forged entry: the others still go in
        for (const auto& [b, e] : groups) {
            auto ok = fetch_group(wanted, b, e, refused);
            if (!ok) return std::unexpected(ok.error());
        }
        progress_.send(status_);
        appcore::log::info(CLIENT_REPAIR_LOG,
                           "Client repair: {} files put in place, {} archive bytes in {} requests",
                           report_.repaired.size(), report_.bytes_fetched, report_.requests);
        if (refused) return std::unexpected(*refused);
        return std::move(report_);
    }

    // One request covers the group from its first header to its last span end. The callback tracks
    // the absolute offset `at`: bytes before the current writer's header are skipped, and bytes
    // past its end move on to the next writer. A writer that failed has the rest of its bytes
    // passed over.
    Result<> fetch_group(const std::vector<Wanted>& wanted, std::size_t b, std::size_t e,
                         std::optional<Error>& refused) {
        std::vector<std::unique_ptr<EntryWriter>> writers;
        for (std::size_t i = b; i < e; ++i)
            writers.push_back(std::make_unique<EntryWriter>(*wanted[i].file, *wanted[i].entry,
                                                            client_file_path(root_, wanted[i].file->path)));
        const std::uint64_t first = writers.front()->first();
        const std::uint64_t end = writers.back()->end();
        std::uint64_t at = first;
        std::size_t current = 0;
        std::vector<bool> failed(writers.size(), false);
        std::optional<Error> fatal;
        ++report_.requests;
        auto ok = network::fetch_span(
            url_, {first, end - first}, archive_size_, cancel_, [&](std::string_view chunk) {
                count(chunk.size());
                while (!chunk.empty()) {
                    // Bytes between two wanted entries are passed over.
                    while (current < writers.size() && at >= writers[current]->end()) ++current;
                    if (current == writers.size()) return true;
                    EntryWriter& w = *writers[current];
                    if (at < w.first()) {
                        auto n =
                            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), w.first() - at));
                        at += n;
                        chunk.remove_prefix(n);
                        continue;
                    }
                    auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), w.end() - at));
                    if (!failed[current]) {
                        const bool was_finished = w.finished();
                        if (auto fed = w.feed(chunk.substr(0, n)); !fed) {
                            failed[current] = true;
                            // Only Invalid means the entry's bytes are wrong; a write, lock or
                            // zlib failure stops the transfer, because the next files would meet
                            // it too.
                            if (fed.error().kind != ErrorKind::Invalid) {
                                fatal = fed.error();
                                return false;
                            }
                            appcore::log::error(CLIENT_REPAIR_LOG, "Refused: {}", fed.error().detail);
                            if (!refused) refused = fed.error();
                        } else if (!was_finished && w.finished()) {
                            report_.repaired.push_back(w.file().path);
                            ++status_.files_done;
                            appcore::log::info(CLIENT_REPAIR_LOG, "Put in place: {}", w.file().path);
                        }
                    }
                    at += n;
                    chunk.remove_prefix(n);
                }
                // Progress is sent once per chunk, and returning false on cancel ends the
                // transfer.
                progress_.send(status_);
                return !cancel_.cancelled();
            });
        // Checked before ok, since a transfer stopped by the callback reports an error of its own
        // that would hide the cause.
        if (fatal) return std::unexpected(*fatal);
        if (!ok) return std::unexpected(ok.error());
        // A writer neither failed nor finished after a complete transfer had too few bytes in its
        // span; this is recorded only when no refusal is held yet.
        for (std::size_t i = 0; i < writers.size(); ++i) {
            if (!failed[i] && !writers[i]->finished() && !refused)
                refused =
                    error(ErrorKind::Invalid, "archive entry of " + writers[i]->file().path + " is cut");
        }
        return {};
    }

    const ClientManifest& manifest_;
    const std::string& url_;
    const std::string& root_;
    const CancelToken& cancel_;
    const Sender<RepairProgress>& progress_;
    RepairReport report_;
    RepairProgress status_;
    // Set by read_directory from the tail response and passed to every later fetch_span.
    std::uint64_t archive_size_ = 0;
    std::vector<zip::Entry> entries_;
};

} // namespace

// The patch-state check comes before anything is removed or written; every failure is logged once
// here.
Result<RepairReport> repair_client(const ClientManifest& manifest, const std::string& archive_url,
                                   const std::string& root, const std::vector<std::string>& paths,
                                   const CancelToken& cancel, const Sender<RepairProgress>& progress) {
    // Checked here too, not only by the caller: a patch may have come in since the manifest was read.
    if (auto fresh = check_manifest_patch_state(manifest, root); !fresh) {
        appcore::log::error(CLIENT_REPAIR_LOG, "Client repair refused: {}", fresh.error().detail);
        return std::unexpected(fresh.error());
    }
    Repair repair(manifest, archive_url, root, cancel, progress);
    auto result = repair.run(paths);
    if (!result) appcore::log::error(CLIENT_REPAIR_LOG, "Client repair failed: {}", result.error().detail);
    return result;
}

// Passes every manifest path, so files already in place and good end up in already_good and a
// rerun fetches only the rest.
Result<RepairReport> install_client(const ClientManifest& manifest, const std::string& archive_url,
                                    const std::string& root, const CancelToken& cancel,
                                    const Sender<RepairProgress>& progress) {
    std::vector<std::string> paths;
    paths.reserve(manifest.files.size());
    for (const auto& file : manifest.files) paths.push_back(file.path);
    return repair_client(manifest, archive_url, root, paths, cancel, progress);
}

} // namespace velmora::install
