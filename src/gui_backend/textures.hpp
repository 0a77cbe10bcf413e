#pragma once
// Where pages get textures from. The painter implements it in the running launcher; GUI tests
// use a recording fake, so pages can be driven without an OpenGL context.
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "gui_backend/painter.hpp"

namespace velmora::gui_backend {

class TextureSink {
public:
    virtual ~TextureSink() = default;
    // Straight-alpha RGBA rows, top to bottom.
    virtual TextureId create_texture(std::size_t width, std::size_t height,
                                     std::span<const std::uint8_t> straight_rgba) = 0;
    // Pixels premultiplied already (premultiply_rgba_in_place, e.g. on a loader thread).
    virtual TextureId create_premultiplied_texture(std::size_t width, std::size_t height,
                                                   std::vector<std::uint8_t> premultiplied_rgba) = 0;
    virtual void free_texture(TextureId id) = 0;
};

class PainterTextures final : public TextureSink {
public:
    explicit PainterTextures(Painter& painter) : painter_(painter) {}
    TextureId create_texture(std::size_t width, std::size_t height,
                             std::span<const std::uint8_t> straight_rgba) override {
        return painter_.create_texture(width, height, straight_rgba);
    }
    TextureId create_premultiplied_texture(std::size_t width, std::size_t height,
                                           std::vector<std::uint8_t> premultiplied_rgba) override {
        return painter_.create_premultiplied_texture(width, height, std::move(premultiplied_rgba));
    }
    void free_texture(TextureId id) override { painter_.free_texture(id); }

private:
    Painter& painter_;
};

} // namespace velmora::gui_backend
