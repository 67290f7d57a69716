// The application's icon: the product's initials VT in white bold sans-serif on the accent
// colour, fully opaque, drawn at any square size. The window icon and the packaging icons
// (made by vt_icon_gen) come from this one drawing.
#pragma once

#include <cairo.h>

namespace vt::shell {

// The sizes the window carries its icon in: every size of the packaging icons, smallest first.
inline constexpr int kWindowIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// A new ARGB32 surface of `size` × `size` pixels; the caller destroys it.
cairo_surface_t* draw_app_icon(int size);

}  // namespace vt::shell
