#pragma once
// Small pictures made by the tests themselves with the encoders of libpng and libjpeg-turbo.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>
#include <turbojpeg.h>

namespace velmora::test {

// RGBA pixels of a w x h picture: each pixel's colour follows its position.
inline std::vector<std::uint8_t> gradient_rgba(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            auto* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 40);
            p[1] = static_cast<std::uint8_t>(y * 60);
            p[2] = static_cast<std::uint8_t>(200);
            p[3] = static_cast<std::uint8_t>(255 - x * 10);
        }
    return px;
}

inline std::string encode_png(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgba) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) return {};
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

// A JPEG of one colour (lossy: a solid colour survives within a few levels), or of noise.
inline std::string encode_jpeg(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                               bool noise = false) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        seed = seed * 1103515245u + 12345u;
        const auto n = static_cast<std::uint8_t>(noise ? seed >> 24 : 0);
        rgb[i] = r ^ n;
        rgb[i + 1] = g ^ n;
        rgb[i + 2] = b ^ n;
    }
    tjhandle handle = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::string out;
    if (tjCompress2(handle, rgb.data(), w, 0, h, TJPF_RGB, &buffer, &size, TJSAMP_444, 95, 0) == 0)
        out.assign(reinterpret_cast<const char*>(buffer), size);
    tjFree(buffer);
    tjDestroy(handle);
    return out;
}

// A PNG with a valid header chunk announcing w x h and an empty data chunk: enough for a reader
// to learn the size, with no pixels behind it.
inline std::string png_header_claiming(std::uint32_t w, std::uint32_t h) {
    auto be32 = [](std::string& s, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xff));
    };
    auto chunk = [&](std::string& out, const std::string& type_and_data) {
        be32(out, static_cast<std::uint32_t>(type_and_data.size() - 4));
        out += type_and_data;
        std::uint32_t crc = 0xffffffffu;
        for (unsigned char c : type_and_data) {
            crc ^= c;
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        be32(out, crc ^ 0xffffffffu);
    };
    std::string ihdr = "IHDR";
    be32(ihdr, w);
    be32(ihdr, h);
    ihdr += std::string("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA, deflate, no filter, no interlace
    std::string out("\x89PNG\r\n\x1a\n", 8);
    chunk(out, ihdr);
    chunk(out, "IDAT");
    return out;
}

} // namespace velmora::test
