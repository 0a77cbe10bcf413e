/*
 * Counts the textures that pages create and free when drawn without OpenGL, and keeps the size and
 * byte count of the last one made and every id given back. Both creation calls go through
 * create_texture, so premultiplied textures are counted and sized the same way, and nothing checks
 * the byte count against width and height.
 */
#pragma once
// A TextureSink for pages driven without OpenGL: it hands out increasing ids and counts what was
// created and freed.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "gui_backend/textures.hpp"

namespace velmora::test {

class CountingTextures final : public gui_backend::TextureSink {
public:
    gui_backend::TextureId create_texture(std::size_t width, std::size_t height,
                                          std::span<const std::uint8_t> straight_rgba) override {
        ++created;
        last_width = width;
        last_height = height;
        last_bytes = straight_rgba.size();
        return next_id++;
    }
    gui_backend::TextureId
    create_premultiplied_texture(std::size_t width, std::size_t height,
                                 std::vector<std::uint8_t> premultiplied_rgba) override {
        return create_texture(width, height, premultiplied_rgba);
    }
    void free_texture(gui_backend::TextureId id) override {
        ++freed;
        freed_ids.push_back(id);
    }

    std::size_t created = 0;
    std::size_t freed = 0;
    std::vector<gui_backend::TextureId> freed_ids;
    std::size_t last_width = 0;
    std::size_t last_height = 0;
    std::size_t last_bytes = 0;
    // Ids rise by one from 100, so the first texture gets 100 and the second 101; freeing never
    // lowers it, so an id is not handed out twice.
    gui_backend::TextureId next_id = 100;
};

} // namespace velmora::test
