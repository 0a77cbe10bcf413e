#pragma once
// Decoding of PNG and JPEG pictures that come from the network (catalogue previews) into RGBA. The
// bytes are untrusted: the decoders are libpng and libjpeg-turbo, and the size is checked from the
// header before any pixel memory is allocated.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "utils/result.hpp"

namespace velmora::appcore {

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba; // width * height * 4 bytes, rows top to bottom, not premultiplied
};

// A picture from the network costs width * height * 4 bytes once decoded, whatever its file size
// (a 65 KB PNG can announce 4096 x 4096 = 64 MiB): the defaults keep one picture at 16 MiB.
struct ImageLimits {
    std::size_t max_bytes = 8u << 20; // encoded size
    std::uint32_t max_width = 2048;
    std::uint32_t max_height = 2048;
};

enum class ImageFormat { Png, Jpeg, Unknown };

// The format told by the file's signature (the content type of an answer is not trusted).
ImageFormat sniff_image_format(std::string_view bytes);

// PNG or JPEG to 8-bit RGBA. Refused: bodies over max_bytes, pictures larger than the limits (told
// by the header), unknown formats, and any damage the decoder reports, a truncated file included.
Result<Image> decode_image(std::string_view bytes, const ImageLimits& limits = {});

// The picture made smaller, aspect kept, to fit into max_width x max_height (each output pixel the
// average of the source pixels it covers, weighted by alpha); a picture that fits is returned as it is.
Image shrink_to_fit(Image image, std::uint32_t max_width, std::uint32_t max_height);

} // namespace velmora::appcore
