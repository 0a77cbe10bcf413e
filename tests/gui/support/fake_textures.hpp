#pragma once
// A texture sink that records what the pages create, and a look into what a frame drew with a
// texture, so widgets can be checked without OpenGL.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "gui_backend/textures.hpp"

namespace velmora::test {

class FakeTextures final : public gui_backend::TextureSink {
public:
    struct Created {
        gui_backend::TextureId id = 0;
        std::size_t width = 0;
        std::size_t height = 0;
    };

    gui_backend::TextureId create_texture(std::size_t width, std::size_t height,
                                          std::span<const std::uint8_t> straight_rgba) override {
        EXPECT_EQ(straight_rgba.size(), width * height * 4);
        created.push_back({next_id_, width, height});
        return next_id_++;
    }
    gui_backend::TextureId
    create_premultiplied_texture(std::size_t width, std::size_t height,
                                 std::vector<std::uint8_t> premultiplied_rgba) override {
        return create_texture(width, height, premultiplied_rgba);
    }
    void free_texture(gui_backend::TextureId id) override { freed.push_back(id); }

    std::vector<Created> created;
    std::vector<gui_backend::TextureId> freed;

private:
    gui_backend::TextureId next_id_ = 100; // the fixture's font atlas is 1
};

// The vertices the last rendered frame drew with `texture`, in draw order.
inline std::vector<ImDrawVert> vertices_drawn_with(gui_backend::TextureId texture) {
    std::vector<ImDrawVert> out;
    const ImDrawData* data = ImGui::GetDrawData();
    if (!data) return out;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback || cmd.TextureId != gui_backend::to_imgui(texture)) continue;
            for (unsigned i = 0; i < cmd.ElemCount; ++i)
                out.push_back(list->VtxBuffer[static_cast<int>(
                    cmd.VtxOffset + list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i)])]);
        }
    }
    return out;
}

} // namespace velmora::test
