#include "appcore/image_decode.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/test_images.hpp"

using namespace velmora::appcore;
namespace test = velmora::test;

namespace {

TEST(ImageDecode, PngPixelsArriveExactly) {
    const auto pixels = test::gradient_rgba(5, 3);
    const auto png = test::encode_png(5, 3, pixels);
    ASSERT_FALSE(png.empty());
    auto image = decode_image(png);
    ASSERT_TRUE(image) << image.error().detail;
    EXPECT_EQ(image->width, 5u);
    EXPECT_EQ(image->height, 3u);
    EXPECT_EQ(image->rgba, pixels);
}

TEST(ImageDecode, JpegBecomesOpaqueRgba) {
    const auto jpeg = test::encode_jpeg(16, 8, 200, 40, 90);
    ASSERT_FALSE(jpeg.empty());
    EXPECT_EQ(sniff_image_format(jpeg), ImageFormat::Jpeg);
    auto image = decode_image(jpeg);
    ASSERT_TRUE(image) << image.error().detail;
    EXPECT_EQ(image->width, 16u);
    EXPECT_EQ(image->height, 8u);
    ASSERT_EQ(image->rgba.size(), 16u * 8 * 4);
    const int want[4] = {200, 40, 90, 255};
    for (std::size_t i = 0; i < image->rgba.size(); ++i)
        ASSERT_LE(std::abs(image->rgba[i] - want[i % 4]), 3) << "byte " << i;
}

TEST(ImageDecode, DamagedTooLargeAndUnknownPicturesAreRefused) {
    const auto png = test::encode_png(40, 30, test::gradient_rgba(40, 30));
    const auto jpeg = test::encode_jpeg(64, 64, 10, 20, 30, true);
    std::string corrupt_png = png;
    for (std::size_t i = png.size() / 2; i < png.size() / 2 + 16; ++i) corrupt_png[i] ^= 0x5a;
    std::string corrupt_jpeg = jpeg;
    // Garbage in the middle of the coded data (the tables come first and are small).
    for (std::size_t i = jpeg.size() / 2; i < jpeg.size() / 2 + 64; ++i)
        corrupt_jpeg[i] = static_cast<char>(i * 37);
    std::string over_limit = png;
    over_limit.resize((16u << 20) + 1, '\0');

    const std::pair<std::string, std::string> cases[] = {
        {"truncated PNG", png.substr(0, png.size() / 2)},
        {"corrupt PNG", corrupt_png},
        {"truncated JPEG", jpeg.substr(0, jpeg.size() / 2)},
        {"corrupt JPEG", corrupt_jpeg},
        {"PNG header of 5000x5000", test::png_header_claiming(5000, 5000)},
        {"PNG header of 4097x1", test::png_header_claiming(4097, 1)},
        {"JPEG of 4097x8", test::encode_jpeg(4097, 8, 1, 2, 3)},
        {"body over 16 MiB", over_limit},
        {"GIF", "GIF89a\x01\x00\x01\x00"},
        {"empty", ""},
        {"signature only", std::string("\x89PNG\r\n\x1a\n", 8)},
    };
    for (const auto& [name, bytes] : cases) {
        auto image = decode_image(bytes);
        EXPECT_FALSE(image) << name;
    }
    // The size is refused from the header: the detail names it (no pixel memory was asked for).
    auto big = decode_image(test::png_header_claiming(5000, 5000));
    ASSERT_FALSE(big);
    EXPECT_NE(big.error().detail.find("5000x5000"), std::string::npos) << big.error().detail;
    auto body = decode_image(over_limit);
    ASSERT_FALSE(body);
    EXPECT_NE(body.error().detail.find("bytes"), std::string::npos) << body.error().detail;
    // The limit itself is allowed.
    auto edge = decode_image(test::encode_jpeg(4096, 8, 1, 2, 3));
    EXPECT_TRUE(edge) << edge.error().detail;
}

} // namespace
