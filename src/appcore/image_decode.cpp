/*
 * Decodes untrusted PNG or JPEG bytes into 8-bit RGBA and can shrink the result by area averaging.
 * decode_image checks the encoded size and picks a decoder from the leading signature bytes. Each
 * decoder reads the header first, runs check_size, and only then allocates width * height * 4
 * bytes and decodes into them. shrink_to_fit works on any Image on its own.
 */
#include "appcore/image_decode.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <png.h>
#include <turbojpeg.h>

namespace velmora::appcore {

namespace {

// The standard eight-byte PNG file signature that sniff_image_format compares against.
constexpr unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Zero sides are refused before the limits are checked, and each side is compared with its own
// limit.
Result<> check_size(std::uint32_t width, std::uint32_t height, const ImageLimits& limits) {
    if (width == 0 || height == 0) return fail("the picture has no pixels");
    if (width > limits.max_width || height > limits.max_height)
        return fail("the picture is " + std::to_string(width) + "x" + std::to_string(height) +
                    ", larger than the allowed " + std::to_string(limits.max_width) + "x" +
                    std::to_string(limits.max_height));
    return {};
}

// libpng's simplified reader: it keeps its longjmp error handling inside the library, so no C++
// frame is ever jumped over.
Result<Image> decode_png(std::string_view bytes, const ImageLimits& limits) {
    // The struct is zeroed and given its version, as the simplified API requires; Release frees it
    // on every return path, failures included.
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    struct Release {
        png_image* p;
        ~Release() { png_image_free(p); }
    } release{&png};

    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
        return fail(std::string("PNG: ") + png.message);
    if (auto ok = check_size(png.width, png.height, limits); !ok) return std::unexpected(ok.error());
    // Set after the header read, this asks libpng to convert any colour type and bit depth to
    // 8-bit RGBA while finishing the read.
    png.format = PNG_FORMAT_RGBA;
    Image image;
    image.width = png.width;
    image.height = png.height;
    image.rgba.resize(static_cast<std::size_t>(png.width) * png.height * 4);
    // A row stride of 0 means tightly packed rows of width * 4 bytes, which matches the buffer
    // sized above.
    if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr))
        return fail(std::string("PNG: ") + png.message);
    return image;
}

Result<Image> decode_jpeg(std::string_view bytes, const ImageLimits& limits) {
    std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
    if (!handle) return fail("JPEG: the decoder cannot start");
    auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto size = static_cast<unsigned long>(bytes.size());
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle.get(), data, size, &width, &height, &subsampling, &colorspace) != 0)
        return fail(std::string("JPEG: ") + tjGetErrorStr2(handle.get()));
    // Checked while the sides are still signed, because casting a negative side to uint32 would
    // wrap it to a huge value.
    if (width <= 0 || height <= 0) return fail("the picture has no pixels");
    const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
    if (auto ok = check_size(w, h, limits); !ok) return std::unexpected(ok.error());
    Image image;
    image.width = w;
    image.height = h;
    image.rgba.resize(static_cast<std::size_t>(w) * h * 4);
    // A warning (a truncated or damaged stream) is a failure too: the page shows its placeholder
    // rather than a half-grey picture. Progressive files with an absurd number of scans are refused.
    const int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
    // A pitch of 0 lets TurboJPEG use width * 4 for each RGBA row; the width and height passed are
    // the header's own, so no scaling is applied.
    if (tjDecompress2(handle.get(), data, size, image.rgba.data(), width, 0, height, TJPF_RGBA, flags) != 0)
        return fail(std::string("JPEG: ") + tjGetErrorStr2(handle.get()));
    return image;
}

} // namespace

ImageFormat sniff_image_format(std::string_view bytes) {
    if (bytes.size() >= sizeof PNG_SIGNATURE &&
        std::memcmp(bytes.data(), PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0)
        return ImageFormat::Png;
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF)
        return ImageFormat::Jpeg;
    return ImageFormat::Unknown;
}

Result<Image> decode_image(std::string_view bytes, const ImageLimits& limits) {
    // The encoded size is refused before sniffing, so an oversized body never reaches a decoder.
    if (bytes.size() > limits.max_bytes)
        return fail("the picture is " + std::to_string(bytes.size()) + " bytes, more than the allowed " +
                    std::to_string(limits.max_bytes));
    switch (sniff_image_format(bytes)) {
    case ImageFormat::Png:
        return decode_png(bytes, limits);
    case ImageFormat::Jpeg:
        return decode_jpeg(bytes, limits);
    case ImageFormat::Unknown:
        break;
    }
    return fail("not a PNG or JPEG picture");
}

Image shrink_to_fit(Image image, std::uint32_t max_width, std::uint32_t max_height) {
    const std::uint32_t w = image.width, h = image.height;
    // Nothing is done when the picture already fits, or when any side or bound is zero, which
    // would otherwise divide by zero below.
    if ((w <= max_width && h <= max_height) || max_width == 0 || max_height == 0 || w == 0 || h == 0)
        return image;
    // One scale for both axes keeps the aspect: 1000x500 into 200x200 gives a scale of 0.2 and an
    // output of 200x100.
    const double scale = std::min(static_cast<double>(max_width) / w, static_cast<double>(max_height) / h);
    const auto side = [&](std::uint32_t from, std::uint32_t limit) {
        // Rounded sides are clamped to at least 1 and at most the bound, so a 4000x1 strip fitted
        // into 100x100 still yields 100x1.
        return std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::lround(from * scale)), 1, limit);
    };
    const std::uint32_t ow = side(w, max_width), oh = side(h, max_height);
    // Source columns and rows [edge[i], edge[i + 1]) make output pixel i; none is empty.
    const auto edges = [](std::uint32_t from, std::uint32_t to) {
        std::vector<std::uint32_t> edge(to + 1);
        for (std::uint32_t i = 0; i <= to; ++i)
            edge[i] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(i) * from / to);
        return edge;
    };
    const auto xs = edges(w, ow), ys = edges(h, oh);
    Image out;
    out.width = ow;
    out.height = oh;
    out.rgba.resize(static_cast<std::size_t>(ow) * oh * 4);
    for (std::uint32_t oy = 0; oy < oh; ++oy) {
        for (std::uint32_t ox = 0; ox < ow; ++ox) {
            // Colours weighted by alpha, so a transparent pixel's colour does not bleed into its neighbours.
            std::uint64_t r = 0, g = 0, b = 0, a = 0, n = 0;
            for (std::uint32_t y = ys[oy]; y < ys[oy + 1]; ++y) {
                const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * w + xs[ox]) * 4];
                for (std::uint32_t x = xs[ox]; x < xs[ox + 1]; ++x, p += 4) {
                    r += std::uint64_t{p[0]} * p[3];
                    g += std::uint64_t{p[1]} * p[3];
                    b += std::uint64_t{p[2]} * p[3];
                    a += p[3];
                    ++n;
                }
            }
            std::uint8_t* q = &out.rgba[(static_cast<std::size_t>(oy) * ow + ox) * 4];
            if (a > 0) {
                // Dividing by the total alpha after adding a/2 rounds to nearest; a fully
                // transparent block keeps colour 0 from the zero-filled buffer.
                q[0] = static_cast<std::uint8_t>((r + a / 2) / a);
                q[1] = static_cast<std::uint8_t>((g + a / 2) / a);
                q[2] = static_cast<std::uint8_t>((b + a / 2) / a);
            }
            // Alpha is the plain mean over the n covered pixels, rounded to nearest; n is never 0
            // because every span holds at least one pixel.
            q[3] = static_cast<std::uint8_t>((a + n / 2) / n);
        }
    }
    return out;
}

} // namespace velmora::appcore
