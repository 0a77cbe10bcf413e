#include "appcore/archive.hpp"

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "appcore/log.hpp"
#include "platform/file.hpp"
#include "platform/platform.hpp"
#include "utils/text.hpp"
#include "utils/windows_names.hpp"

namespace velmora::appcore {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view ARCHIVE_LOG = "launcher::appcore::archive";

// Copy buffer per worker. Larger than a page cache block so a big entry costs few system calls,
// small enough that a handful of workers stay far below any memory concern.
constexpr std::size_t COPY_BUFFER_SIZE = 256 * 1024;
constexpr unsigned MAX_WORKERS = 4;
// Below this much data a second reader is not worth opening the archive again.
constexpr zip_uint64_t PARALLEL_MIN_BYTES = 8u << 20;

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// The entry's name as UTF-8. A name flagged UTF-8 (or given in the Unicode path field), and an
// unflagged one that is valid UTF-8 (what zip tools on Linux and macOS store), is taken as it is.
// Any other unflagged name is code page 866, what zip tools of a Russian Windows store; libzip
// would read it as the format's code page 437 and turn the Cyrillic into accented Latin and box
// drawing. A flagged name that is not UTF-8 has no meaning: nothing.
std::optional<std::string> entry_name(zip_t* zip, zip_uint64_t index) {
    const char* raw = zip_get_name(zip, index, ZIP_FL_ENC_RAW);
    if (!raw) return std::nullopt;
    const std::string_view name = raw;
    if (utils::text::is_valid_utf8(name)) return std::string(name);
    // Strict reading converts every name not known to be UTF-8 from code page 437.
    const char* strict = zip_get_name(zip, index, ZIP_FL_ENC_STRICT);
    if (strict && std::string_view(strict) == name) return std::nullopt;
    return utils::text::cp866_to_utf8(name);
}

// Entry names go into error texts and from there into the log: keep them on one line.
std::string printable(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return out;
}

std::string reader_text(zip_error_t* error) {
    switch (zip_error_code_zip(error)) {
    case ZIP_ER_CRC:
        return "Invalid checksum";
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        return "Password required to decrypt file";
    case ZIP_ER_COMPNOTSUPP:
        return "Compression method not supported";
    default:
        return zip_error_strerror(error);
    }
}

std::string system_text(int err) {
    return std::generic_category().message(err);
}

bool method_supported(zip_uint16_t method) {
    return method == ZIP_CM_STORE || method == ZIP_CM_DEFLATE || method == ZIP_CM_BZIP2;
}

struct ZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

Result<ZipPtr> open_archive(const std::string& path) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_file_create(path.c_str(), 0, -1, &error);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!zip) {
        if (source) zip_source_free(source);
        std::string text = "cannot open archive " + path + ": " + zip_error_strerror(&error);
        zip_error_fini(&error);
        return fail(std::move(text));
    }
    zip_error_fini(&error);
    return ZipPtr(zip);
}

enum class Action { Skip, Folder, File };

struct PlannedEntry {
    Action action = Action::Skip;
    std::string target;             // relative, "/"-separated
    std::string name;               // as stored, for error texts
    zip_uint64_t declared_size = 0; // what the directory says the entry unpacks to
};

// What to do with every entry, decided before anything is written. Planning stops at the first
// entry the reader cannot decode; the entries before it are still extracted, then that error ends
// the call, exactly as if the entries were handled one after another.
struct Plan {
    std::vector<PlannedEntry> entries;
    std::vector<std::string> refused_names; // skipped for their names, for the log
    std::optional<Error> unreadable_entry;
    zip_uint64_t file_bytes = 0;
    std::size_t file_count = 0;
};

std::optional<std::string> strip_first_component(const std::string& name) {
    auto slash = name.find('/');
    if (slash == std::string::npos) return std::nullopt;
    return name.substr(slash + 1);
}

Plan make_plan(zip_t* zip, zip_uint64_t count, bool strip_top_folder) {
    Plan plan;
    plan.entries.reserve(count);
    for (zip_uint64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip, i, ZIP_FL_ENC_RAW, &st) != 0) {
            plan.unreadable_entry =
                Error{"entry " + std::to_string(i + 1) + ": " + reader_text(zip_get_error(zip))};
            break;
        }
        const std::optional<std::string> name = entry_name(zip, i);
        PlannedEntry entry;
        entry.name = printable(name ? *name : utils::text::sanitize_utf8(st.name ? st.name : ""));
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
            plan.unreadable_entry = Error{entry.name + ": Password required to decrypt file"};
            break;
        }
        if ((st.valid & ZIP_STAT_COMP_METHOD) && !method_supported(st.comp_method)) {
            plan.unreadable_entry = Error{entry.name + ": Compression method not supported"};
            break;
        }
        const std::string_view stored = name ? std::string_view(*name) : std::string_view();
        auto safe = safe_entry_name(stored);
        if (!safe) plan.refused_names.push_back(entry.name);
        if (safe && strip_top_folder) safe = strip_first_component(*safe);
        if (safe) {
            entry.target = std::move(*safe);
            // A trailing "\" marks a folder as well: names are judged with both separators.
            entry.action = !stored.empty() && is_separator(stored.back()) ? Action::Folder : Action::File;
            if (entry.action == Action::File) {
                ++plan.file_count;
                if (st.valid & ZIP_STAT_SIZE) {
                    entry.declared_size = st.size;
                    // Saturating: a lying directory must not wrap the total round to a small number.
                    plan.file_bytes =
                        st.size > UINT64_MAX - plan.file_bytes ? UINT64_MAX : plan.file_bytes + st.size;
                }
            }
        }
        plan.entries.push_back(std::move(entry));
    }
    return plan;
}

bool order_matters(const std::vector<PlannedEntry>& entries) {
    std::vector<EntryTarget> targets;
    targets.reserve(entries.size());
    for (const auto& e : entries)
        if (e.action != Action::Skip) targets.push_back({e.target, e.action == Action::Folder});
    return targets_overlap(targets);
}

// ---- output files -------------------------------------------------------------------------------

// Creates the file anew; O_EXCL (and its Windows twin) also refuses to follow a symbolic link
// standing at the target.
Result<platform::File> open_new_file(const stdfs::path& p) {
    return platform::File::open(platform::from_path(p), platform::File::Mode::CreateNew);
}

// A target that could not be written keeps its kind, so the caller tells a held file (Locked, named
// in the error's path) from a broken archive.
std::unexpected<Error> output_failure(std::string_view what, const stdfs::path& target, const Error& cause) {
    const std::string shown = platform::from_path(target);
    Error error{std::string(what) + " " + shown + ": " + cause.detail, cause.kind};
    if (error.kind == ErrorKind::Locked) error.path = shown;
    return std::unexpected(std::move(error));
}

// True when the folder the target goes into is not there yet; a file standing where a folder is
// needed is not a missing folder.
bool parent_missing(const stdfs::path& target) {
    std::error_code ec;
    return !stdfs::exists(target.parent_path(), ec) && !ec;
}

class OutputFile {
public:
    // Creates `target` anew. An older file of that name is removed first: creating it again was
    // measured twice as fast as truncating it. A read-only file is left alone and fails the call,
    // as truncating it would.
    Result<> create(const stdfs::path& target) {
        auto file = open_new_file(target);
        if (!file && file.error().kind == ErrorKind::NotFound) {
            if (parent_missing(target)) {
                std::error_code ec;
                stdfs::create_directories(target.parent_path(), ec);
                if (ec)
                    return fail("cannot create folder " + platform::from_path(target.parent_path()) + ": " +
                                platform::error_message(ec));
            }
            // Tried again either way: another worker may have made the folder in between.
            file = open_new_file(target);
        }
        if (!file && file.error().kind == ErrorKind::Exists) {
            if (auto removed = remove_existing(target); !removed) return removed;
            file = open_new_file(target);
        }
        if (!file) return output_failure("cannot create", target, file.error());
        file_ = std::move(*file);
        // The copy buffer is already large: every chunk goes straight to the system in one write.
        std::setvbuf(file_.stream(), nullptr, _IONBF, 0);
        return {};
    }

    Result<> write(const char* data, std::size_t size, const stdfs::path& target) {
        if (auto ok = file_.write(std::string_view(data, size)); !ok)
            return fail("cannot write " + platform::from_path(target) + ": " + ok.error().detail);
        return {};
    }

    Result<> close(const stdfs::path& target) {
        if (auto ok = file_.close(); !ok)
            return fail("cannot write " + platform::from_path(target) + ": " + ok.error().detail);
        return {};
    }

private:
    static Result<> remove_existing(const stdfs::path& target) {
        const std::string shown = platform::from_path(target);
        std::error_code ec;
        const auto status = stdfs::symlink_status(target, ec);
        if (ec) return fail("cannot create " + shown + ": " + platform::error_message(ec));
        if (status.type() == stdfs::file_type::directory)
            return fail("cannot create " + shown + ": " + system_text(EISDIR));
        if (status.type() == stdfs::file_type::regular &&
            ((status.permissions() & stdfs::perms::owner_write) == stdfs::perms::none ||
             platform::is_read_only(shown)))
            return fail("cannot create " + shown + ": " + system_text(EACCES));
        // An older file the game or a scanner still holds is waited for, then named.
        if (auto removed = platform::remove_path(shown); !removed)
            return output_failure("cannot replace", target, removed.error());
        return {};
    }

    platform::File file_;
};

// ---- extraction ---------------------------------------------------------------------------------

// One reader of the archive with its own copy buffer. libzip handles are not shared between
// threads, so every worker opens the archive itself.
class Worker {
public:
    Worker(zip_t* zip, const stdfs::path& destination)
        : zip_(zip), destination_(destination), buffer_(std::make_unique<char[]>(COPY_BUFFER_SIZE)) {}

    Result<> extract(zip_uint64_t index, const PlannedEntry& entry) {
        if (entry.action == Action::Skip) return {};
        const stdfs::path target = destination_ / platform::to_path(entry.target);
        if (entry.action == Action::Folder) {
            std::error_code ec;
            stdfs::create_directories(target, ec);
            if (ec)
                return fail("cannot create folder " + platform::from_path(target) + ": " +
                            platform::error_message(ec));
            return {};
        }
        std::unique_ptr<zip_file_t, ZipFileClose> in(zip_fopen_index(zip_, index, 0));
        if (!in) return fail(entry.name + ": " + reader_text(zip_get_error(zip_)));
        OutputFile out;
        if (auto created = out.create(target); !created) return created;
        // The disk was checked against the declared sizes: an entry that unpacks to more is lying
        // (a decompression bomb) and is cut off at its declared size.
        zip_uint64_t written = 0;
        for (;;) {
            const zip_uint64_t room = entry.declared_size - written;
            // One byte past the declared end is asked for, to see whether there is more.
            const zip_uint64_t ask = room >= COPY_BUFFER_SIZE ? COPY_BUFFER_SIZE : room + 1;
            const zip_int64_t n = zip_fread(in.get(), buffer_.get(), ask);
            if (n < 0) return fail(entry.name + ": " + reader_text(zip_file_get_error(in.get())));
            if (n == 0) break;
            if (static_cast<zip_uint64_t>(n) > room)
                return fail(entry.name + ": unpacks to more than its declared " +
                            std::to_string(entry.declared_size) + " bytes");
            if (auto ok = out.write(buffer_.get(), static_cast<std::size_t>(n), target); !ok) return ok;
            written += static_cast<zip_uint64_t>(n);
        }
        if (written != entry.declared_size)
            return fail(entry.name + ": unpacks to " + std::to_string(written) + " bytes, not its declared " +
                        std::to_string(entry.declared_size));
        return out.close(target);
    }

private:
    zip_t* zip_;
    const stdfs::path& destination_;
    std::unique_ptr<char[]> buffer_;
};

// Shared by the workers: hands out entries in directory order and turns completions into progress
// records. A record for entry i goes out only once every entry up to i is finished, so the records
// are the same, in the same order, as for a one-by-one extraction.
class Run {
public:
    Run(const Plan& plan, zip_uint64_t total, Sender<Progress>& sender, const CancelToken& cancel)
        : plan_(plan), total_(total), sender_(sender), cancel_(cancel), finished_(plan.entries.size(), 0) {}

    void work(Worker& worker) {
        const std::size_t limit = plan_.entries.size();
        for (;;) {
            if (stop_.load(std::memory_order_acquire)) return;
            if (cancel_.cancelled()) {
                cancelled_.store(true, std::memory_order_release);
                return;
            }
            const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
            if (i >= limit) return;
            Result<> result;
            try {
                result = worker.extract(i, plan_.entries[i]);
            } catch (const std::exception& e) {
                result = fail(plan_.entries[i].name + ": " + e.what());
            }
            std::lock_guard lock(mutex_);
            if (!result) {
                if (!error_ || i < error_index_) {
                    error_ = std::move(result.error());
                    error_index_ = i;
                }
                stop_.store(true, std::memory_order_release);
                return;
            }
            finished_[i] = 1;
            report_finished_prefix();
        }
    }

    Result<> outcome() const {
        if (error_) return std::unexpected(*error_);
        if (cancelled_.load())
            return fail(ErrorKind::Cancelled, "extraction cancelled before all entries were written");
        if (plan_.unreadable_entry) return std::unexpected(*plan_.unreadable_entry);
        return {};
    }

private:
    void report_finished_prefix() {
        while (reported_ < finished_.size() && finished_[reported_]) {
            if (plan_.entries[reported_].action != Action::Skip) {
                sender_.send(Progress{Phase::Unpacking, reported_ + 1, total_});
            }
            ++reported_;
        }
    }

    const Plan& plan_;
    const zip_uint64_t total_;
    Sender<Progress>& sender_;
    const CancelToken& cancel_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::vector<unsigned char> finished_;
    std::size_t reported_ = 0;
    std::optional<Error> error_;
    std::size_t error_index_ = 0;
};

unsigned worker_count(const Plan& plan) {
    if (plan.file_count < 2 || plan.file_bytes < PARALLEL_MIN_BYTES || order_matters(plan.entries)) return 1;
    return std::clamp(std::thread::hardware_concurrency(), 1u, MAX_WORKERS);
}

// A hostile archive may hold a million such names: the log keeps the first few and a count.
void log_refused_names(const std::vector<std::string>& names, const std::string& archive) {
    constexpr std::size_t SHOWN = 10;
    for (std::size_t i = 0; i < names.size() && i < SHOWN; ++i)
        appcore::log::warn(ARCHIVE_LOG,
                           "Skipping the entry '{}' of {}: not a Windows name inside the destination",
                           names[i], archive);
    if (names.size() > SHOWN)
        appcore::log::warn(ARCHIVE_LOG, "Skipping {} more entries of {} for their names",
                           names.size() - SHOWN, archive);
}

Result<> extract(const std::string& archive, const std::string& destination, Sender<Progress>& sender,
                 bool strip_top_folder, const CancelToken& cancel) {
    auto first = open_archive(archive);
    if (!first) return std::unexpected(first.error());
    const zip_int64_t count = zip_get_num_entries(first->get(), 0);
    if (count < 0) return fail("cannot read the directory of " + archive);
    const Plan plan = make_plan(first->get(), static_cast<zip_uint64_t>(count), strip_top_folder);
    log_refused_names(plan.refused_names, archive);

    const stdfs::path dest = platform::to_path(destination);
    Run run(plan, static_cast<zip_uint64_t>(count), sender, cancel);
    std::vector<ZipPtr> extra_readers;
    std::vector<std::thread> threads;
    struct JoinAll {
        std::vector<std::thread>& threads;
        ~JoinAll() {
            for (auto& t : threads)
                if (t.joinable()) t.join();
        }
    } join_all{threads};
    for (unsigned w = 1; w < worker_count(plan); ++w) {
        auto reader = open_archive(archive);
        if (!reader) break; // fewer workers, same result
        zip_t* zip = reader->get();
        extra_readers.push_back(std::move(*reader));
        try {
            threads.emplace_back([&run, &dest, zip] {
                Worker worker(zip, dest);
                run.work(worker);
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    Worker own(first->get(), dest);
    run.work(own);
    for (auto& t : threads) t.join();
    return run.outcome();
}

} // namespace

std::optional<std::string> safe_entry_name(std::string_view name) {
    if (name.empty() || is_separator(name.front())) return std::nullopt;
    // ":" covers drive letters ("C:x") and Windows alternate streams ("a.esp:s"). The client is a
    // Windows program: a name Windows cannot create is refused on every system.
    if (std::any_of(name.begin(), name.end(), [](char c) {
            return !is_separator(c) && utils::windows_names::is_forbidden_character(c);
        }))
        return std::nullopt;
    if (is_separator(name.back())) name.remove_suffix(1); // the folder marker of a folder entry

    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const auto end = static_cast<std::size_t>(
            std::find_if(name.begin() + static_cast<std::ptrdiff_t>(start), name.end(), is_separator) -
            name.begin());
        const std::string_view part = name.substr(start, end - start);
        if (part.empty()) return std::nullopt;
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (part != ".") {
            // Windows drops a trailing dot or space, so ".. " would climb there.
            if (utils::windows_names::name_problem(part)) return std::nullopt;
            parts.push_back(part);
        }
        if (end == name.size()) break;
        start = end + 1;
    }
    if (parts.empty()) return std::nullopt; // the destination itself
    std::string safe;
    for (auto part : parts) {
        if (!safe.empty()) safe += '/';
        safe += part;
    }
    return safe;
}

bool targets_overlap(const std::vector<EntryTarget>& targets) {
    std::unordered_set<std::string> files;
    std::unordered_set<std::string> folders;
    for (const auto& t : targets) {
        const std::string key = utils::windows_names::name_key(t.path);
        for (auto slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1))
            folders.insert(key.substr(0, slash));
        if (t.folder)
            folders.insert(key);
        else if (!files.insert(key).second)
            return true;
    }
    return std::any_of(files.begin(), files.end(), [&](const std::string& f) { return folders.contains(f); });
}

Result<std::uint64_t> unpacked_size(const std::string& archive) {
    try {
        auto zip = open_archive(archive);
        if (!zip) return std::unexpected(zip.error());
        const zip_int64_t count = zip_get_num_entries(zip->get(), 0);
        if (count < 0) return fail("cannot read the directory of " + archive);
        const Plan plan = make_plan(zip->get(), static_cast<zip_uint64_t>(count), false);
        return static_cast<std::uint64_t>(plan.file_bytes);
    } catch (const std::exception& e) {
        return fail(std::string("cannot read ") + archive + ": " + e.what());
    }
}

Result<> extract_archive(const std::string& archive, const std::string& destination, Sender<Progress> sender,
                         bool strip_top_folder, const CancelToken& cancel) {
    try {
        return extract(archive, destination, sender, strip_top_folder, cancel);
    } catch (const std::exception& e) {
        return fail(std::string("extraction failed: ") + e.what());
    }
}

} // namespace velmora::appcore
