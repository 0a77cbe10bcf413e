#include "network/signature.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include "support/minisign.hpp"
#include "support/test_support.hpp"
#include "utils/text.hpp"

namespace network = velmora::network;
namespace test = velmora::test;
namespace fs = std::filesystem;

namespace {

class SignatureTest : public ::testing::Test {
protected:
    test::TempDir dir_;
    test::MinisignKey key_;
    test::MinisignKey other_key_;
    fs::path file_;
    fs::path other_file_;

    void SetUp() override {
        key_ = test::make_minisign_key(dir_.path(), "deploy");
        other_key_ = test::make_minisign_key(dir_.path(), "other");
        ASSERT_FALSE(key_.public_line.empty()) << "minisign is not installed";
        file_ = dir_.path() / "patch.zip";
        other_file_ = dir_.path() / "other.zip";
        test::write_text(file_, std::string(300000, 'p') + "the real patch");
        test::write_text(other_file_, "another patch");
    }

    network::PublicKey key(const test::MinisignKey& k) {
        auto parsed = network::parse_public_key(k.public_line);
        EXPECT_TRUE(parsed) << k.public_line;
        return parsed.value_or(network::PublicKey{});
    }
    std::string sign(const test::MinisignKey& k, const fs::path& file, bool legacy = false,
                     std::string_view comment = "timestamp:1\tfile:patch.zip\thashed") {
        auto sig = dir_.path() / "made.minisig";
        EXPECT_TRUE(test::minisign_sign(k, file, comment, legacy, sig));
        return test::read_text(sig);
    }
};

TEST_F(SignatureTest, TheToolsDefaultFormVerifies) {
    const auto comment = network::verify_minisign(file_.string(), sign(key_, file_), key(key_));
    ASSERT_TRUE(comment) << comment.error().detail;
    EXPECT_EQ(*comment, "timestamp:1\tfile:patch.zip\thashed");
}

// A prehashed signature signs the file's 64-byte BLAKE2b hash. Relabelled as the legacy form it
// would vouch for a file whose bytes are that hash: a file never signed.
TEST_F(SignatureTest, LegacyFormIsRefusedEvenForAGenuineSignature) {
    const std::string prehashed = sign(key_, file_);
    const auto start = prehashed.find('\n') + 1;
    auto bytes = velmora::utils::text::decode_base64_strict(
                     prehashed.substr(start, prehashed.find('\n', start) - start))
                     .value_or("");
    ASSERT_EQ(bytes.substr(0, 2), "ED");
    bytes[1] = 'd';
    std::string encoded(sodium_base64_ENCODED_LEN(74, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    encoded.resize(encoded.find('\0'));
    const std::string relabelled =
        prehashed.substr(0, start) + encoded + prehashed.substr(prehashed.find('\n', start));

    std::string hash(crypto_generichash_BYTES_MAX, '\0');
    const std::string content = test::read_text(file_);
    crypto_generichash(reinterpret_cast<unsigned char*>(hash.data()), hash.size(),
                       reinterpret_cast<const unsigned char*>(content.data()), content.size(), nullptr, 0);
    const auto hash_file = dir_.path() / "manifest.json";
    test::write_text(hash_file, hash);

    for (const auto& [file, minisig] :
         {std::pair{hash_file, relabelled}, std::pair{file_, sign(key_, file_, /*legacy=*/true)}}) {
        auto r = network::verify_minisign(file.string(), minisig, key(key_));
        ASSERT_FALSE(r) << file;
        EXPECT_NE(r.error().detail.find("legacy signature"), std::string::npos) << r.error().detail;
    }
}

TEST_F(SignatureTest, EveryForgeryIsRefusedWithItsReason) {
    const std::string good = sign(key_, file_);
    auto replace_line = [](std::string text, int index, const std::string& line) {
        std::size_t start = 0;
        for (int i = 0; i < index; ++i) start = text.find('\n', start) + 1;
        return text.replace(start, text.find('\n', start) - start, line);
    };
    // Another key's signature relabelled with the deployment's key id: only the Ed25519 check stops it.
    std::string relabelled = sign(other_key_, file_);
    {
        auto start = relabelled.find('\n') + 1;
        auto line = relabelled.substr(start, relabelled.find('\n', start) - start);
        auto bytes = velmora::utils::text::decode_base64_strict(line).value_or("");
        ASSERT_EQ(bytes.size(), 74u);
        auto own_id = key(key_).key_id;
        std::copy(own_id.begin(), own_id.end(), bytes.begin() + 2);
        std::string encoded(sodium_base64_ENCODED_LEN(74, sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(encoded.data(), encoded.size(),
                          reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                          sodium_base64_VARIANT_ORIGINAL);
        encoded.resize(encoded.find('\0'));
        relabelled = replace_line(relabelled, 1, encoded);
    }
    struct Case {
        const char* what;
        std::string file;
        std::string minisig;
        std::string reason;
    };
    test::write_text(dir_.path() / "tampered.zip", test::read_text(file_) + "!");
    const Case cases[] = {
        {"tampered file", (dir_.path() / "tampered.zip").string(), good, "does not match the file"},
        {"wrong key", file_.string(), sign(other_key_, file_), "signed with key"},
        // Caught by the global signature, before the file is read.
        {"another key under the deployment's key id", file_.string(), relabelled,
         "trusted comment signature does not match"},
        {"signature of another file", file_.string(), sign(key_, other_file_), "does not match the file"},
        {"altered trusted comment", file_.string(),
         replace_line(good, 2, "trusted comment: timestamp:1\tfile:patch.zip\thashed\tversion:9.9.9"),
         "trusted comment signature"},
        // A comment the key did sign, but without the mark of a prehashed signature.
        {"comment without \"hashed\"", file_.string(),
         sign(key_, file_, false, "timestamp:1\tfile:patch.zip"), "does not say \"hashed\""},
        {"\"hashed\" only as a value", file_.string(), sign(key_, file_, false, "timestamp:1\tfile:hashed"),
         "does not say \"hashed\""},
        {"not a signature file", file_.string(), "<html>404</html>", "not a minisign signature"},
        {"empty", file_.string(), "", "not a minisign signature"},
    };
    for (const auto& c : cases) {
        auto r = network::verify_minisign(c.file, c.minisig, key(key_));
        ASSERT_FALSE(r) << c.what;
        EXPECT_NE(r.error().detail.find(c.reason), std::string::npos) << c.what << ": " << r.error().detail;
    }
}

// The comment is what the key vouches for beyond the bytes: the tool's own comment is read as is.
TEST_F(SignatureTest, TrustedCommentOfTheToolIsReturnedAndRead) {
    const auto comment = network::verify_minisign(
        file_.string(), sign(key_, file_, false, "timestamp:1700000000\tfile:patch.zip\thashed"), key(key_));
    ASSERT_TRUE(comment);
    const auto facts = network::read_trusted_comment(*comment);
    EXPECT_EQ(facts.file, "patch.zip");
    EXPECT_EQ(facts.timestamp, 1700000000u);
    EXPECT_FALSE(facts.version);
    EXPECT_TRUE(facts.hashed);
    EXPECT_FALSE(network::read_trusted_comment("timestamp:1\tfile:hashed").hashed);
    EXPECT_FALSE(network::read_trusted_comment("timestamp:1\tfile:x\thashedx").hashed);
}

// Everything but the file's bytes is checked from the signature alone, so it is checked before the
// download; the bytes then need only the signature already read.
TEST_F(SignatureTest, VouchedBeforeTheFileThenTheFileAlone) {
    const auto keys = std::vector{key(key_)};
    auto vouched = network::vouch_minisign(sign(key_, file_), keys);
    ASSERT_TRUE(vouched) << vouched.error().detail;
    EXPECT_EQ(vouched->trusted_comment, "timestamp:1\tfile:patch.zip\thashed");
    EXPECT_TRUE(network::verify_signed_file(*vouched, file_.string()));
    auto other = network::verify_signed_file(*vouched, other_file_.string());
    ASSERT_FALSE(other);
    EXPECT_NE(other.error().detail.find("does not match the file"), std::string::npos);
}

// While a deployment rotates its key, a build trusts the current and the next: a signature by either
// verifies, and one by a key the build does not hold is refused by its id.
TEST_F(SignatureTest, EitherOfTwoKeysVerifies) {
    const auto sig_a = sign(key_, file_);
    const auto sig_b = sign(other_key_, file_);
    for (const auto& text : {key_.public_line + "," + other_key_.public_line,
                             " " + other_key_.public_line + "\n" + key_.public_line + " ",
                             key_.public_line + ", " + other_key_.public_line}) {
        auto keys = network::parse_public_keys(text);
        ASSERT_TRUE(keys) << text << ": " << keys.error().detail;
        ASSERT_EQ(keys->size(), 2u);
        for (const auto& sig : {sig_a, sig_b}) {
            auto vouched = network::vouch_minisign(sig, *keys);
            ASSERT_TRUE(vouched) << vouched.error().detail;
            EXPECT_TRUE(network::verify_signed_file(*vouched, file_.string()));
        }
    }
    auto only_b = network::parse_public_keys(other_key_.public_line);
    ASSERT_TRUE(only_b);
    auto refused = network::vouch_minisign(sig_a, *only_b);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().detail.find("signed with key"), std::string::npos) << refused.error().detail;

    for (const auto& bad : {std::string(), std::string(" , "), key_.public_line + ",not a key",
                            key_.public_line + "," + other_key_.public_line + "," + key_.public_line})
        EXPECT_FALSE(network::parse_public_keys(bad)) << bad;
}

TEST(SignedFacts, BoundToNameTimeAndVersion) {
    using network::SignatureRule;
    const auto launcher =
        network::read_trusted_comment("timestamp:1700000000\tfile:Velmora Launcher x32.exe\tversion:1.1.7");
    const auto patch = network::read_trusted_comment("timestamp:1700000000\tfile:base.zip\thashed");
    struct Case {
        network::SignedFacts facts;
        SignatureRule rule;
        const char* refused; // nullptr: accepted
    };
    const Case cases[] = {
        {patch, {"base.zip", 1700000000, std::nullopt}, nullptr},
        {patch, {"base.zip", 0, std::nullopt}, nullptr},
        {patch, {"demo-1.zip", 0, std::nullopt}, "not for \"demo-1.zip\""},
        {patch, {"base.zip", 1700000001, std::nullopt}, "before the newest installed patch"},
        {network::read_trusted_comment("file:base.zip"), {"base.zip", 0, std::nullopt}, "carries no time"},
        {network::read_trusted_comment("timestamp:x1\tfile:base.zip"),
         {"base.zip", 0, std::nullopt},
         "carries no time"},
        {network::read_trusted_comment("test"), {"base.zip", std::nullopt, std::nullopt}, "signed for \"\""},
        {launcher, {"Velmora Launcher x32.exe", std::nullopt, "1.1.7"}, nullptr},
        {launcher, {"Velmora Launcher x32.exe", std::nullopt, "01.1.7"}, nullptr},
        {launcher, {"Velmora Launcher x32.exe", std::nullopt, "1.1.8"}, "signed as version \"1.1.7\""},
        {launcher, {"Velmora Launcher x64.exe", std::nullopt, "1.1.7"}, "not for"},
        {patch, {"base.zip", std::nullopt, "1.1.7"}, "signed as version \"\""},
    };
    for (const auto& c : cases) {
        auto r = network::check_signed_facts(c.facts, c.rule);
        if (!c.refused) {
            EXPECT_TRUE(r) << c.rule.file_name << ": " << r.error().detail;
            continue;
        }
        ASSERT_FALSE(r) << c.refused;
        EXPECT_NE(r.error().detail.find(c.refused), std::string::npos) << r.error().detail;
    }
}

TEST(PublicKey, OnlyTheMinisignLineIsAccepted) {
    EXPECT_TRUE(network::parse_public_key("RWQI8rROQ1JemHZgFwgSsq7PJ+uWTh2Nkm34tkoLRU2g52o7aOg1xDYS"));
    EXPECT_TRUE(network::parse_public_key("  RWQI8rROQ1JemHZgFwgSsq7PJ+uWTh2Nkm34tkoLRU2g52o7aOg1xDYS\n"));
    for (const char* bad :
         {"", "RWQI8rROQ1Jem", "not base64 at all!",
          // a secret key line is not a public key
          "RWQAAEIyAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAACPK0TkNSXpiL"})
        EXPECT_FALSE(network::parse_public_key(bad)) << bad;
}

} // namespace
