#include "appcore/image_decode.hpp"

#include <cstring>
#include <memory>
#include <string>

#include <png.h>
#include <turbojpeg.h>

namespace velmora::appcore {

namespace {

constexpr unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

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
    png.format = PNG_FORMAT_RGBA;
    Image image;
    image.width = png.width;
    image.height = png.height;
    image.rgba.resize(static_cast<std::size_t>(png.width) * png.height * 4);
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

} // namespace velmora::appcore
