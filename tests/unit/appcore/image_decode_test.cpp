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
    over_limit.resize((8u << 20) + 1, '\0');

    const std::pair<std::string, std::string> cases[] = {
        {"truncated PNG", png.substr(0, png.size() / 2)},
        {"corrupt PNG", corrupt_png},
        {"truncated JPEG", jpeg.substr(0, jpeg.size() / 2)},
        {"corrupt JPEG", corrupt_jpeg},
        {"PNG header of 5000x5000", test::png_header_claiming(5000, 5000)},
        {"PNG header of 4097x1", test::png_header_claiming(4097, 1)},
        {"JPEG of 4097x8", test::encode_jpeg(4097, 8, 1, 2, 3)},
        {"body over 8 MiB", over_limit},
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
}

// A picture costs width x height x 4 bytes once decoded, whatever its file: a few hundred bytes can
// announce 64 MiB. Past 2048 on a side it is refused from its header, before any pixel is decoded
// (the detail names the size, where a decoder would have failed on the missing pixel data).
TEST(ImageDecode, PicturesPast2048PixelsAreRefusedFromTheirHeader) {
    const std::pair<std::string, std::string> cases[] = {
        {"65535x65535", test::png_header_claiming(65535, 65535)},
        {"4096x4096", test::png_header_claiming(4096, 4096)},
        {"2049x1", test::encode_png(2049, 1, test::gradient_rgba(2049, 1))},
        {"1x2049", test::encode_png(1, 2049, test::gradient_rgba(1, 2049))},
        {"2049x8", test::encode_jpeg(2049, 8, 1, 2, 3)},
    };
    for (const auto& [size, bytes] : cases) {
        auto image = decode_image(bytes);
        ASSERT_FALSE(image) << size;
        EXPECT_NE(image.error().detail.find(size + ", larger than the allowed 2048x2048"), std::string::npos)
            << image.error().detail;
    }
    // The limit itself is allowed.
    auto edge = decode_image(test::encode_jpeg(2048, 8, 1, 2, 3));
    EXPECT_TRUE(edge) << edge.error().detail;
    auto tall = decode_image(test::encode_png(1, 2048, test::gradient_rgba(1, 2048)));
    EXPECT_TRUE(tall) << tall.error().detail;
}

TEST(ImageDecode, ShrinkingKeepsTheAspectAndAveragesByCoverage) {
    // 4 x 2: a transparent red pixel beside an opaque blue one, then two grey columns.
    Image image{4, 2, {}};
    const std::uint8_t row[16] = {255, 0, 0, 0, 0, 0, 255, 255, 100, 100, 100, 255, 200, 200, 200, 255};
    for (int y = 0; y < 2; ++y) image.rgba.insert(image.rgba.end(), std::begin(row), std::end(row));
    const Image half = shrink_to_fit(image, 2, 2);
    ASSERT_EQ(half.width, 2u);
    ASSERT_EQ(half.height, 1u);
    // The transparent pixel adds no red; its alpha halves the coverage.
    const std::vector<std::uint8_t> want = {0, 0, 255, 128, 150, 150, 150, 255};
    EXPECT_EQ(half.rgba, want);

    Image wide{3000, 1000, std::vector<std::uint8_t>(3000u * 1000u * 4u, 7)};
    const Image fitted = shrink_to_fit(std::move(wide), 1024, 1024);
    EXPECT_EQ(fitted.width, 1024u);
    EXPECT_EQ(fitted.height, 341u);
    EXPECT_EQ(fitted.rgba, std::vector<std::uint8_t>(1024u * 341u * 4u, 7));

    const Image same = shrink_to_fit(image, 4, 2); // fits already
    EXPECT_EQ(same.rgba, image.rgba);
}

} // namespace
