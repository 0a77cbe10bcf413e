// Rasterises the launcher's fonts at one pixel per point, as the launcher would at start-up, and
// writes the built atlas (save_font_atlas) to the file named on the command line. The build embeds
// it, so a start at the usual scale draws its first frame without rasterising a glyph.
//   velmora-bake-fonts <output>
#include <cstdio>

#include "gui_backend/font_atlas_image.hpp"
#include "gui_backend/theme.hpp"

int main(int argc, char** argv) {
    namespace gb = velmora::gui_backend;
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora-bake-fonts <output>\n");
        return 2;
    }
    constexpr float PIXELS_PER_POINT = 1.0f;
    auto atlas = gb::theme::build_font_atlas(PIXELS_PER_POINT);
    const auto image = gb::save_font_atlas(*atlas, PIXELS_PER_POINT);
    if (image.empty()) {
        std::fprintf(stderr, "velmora-bake-fonts: the fonts did not build\n");
        return 1;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(image.data(), 1, image.size(), out) == image.size();
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "velmora-bake-fonts: cannot write %s\n", argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
