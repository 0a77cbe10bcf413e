/*
 * Senses the button's area first so that its hover picks which sprite half is painted; without a
 * texture the Response is empty.
 */
#include "widgets/image_button.hpp"

namespace velmora::widgets {

Response ImageButton::draw(gui_backend::TextureSink& textures) const {
    if (!ensure_texture(slot, texture_name, textures)) return {};
    Response r = sense_area(texture_name, pos, sprite_size(slot));
    if (visible) paint_sprite(slot, pos, r.hovered, greyed ? GREYED_TINT : NORMAL_TINT);
    return r;
}

} // namespace velmora::widgets
