/*
 * Exposes two font files compiled into the program as read-only byte spans over their embedded
 * arrays and stated sizes.
 */
#include "appcore/embedded_fonts.hpp"

#include "embedded/velmora_font_daedric.hpp"
#include "embedded/velmora_font_pelagiad.hpp"

namespace velmora::appcore {

std::span<const unsigned char> pelagiad_font() {
    return {velmora_font_pelagiad, velmora_font_pelagiad_size};
}

std::span<const unsigned char> daedric_font() {
    return {velmora_font_daedric, velmora_font_daedric_size};
}

} // namespace velmora::appcore
