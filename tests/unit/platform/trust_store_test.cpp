#include "platform/trust_store.hpp"

#include <array>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

using namespace velmora;
namespace fs = std::filesystem;

namespace {

// Only a file that holds something is a bundle: a folder, an empty file, a dangling link or a
// missing path in an earlier place must not hide the distribution's real one further down.
TEST(TrustStore, TheFirstNonEmptyFileAmongThePlacesIsTheBundle) {
    test::TempDir dir;
    fs::create_directories(dir.path() / "folder");
    test::write_text(dir.path() / "empty.crt", "");
    test::write_text(dir.path() / "real.pem", "-----BEGIN CERTIFICATE-----\n");
    test::write_text(dir.path() / "later.pem", "-----BEGIN CERTIFICATE-----\n");
    fs::create_symlink(dir.path() / "gone.pem", dir.path() / "dangling.crt");
    fs::create_symlink(dir.path() / "real.pem", dir.path() / "link.crt");

    const std::string missing = dir.str("missing.crt"), folder = dir.str("folder"),
                      empty = dir.str("empty.crt"), dangling = dir.str("dangling.crt"),
                      real = dir.str("real.pem"), later = dir.str("later.pem"), link = dir.str("link.crt");
    const std::array<std::string_view, 6> places = {missing, folder, empty, dangling, real, later};
    EXPECT_EQ(platform::first_ca_bundle(places), real);
    const std::array<std::string_view, 2> linked = {missing, link};
    EXPECT_EQ(platform::first_ca_bundle(linked), link);
    const std::array<std::string_view, 3> none = {missing, folder, empty};
    EXPECT_EQ(platform::first_ca_bundle(none), std::nullopt);
}

} // namespace
