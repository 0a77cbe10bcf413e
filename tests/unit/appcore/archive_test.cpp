/*
 * Tests the archive extractor and its helpers against zip files built on the fly with libzip's
 * writer, some of them then patched byte by byte to break or falsify their headers. make_zip
 * builds an archive from Entry records, while headers_of and patch_field find and rewrite fields
 * in an entry's central and local headers. extract runs the extractor with a fresh progress
 * channel, drains every record through percents and checks that the sender was dropped. A record's
 * percent is floor(position * 100 / entry count), where the count includes skipped entries, and
 * only entries actually unpacked send one, so most tests check both the tree on disk and the exact
 * record list.
 */
#include "appcore/archive.hpp"

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace stdfs = std::filesystem;
using velmora::appcore::extract_archive;
using velmora::appcore::make_channel;
using velmora::appcore::Progress;
using velmora::appcore::Receiver;
using velmora::appcore::safe_entry_name;
using velmora::test::read_text;
using velmora::test::TempDir;
using velmora::test::write_text;

namespace {

// One archive member to write: its stored name, its contents, its compression method and libzip
// name-encoding flags, and whether to encrypt it with the traditional PKWARE scheme.
struct Entry {
    std::string name;
    std::string data;
    zip_int32_t method = ZIP_CM_DEFLATE;
    zip_flags_t name_flags = ZIP_FL_ENC_GUESS;
    bool encrypted = false;
};

// Writes an archive with libzip's writer; names are stored exactly as given.
void make_zip(const stdfs::path& path, const std::vector<Entry>& entries) {
    int err = 0;
    // ZIP_TRUNCATE makes each call start from an empty archive even when the path already holds
    // one.
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(zip, nullptr) << err;
    for (const auto& e : entries) {
        // With freep 0 libzip does not take the buffer; it reads the data only in zip_close, so
        // every entry's data must stay alive until then, which the caller's vector guarantees.
        zip_source_t* src = zip_source_buffer(zip, e.data.data(), e.data.size(), 0);
        ASSERT_NE(src, nullptr);
        // The flags decide how libzip treats the name bytes: for example, CP437 makes it store
        // them raw without the UTF-8 flag.
        const zip_int64_t index = zip_file_add(zip, e.name.c_str(), src, e.name_flags);
        ASSERT_GE(index, 0) << e.name << ": " << zip_strerror(zip);
        ASSERT_EQ(zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), e.method, 0), 0);
        if (e.encrypted) {
            // The fixed password is never given to the extractor, so such an entry can only fail
            // as needing a password.
            ASSERT_EQ(
                zip_file_set_encryption(zip, static_cast<zip_uint64_t>(index), ZIP_EM_TRAD_PKWARE, "secret"),
                0);
        }
    }
    // The archive is actually written here; a failed ASSERT above returns before this point and
    // leaves no usable file.
    ASSERT_EQ(zip_close(zip), 0) << zip_strerror(zip);
}

std::string load(const stdfs::path& p) {
    return read_text(p);
}
void store(const stdfs::path& p, const std::string& bytes) {
    // Binary mode keeps patched bytes exactly as they are, and trunc drops any tail of the old
    // file.
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads an unsigned little-endian field of 1 to 4 bytes, looping from the highest byte down: for
// the bytes 0x34 0x12, the result is 0x1234.
std::uint32_t le(const std::string& b, std::size_t at, int size) {
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Offsets of the central and local headers of the named entry (archives without ZIP64).
std::pair<std::size_t, std::size_t> headers_of(const std::string& b, const std::string& name) {
    // rfind takes the last end-of-central-directory signature, since the same four bytes could
    // also occur earlier inside entry data.
    const std::size_t eocd = b.rfind(std::string("PK\x05\x06", 4));
    // Offset 16 of the end record holds where the central directory starts, and offset 10 holds
    // the total entry count, which is read again on every turn of the loop.
    std::size_t at = le(b, eocd + 16, 4);
    for (std::uint32_t i = 0; i < le(b, eocd + 10, 2); ++i) {
        // Central header layout: the name length sits at 28, the name begins at 46, the local
        // header offset sits at 42, and the extra and comment lengths at 30 and 32 give the step
        // to the next header.
        const std::size_t name_len = le(b, at + 28, 2);
        if (b.compare(at + 46, name_len, name) == 0) return {at, le(b, at + 42, 4)};
        at += 46 + name_len + le(b, at + 30, 2) + le(b, at + 32, 2);
    }
    // A missing name marks the test as failed but returns offsets of zero, so a caller that
    // patches anyway writes at the start of the file.
    ADD_FAILURE() << "no entry " << name;
    return {0, 0};
}

// Patches a 16- or 32-bit field in both headers of an entry (the field sits at different offsets).
void patch_field(const stdfs::path& path, const std::string& name, std::size_t central_off,
                 std::size_t local_off, std::uint32_t value, int size) {
    std::string b = load(path);
    auto [central, local] = headers_of(b, name);
    // The same value goes into both copies because readers may check either header, and a mismatch
    // between them would be a second fault besides the one under test.
    for (std::size_t at : {central + central_off, local + local_off})
        for (int i = 0; i < size; ++i)
            b[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
    store(path, b);
}

std::vector<float> percents(Receiver<Progress>& rx) {
    std::vector<float> out;
    // try_recv returns empty once no record is waiting, so the loop collects only what was sent
    // before the call returned.
    while (auto s = rx.try_recv()) {
        EXPECT_EQ(s->phase, velmora::appcore::Phase::Unpacking);
        out.push_back(s->percent());
    }
    return out;
}

// The call's result together with the percents of every progress record it sent, in order.
struct Outcome {
    velmora::Result<> result;
    std::vector<float> records;
};

Outcome extract(const stdfs::path& archive, const stdfs::path& dest, bool strip = false,
                const velmora::CancelToken& cancel = velmora::CancelToken{}) {
    // The sender is moved into the call, so when the call returns the receiver holds every record
    // and the channel should report itself closed.
    auto [tx, rx] = make_channel<Progress>();
    auto result = extract_archive(archive.string(), dest.string(), std::move(tx), strip, cancel);
    auto records = percents(rx);
    EXPECT_TRUE(rx.is_closed()) << "the sender must be dropped when the call returns";
    return {std::move(result), std::move(records)};
}

TEST(SafeEntryName, KeepsNamesInsideAndRejectsEveryWayOut) {
    // Each name is paired with the relative path it may be unpacked to, using forward slashes, or
    // with nullopt when it must be refused; "a/../b" resolves to "b", while "a/.." resolves to the
    // destination itself and is refused.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"data/x.esp", "data/x.esp"},
        {"data/", "data"},
        {"data\\x.esp", "data/x.esp"},
        {"data\\", "data"},
        {"./a/./b", "a/b"},
        {"a/../b", "b"},
        {"a\\..\\b", "b"},
        {"Текстуры/ä.dds", "Текстуры/ä.dds"},
        {"..", std::nullopt},
        {"../b", std::nullopt},
        {"..\\b", std::nullopt},
        {"a/../../b", std::nullopt},
        {"a\\..\\..\\b", std::nullopt},
        {"a/..", std::nullopt}, // the destination itself
        {"/etc/passwd", std::nullopt},
        {"\\Windows\\x", std::nullopt},
        {"\\\\server\\share\\x", std::nullopt},
        {"C:\\x", std::nullopt},
        {"C:x", std::nullopt},
        {"c:/x", std::nullopt},
        {"a.esp:stream", std::nullopt},
        {"a//b", std::nullopt},
        {"a\\/b", std::nullopt},
        {"", std::nullopt},
        {"/", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
        {".. /x", std::nullopt}, // Windows trims to ".."
        {"a/... /x", std::nullopt},
        {"readme.", std::nullopt},
        {"aux.txt", std::nullopt},
        {"data/COM1", std::nullopt},
        {"auxiliary.txt", "auxiliary.txt"},
        {"com10", "com10"},
        // Names Windows cannot create, refused on every system (the client is a Windows program).
        {"a<b.esp", std::nullopt},
        {"a>b.esp", std::nullopt},
        {"say \"hi\".txt", std::nullopt},
        {"a|b", std::nullopt},
        {"why?.txt", std::nullopt},
        {"Textures/*.dds", std::nullopt},
        {"tab\there", std::nullopt},
        {"bell\x07.txt", std::nullopt},
        {"data/\x1f", std::nullopt},
        {"CON", std::nullopt},
        {"prn.esp", std::nullopt},
        {"Textures/Aux.tar.gz", std::nullopt},
        {"nul /x", std::nullopt},
        {"LPT9", std::nullopt},
        {"deep/cOm1.dds/x", std::nullopt},
        {"com¹.txt", std::nullopt},
        {"lpt³", std::nullopt},
        {"data/LPT²", std::nullopt},
        {"COM².esp", std::nullopt},
        {"conin$", std::nullopt},
        {"a/b ", std::nullopt},
        {"a./b", std::nullopt},
        {"com0", "com0"},
        {"lpt", "lpt"},
        {"console.txt", "console.txt"},
        {"Моды/Велмора.esp", "Моды/Велмора.esp"},
        {"a b/.c d", "a b/.c d"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(safe_entry_name(name), expected) << "name: " << name;
}

// Entries Windows writes to one file (or a file where a folder goes) are unpacked one after
// another, whatever the alphabet of their names and wherever the archive is unpacked.
TEST(ArchiveTargets, OverlapAsWindowsFoldsCase) {
    using velmora::appcore::EntryTarget;
    // The targets given to targets_overlap, and whether they must count as overlapping.
    struct Case {
        std::vector<EntryTarget> targets;
        bool overlap;
    };
    // Equal names under case folding, or a file named like a folder above another target, overlap;
    // a folder target repeating the folder of a later file does not, and neither do letters that
    // only look alike.
    const Case cases[] = {
        {{{"Data/A.esp"}, {"data/a.ESP"}}, true},
        {{{"ā.txt"}, {"Ā.txt"}}, true},
        {{{"ÿ"}, {"Ÿ"}}, true},
        {{{"ａ.dds"}, {"Ａ.dds"}}, true},
        {{{"Моды/я.esp"}, {"мОДЫ/Я.esp"}}, true},
        {{{"ā"}, {"Ā/b.txt"}}, true},
        {{{"ÿ"}, {"Ÿ", true}}, true},
        {{{"ā/b.txt"}, {"Ā", true}, {"Ā/c.txt"}}, false},
        {{{"ı"}, {"I"}}, false},
        {{{"е"}, {"ё"}}, false},
        {{{"a.txt"}, {"b.txt"}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(velmora::appcore::targets_overlap(c.targets), c.overlap)
            << c.targets[0].path << " / " << c.targets[1].path;
}

TEST(ExtractArchive, FolderAndFileEntriesWithRecordsPerEntry) {
    // Two entries give records of floor(100 / 2) = 50 for the folder entry and 100 for the file,
    // and the missing dest path with its parent is created on the way.
    TempDir tmp;
    make_zip(tmp.path() / "a.zip", {{"data/", ""}, {"data/x.esp", "plugin"}});
    auto out = extract(tmp.path() / "a.zip", tmp.path() / "new/dest");
    ASSERT_TRUE(out.result) << out.result.error().detail;
    EXPECT_EQ(out.records, (std::vector<float>{50.0f, 100.0f}));
    EXPECT_EQ(read_text(tmp.path() / "new/dest/data/x.esp"), "plugin");
}

// Hostile names of every kind in one archive; only the inside ones may land, and only inside.
TEST(ExtractArchive, NothingLandsOutsideTheDestination) {
    TempDir tmp;
    const stdfs::path sandbox = tmp.path() / "sandbox";
    // The destination sits two levels below the sandbox so that entries climbing one, two or three
    // levels still end up inside the tree that is listed afterwards.
    const stdfs::path dest = sandbox / "game/tes3mp";
    stdfs::create_directories(dest);
    // An absolute path inside the sandbox, so that a wrongly kept absolute name would show up in
    // the listing.
    const std::string abs = (sandbox / "abs.txt").generic_string();
    make_zip(tmp.path() / "h.zip", {
                                       {"first.txt", "1"},
                                       {"../evil1.txt", "x"},
                                       {"..\\evil2.txt", "x"},
                                       {"a/../../evil3.txt", "x"},
                                       {"a\\..\\..\\evil4.txt", "x"},
                                       {"data\\..\\..\\..\\evil5.txt", "x"},
                                       {abs, "x"},
                                       {"\\" + abs, "x"},
                                       {"C:\\evil6.txt", "x"},
                                       {"C:evil7.txt", "x"},
                                       {"..", "x"},
                                       {"ok/../fine.txt", "2"},
                                       {"win\\style\\name.txt", "3"},
                                       {"last.txt", "4"},
                                   });
    auto out = extract(tmp.path() / "h.zip", dest);
    ASSERT_TRUE(out.result) << out.result.error().detail;
    // Everything under the sandbox is listed, so a file written by any escaping name would add an
    // unexpected element to the set.
    EXPECT_EQ(velmora::test::list_tree(sandbox),
              (std::set<std::string>{"game/", "game/tes3mp/", "game/tes3mp/first.txt", "game/tes3mp/fine.txt",
                                     "game/tes3mp/win/", "game/tes3mp/win/style/",
                                     "game/tes3mp/win/style/name.txt", "game/tes3mp/last.txt"}));
    EXPECT_EQ(read_text(dest / "win/style/name.txt"), "3");
    // 14 entries: records only for entries 1, 12, 13 and 14.
    EXPECT_EQ(out.records, (std::vector<float>{7.0f, 85.0f, 92.0f, 100.0f}));
}

// With 3 entries the first records floor(100 / 3) = 33, the skipped second records nothing, and
// the third records 100.
TEST(ExtractArchive, SkippedSecondEntrySendsTwoRecords) {
    TempDir tmp;
    make_zip(tmp.path() / "a.zip", {{"one.txt", "1"}, {"../evil.txt", "x"}, {"three.txt", "3"}});
    auto out = extract(tmp.path() / "a.zip", tmp.path() / "d");
    ASSERT_TRUE(out.result);
    EXPECT_EQ(out.records, (std::vector<float>{33.0f, 100.0f}));
    EXPECT_EQ(velmora::test::list_tree(tmp.path() / "d"), (std::set<std::string>{"one.txt", "three.txt"}));
    EXPECT_FALSE(stdfs::exists(tmp.path() / "evil.txt"));
}

TEST(ExtractArchive, StripTopFolder) {
    TempDir tmp;
    make_zip(tmp.path() / "p.zip", {{"Pack/", ""},
                                    {"Pack/Textures/a.dds", "dds"},
                                    {"readme.txt", "r"},
                                    {"Pack/../sneaky.txt", "x"}, // "sneaky.txt" after resolving: nothing left
                                    {"Pack\\Meshes\\b.nif", "nif"}});
    // With strip set, the shared top folder "Pack" is removed from each name; "readme.txt" lies
    // outside it and "Pack/" and "Pack/../sneaky.txt" keep nothing once stripped, so none of them
    // lands.
    auto out = extract(tmp.path() / "p.zip", tmp.path() / "MODS/Pack_pack", true);
    ASSERT_TRUE(out.result) << out.result.error().detail;
    EXPECT_EQ(velmora::test::list_tree(tmp.path() / "MODS"),
              (std::set<std::string>{"Pack_pack/", "Pack_pack/Textures/", "Pack_pack/Textures/a.dds",
                                     "Pack_pack/Meshes/", "Pack_pack/Meshes/b.nif"}));
    // Of the 5 entries only the 2nd and 5th are written: floor(200 / 5) = 40, then 100.
    EXPECT_EQ(out.records, (std::vector<float>{40.0f, 100.0f}));
}

TEST(ExtractArchive, ReplacesExistingFilesButNotReadOnlyOnes) {
    TempDir tmp;
    const stdfs::path dest = tmp.path() / "d";
    write_text(dest / "a.txt", "an older and longer content");
    write_text(tmp.path() / "outside.txt", "keep");
    // The link points outside the destination, so writing through it would change outside.txt.
    stdfs::create_symlink(tmp.path() / "outside.txt", dest / "link.txt");
    make_zip(tmp.path() / "a.zip", {{"a.txt", "new"}, {"link.txt", "replaced"}});
    auto out = extract(tmp.path() / "a.zip", dest);
    ASSERT_TRUE(out.result) << out.result.error().detail;
    EXPECT_EQ(read_text(dest / "a.txt"), "new");
    // The link itself is replaced; what it pointed to stays untouched.
    EXPECT_FALSE(stdfs::is_symlink(dest / "link.txt"));
    EXPECT_EQ(read_text(dest / "link.txt"), "replaced");
    EXPECT_EQ(read_text(tmp.path() / "outside.txt"), "keep");

    // Owner and group may read but not write, so replacing a.txt fails; a process allowed to
    // override file permissions would not see this failure.
    stdfs::permissions(dest / "a.txt", stdfs::perms::owner_read | stdfs::perms::group_read);
    auto denied = extract(tmp.path() / "a.zip", dest);
    ASSERT_FALSE(denied.result);
    EXPECT_NE(denied.result.error().detail.find("a.txt"), std::string::npos) << denied.result.error().detail;
    // a.txt is the first entry, so the failure comes before any record is sent.
    EXPECT_TRUE(denied.records.empty());
    EXPECT_EQ(read_text(dest / "a.txt"), "new");
}

TEST(ExtractArchive, EntryCollidingWithAFolderFails) {
    // Each pair puts a file and a folder on one path in both orders; the first entry is written
    // and records 50, and the second fails the call.
    const std::vector<std::vector<Entry>> cases = {
        {{"a", "file"}, {"a/b.txt", "x"}}, // a file stands where a folder is needed
        {{"a/b.txt", "x"}, {"a", "file"}}, // a folder stands where the file goes
        {{"a/", ""}, {"a", "file"}},       // the same with a folder entry
        {{"a", "file"}, {"a/", ""}},
    };
    for (const auto& entries : cases) {
        TempDir tmp;
        make_zip(tmp.path() / "c.zip", entries);
        auto out = extract(tmp.path() / "c.zip", tmp.path() / "d");
        EXPECT_FALSE(out.result) << entries[0].name << " then " << entries[1].name;
        EXPECT_EQ(out.records, (std::vector<float>{50.0f}));
    }
}

TEST(ExtractArchive, UnreadableEntriesEndTheExtraction) {
    struct Case {
        const char* what;
        // Damages the archive after it is written; when empty, the case relies on encryption
        // alone.
        std::function<void(const stdfs::path&)> damage; // applied to the second entry "b.txt"
        bool encrypt;
        std::string expected;
    };
    // 50,000 bytes give the second entry enough compressed data for the corruption case to
    // overwrite inside the stream.
    const std::string text(50000, 'q');
    const std::vector<Case> cases = {
        {"encrypted", {}, true, "Password required to decrypt file"},
        {"crc mismatch", [](const stdfs::path& p) { patch_field(p, "b.txt", 16, 14, 0xdeadbeef, 4); }, false,
         "Invalid checksum"},
        {"unknown method (LZMA)",
         [](const stdfs::path& p) { patch_field(p, "b.txt", 10, 8, ZIP_CM_LZMA, 2); }, false,
         "Compression method not supported"},
        {"deflate64", [](const stdfs::path& p) { patch_field(p, "b.txt", 10, 8, ZIP_CM_DEFLATE64, 2); },
         false, "Compression method not supported"},
        {"corrupt deflate data",
         [](const stdfs::path& p) {
             std::string b = load(p);
             auto [central, local] = headers_of(b, "b.txt");
             // The data starts after the 30-byte local header, the name and the local extra field,
             // whose lengths sit at 26 and 28.
             const std::size_t data = local + 30 + le(b, local + 26, 2) + le(b, local + 28, 2);
             // Sixteen 0xff bytes are written from the third byte of the stream onward, leaving
             // its first two bytes as they were.
             for (std::size_t i = 0; i < 16; ++i) b[data + 2 + i] = static_cast<char>(0xff);
             store(p, b);
         },
         false, "b.txt"},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        const stdfs::path zip = tmp.path() / "bad.zip";
        // The failure is expected at the second of three entries: the first is written and records
        // 33, and the third is never reached.
        make_zip(zip, {{"a.txt", "fine"}, {"b.txt", text, ZIP_CM_DEFLATE, 0, c.encrypt}, {"c.txt", "never"}});
        if (c.damage) c.damage(zip);
        auto out = extract(zip, tmp.path() / "d");
        ASSERT_FALSE(out.result) << c.what;
        EXPECT_NE(out.result.error().detail.find(c.expected), std::string::npos)
            << c.what << ": " << out.result.error().detail;
        EXPECT_EQ(out.records, (std::vector<float>{33.0f})) << c.what;
        EXPECT_EQ(read_text(tmp.path() / "d/a.txt"), "fine") << c.what;
        EXPECT_FALSE(stdfs::exists(tmp.path() / "d/c.txt")) << c.what;
    }
}

// A directory that lies about what an entry unpacks to: the disk was checked against the declared
// sizes, so nothing beyond them may be written, and the lie fails the extraction.
TEST(ExtractArchive, EntriesThatLieAboutTheirSizeFailWithinTheirDeclaredSize) {
    // Highly compressible text makes the compressed size far smaller than either false declared
    // size.
    const std::string text(100000, 'z'); // deflates to a few hundred bytes
    struct Case {
        const char* what;
        std::uint32_t declared;
    };
    for (const Case& c :
         {Case{"unpacks to more than declared (a bomb)", 10}, Case{"unpacks to less", 200000}}) {
        TempDir tmp;
        const stdfs::path zip = tmp.path() / "lying.zip";
        make_zip(zip, {{"a.txt", "fine"}, {"b.txt", text}});
        // Offsets 24 and 22 are the uncompressed size field in the central and local headers.
        patch_field(zip, "b.txt", 24, 22, c.declared, 4);
        auto size = velmora::appcore::unpacked_size(zip.string());
        ASSERT_TRUE(size) << c.what;
        // unpacked_size sums the declared sizes: 4 bytes of "fine" plus the falsified value, for
        // example 4 + 10 = 14.
        EXPECT_EQ(*size, 4u + c.declared) << c.what;
        auto out = extract(zip, tmp.path() / "d");
        ASSERT_FALSE(out.result) << c.what;
        EXPECT_NE(out.result.error().detail.find("b.txt"), std::string::npos) << out.result.error().detail;
        std::error_code ec;
        // file_size with an error code returns the largest uintmax_t value when the file is
        // missing, so this check also needs b.txt to exist, cut short at no more than its declared
        // size.
        EXPECT_LE(stdfs::file_size(tmp.path() / "d/b.txt", ec), c.declared) << c.what;
    }
}

TEST(ExtractArchive, StoredDeflatedAndBzip2EntriesRoundTrip) {
    TempDir tmp;
    std::string noise(300000, '\0');
    std::mt19937 rng(7);
    // Each character takes the low byte of a generator seeded with 7, so the same data is produced
    // on every run and barely compresses.
    for (auto& ch : noise) ch = static_cast<char>(rng());
    const std::string prose(400000, 'z');
    // Each of the three methods has its own entry; the bzip2 entry mixes the compressible run with
    // the noise.
    make_zip(tmp.path() / "m.zip", {{"s.bin", noise, ZIP_CM_STORE},
                                    {"d.txt", prose, ZIP_CM_DEFLATE},
                                    {"b.txt", prose + noise, ZIP_CM_BZIP2}});
    auto out = extract(tmp.path() / "m.zip", tmp.path() / "d");
    ASSERT_TRUE(out.result) << out.result.error().detail;
    EXPECT_EQ(read_text(tmp.path() / "d/s.bin"), noise);
    EXPECT_EQ(read_text(tmp.path() / "d/d.txt"), prose);
    EXPECT_EQ(read_text(tmp.path() / "d/b.txt"), prose + noise);
}

// Zip tools of a Russian Windows store names in code page 866 without the UTF-8 flag; tools on
// Linux and macOS store UTF-8 without it. libzip alone reads both as code page 437.
TEST(ExtractArchive, UnflaggedNamesAreUtf8OrCodePage866) {
    TempDir tmp;
    // Written with the CP437 flag, libzip stores these bytes as they are, without the UTF-8 flag.
    const std::string cp866 = "\x8c\xae\xa4\xeb/\x82\xa5\xab\xac\xae\xe0\xa0.esp"; // "Моды/Велмора.esp"
    make_zip(tmp.path() / "n.zip", {{cp866, "cp866", ZIP_CM_DEFLATE, ZIP_FL_ENC_CP437},
                                    {"Моды/файл.esp", "flagged", ZIP_CM_DEFLATE, ZIP_FL_ENC_UTF_8},
                                    {"Текстуры/ж.dds", "unflagged utf8", ZIP_CM_DEFLATE, ZIP_FL_ENC_UTF_8},
                                    {"plain.txt", "ascii", ZIP_CM_DEFLATE, ZIP_FL_ENC_CP437}});
    // libzip flags every UTF-8 name it writes: this one loses its flag (general purpose bit 11).
    const std::string written = load(tmp.path() / "n.zip");
    const auto [central, local] = headers_of(written, "Текстуры/ж.dds");
    // Clearing bit 0x800 removes the UTF-8 flag while keeping the other flags: a value of 0x0800
    // becomes 0.
    patch_field(tmp.path() / "n.zip", "Текстуры/ж.dds", 8, 6, le(written, central + 8, 2) & ~0x800u, 2);
    // written is read before the patch, so this checks that both headers held the same flags and
    // that one value was right for both.
    ASSERT_EQ(le(written, central + 8, 2), le(written, local + 6, 2));
    const std::string bytes = load(tmp.path() / "n.zip");
    const std::pair<std::string, bool> flags[] = {
        {cp866, false}, {"Моды/файл.esp", true}, {"Текстуры/ж.dds", false}, {"plain.txt", false}};
    // Checks every name's flags in the patched file, so the test does not depend on how the writer
    // chose flags.
    for (const auto& [name, flagged] : flags)
        ASSERT_EQ((le(bytes, headers_of(bytes, name).first + 8, 2) & 0x800) != 0, flagged) << name;

    auto out = extract(tmp.path() / "n.zip", tmp.path() / "d");
    ASSERT_TRUE(out.result) << out.result.error().detail;
    EXPECT_EQ(velmora::test::list_tree(tmp.path() / "d"),
              (std::set<std::string>{"Моды/", "Моды/Велмора.esp", "Моды/файл.esp", "Текстуры/",
                                     "Текстуры/ж.dds", "plain.txt"}));
    EXPECT_EQ(read_text(tmp.path() / "d/Моды/Велмора.esp"), "cp866");
    EXPECT_EQ(read_text(tmp.path() / "d/Текстуры/ж.dds"), "unflagged utf8");
}

// A name Windows cannot create is skipped alone, as a name climbing out is: the rest of the archive
// still lands and the call succeeds, on every system.
TEST(ExtractArchive, NamesWindowsCannotCreateAreSkippedOneByOne) {
    TempDir tmp;
    make_zip(tmp.path() / "w.zip", {{"Velmora/ok.esp", "1"},
                                    {"Velmora/what?.esp", "x"},
                                    {"Velmora/con.esp", "x"},
                                    {"Velmora/LPT1/x.dds", "x"},
                                    {"Velmora/tab\t.esp", "x"},
                                    {"Velmora/dots./x.dds", "x"},
                                    {"Velmora/a<b>.esp", "x"},
                                    {"Velmora/Textures/ok.dds", "2"}});
    auto out = extract(tmp.path() / "w.zip", tmp.path() / "d");
    ASSERT_TRUE(out.result) << out.result.error().detail;
    EXPECT_EQ(velmora::test::list_tree(tmp.path() / "d"),
              (std::set<std::string>{"Velmora/", "Velmora/ok.esp", "Velmora/Textures/",
                                     "Velmora/Textures/ok.dds"}));
    // 8 entries with 6 skipped: the first records floor(100 / 8) = 12 and the last 100.
    EXPECT_EQ(out.records, (std::vector<float>{12.0f, 100.0f}));
}

TEST(ExtractArchive, Zip64WithMoreThan65535Entries) {
    TempDir tmp;
    std::vector<Entry> entries;
    entries.push_back({"first.txt", "a", ZIP_CM_STORE});
    // Names climbing out are skipped without writing, so the 65,536 fillers cost little but still
    // push the entry count past the 16-bit field.
    for (int i = 0; i < 65536; ++i) entries.push_back({"../skip" + std::to_string(i), "", ZIP_CM_STORE});
    entries.push_back({"last.txt", "z", ZIP_CM_STORE});
    make_zip(tmp.path() / "big.zip", entries);
    // The ZIP64 end record signature shows that the entry count did not fit the ordinary end
    // record.
    ASSERT_NE(load(tmp.path() / "big.zip").find(std::string("PK\x06\x06", 4)), std::string::npos)
        << "the writer made no ZIP64 directory";
    auto out = extract(tmp.path() / "big.zip", tmp.path() / "d");
    ASSERT_TRUE(out.result) << out.result.error().detail;
    // 65,538 entries: entry 1 gives floor(100 / 65538) = 0, the last one 100.
    EXPECT_EQ(out.records, (std::vector<float>{0.0f, 100.0f}));
    EXPECT_EQ(velmora::test::list_tree(tmp.path() / "d"), (std::set<std::string>{"first.txt", "last.txt"}));
}

TEST(ExtractArchive, EmptyMissingAndForeignArchives) {
    TempDir tmp;
    // The 22-byte end record alone, with every count and offset zero, is an archive with no
    // entries.
    store(tmp.path() / "empty.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    auto empty = extract(tmp.path() / "empty.zip", tmp.path() / "d");
    EXPECT_TRUE(empty.result);
    EXPECT_TRUE(empty.records.empty());

    auto missing = extract(tmp.path() / "missing.zip", tmp.path() / "d");
    ASSERT_FALSE(missing.result);
    // A missing archive fails, and its path appears in the message.
    EXPECT_NE(missing.result.error().detail.find("missing.zip"), std::string::npos);

    write_text(tmp.path() / "page.zip", "<html>404</html>");
    // A file that is not a zip fails the call.
    EXPECT_FALSE(extract(tmp.path() / "page.zip", tmp.path() / "d").result);
}

TEST(ExtractArchive, CancelledBeforeTheFirstEntryWritesNothing) {
    TempDir tmp;
    make_zip(tmp.path() / "a.zip", {{"a.txt", "1"}, {"b.txt", "2"}});
    velmora::CancelToken cancel;
    // The token is already cancelled, so the call must stop before any entry is written or
    // recorded.
    cancel.cancel();
    auto out = extract(tmp.path() / "a.zip", tmp.path() / "d", false, cancel);
    EXPECT_FALSE(out.result);
    EXPECT_TRUE(out.records.empty());
    EXPECT_FALSE(stdfs::exists(tmp.path() / "d/a.txt"));
}

// A cancel while entries are being written (the player's "Отменить" during unpacking): the entries
// under way are finished, none is left half-written, and the call says it was cancelled.
TEST(ExtractArchive, CancelledWhileWritingLeavesOnlyWholeFiles) {
    TempDir tmp;
    std::vector<Entry> entries;
    for (int i = 0; i < 64; ++i)
        entries.push_back(
            {"f" + std::to_string(i) + ".bin", std::string(128 << 10, static_cast<char>('a' + i % 26))});
    make_zip(tmp.path() / "a.zip", entries);
    auto [tx, rx] = make_channel<Progress>();
    velmora::CancelToken cancel;
    // The cancel comes with the first finished entry, from the extracting thread itself, so it
    // always lands while other entries are under way or still to come.
    rx.set_wake([cancel] { cancel.cancel(); });
    auto result = extract_archive((tmp.path() / "a.zip").string(), (tmp.path() / "d").string(), std::move(tx),
                                  false, cancel);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, velmora::ErrorKind::Cancelled);
    std::size_t written = 0;
    // Every file present must be whole; any number from one up to all but one is accepted, since
    // how many were under way depends on the extractor.
    for (const auto& e : entries) {
        const auto path = tmp.path() / "d" / e.name;
        if (!stdfs::exists(path)) continue;
        ++written;
        EXPECT_EQ(read_text(path), e.data) << e.name;
    }
    EXPECT_GE(written, 1u);
    EXPECT_LT(written, entries.size());
}

// Large enough to be extracted by several readers at once: records and contents must be exactly
// those of a one-by-one extraction, and a damaged entry in the middle still ends the call.
TEST(ExtractArchive, ManyLargeEntriesKeepOrderAndStopAtTheFirstError) {
    TempDir tmp;
    std::mt19937 rng(11);
    std::vector<Entry> entries;
    for (int i = 0; i < 24; ++i) {
        // Each of the 24 entries is 400,000 bytes: odd ones are random and stored, even ones are
        // patterned and deflated.
        std::string data(400000, '\0');
        if (i % 2) {
            for (std::size_t k = 0; k + 4 <= data.size(); k += 4) {
                const std::uint32_t r = rng();
                std::memcpy(&data[k], &r, 4);
            }
        } else {
            for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<char>('a' + (k * k + i) % 7);
        }
        entries.push_back({"f/" + std::to_string(i) + ".bin", data, i % 2 ? ZIP_CM_STORE : ZIP_CM_DEFLATE});
    }
    make_zip(tmp.path() / "l.zip", entries);
    std::vector<float> all;
    // The expected records for 24 entries: floor(i * 100 / 24), for example 4, 8, 12, and 100 for
    // the last.
    for (int i = 1; i <= 24; ++i) all.push_back(std::floor(static_cast<float>(i * 100) / 24.0f));

    auto out = extract(tmp.path() / "l.zip", tmp.path() / "d");
    ASSERT_TRUE(out.result) << out.result.error().detail;
    EXPECT_EQ(out.records, all);
    for (const auto& e : entries) EXPECT_EQ(read_text(tmp.path() / "d" / e.name), e.data) << e.name;

    // Breaks the CRC of the 14th entry, f/13.bin, so only the 13 entries before it may send
    // records.
    patch_field(tmp.path() / "l.zip", "f/13.bin", 16, 14, 0x12345678, 4);
    // A fresh destination, so the first run's files cannot mask what this run writes.
    auto bad = extract(tmp.path() / "l.zip", tmp.path() / "d2");
    ASSERT_FALSE(bad.result);
    EXPECT_NE(bad.result.error().detail.find("f/13.bin: Invalid checksum"), std::string::npos)
        << bad.result.error().detail;
    EXPECT_EQ(bad.records, std::vector<float>(all.begin(), all.begin() + 13));
}

TEST(ExtractArchive, SameTargetTwiceLaterEntryWins) {
    TempDir tmp;
    std::vector<Entry> entries;
    // 3,000,000 bytes per entry, with four fillers between the two writers of dup/x.txt, so they
    // are far apart in the archive.
    std::string big(3000000, 'b');
    entries.push_back({"dup/x.txt", big + "1"});
    for (int i = 0; i < 4; ++i) entries.push_back({"fill" + std::to_string(i), big});
    entries.push_back({"dup\\x.txt", "second"}); // the same file once "\" separates
    make_zip(tmp.path() / "dup.zip", entries);
    auto out = extract(tmp.path() / "dup.zip", tmp.path() / "d");
    ASSERT_TRUE(out.result) << out.result.error().detail;
    // The backslash name resolves to the same target as the first entry, and the content of the
    // later entry must be what remains.
    EXPECT_EQ(read_text(tmp.path() / "d/dup/x.txt"), "second");
}

} // namespace
