/*
 * Exposes font bytes compiled into the program as a span, or an empty span otherwise.
 */
#include "main/baked_fonts.hpp"

#ifdef VELMORA_HAS_BAKED_FONTS
#include "embedded/velmora_baked_fonts.hpp"
#endif

namespace velmora::app {

std::span<const unsigned char> baked_fonts() {
#ifdef VELMORA_HAS_BAKED_FONTS
    return {velmora_baked_fonts, velmora_baked_fonts_size};
#else
    return {};
#endif
}

} // namespace velmora::app
