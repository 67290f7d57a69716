/*
 * Paints the icon with Cairo. It fills the square with the accent colour, then centres "VT" in
 * white using the measured extents of the text, scaling font size and offset with the square's
 * size.
 */
#include "shell/linux/app_icon.h"

namespace vt::shell {
namespace {

// The accent colour's channels, scaled from 0-255 into Cairo's 0-1 range.
constexpr double kAccentRgb[3] = {0x3f / 255.0, 0x6b / 255.0, 0x00 / 255.0};
// Proportions of the 32-pixel design: font size 16, base line 1.5 px below the centred one.
constexpr double kFontShare = 16.0 / 32.0;
constexpr double kDropShare = 1.5 / 32.0;

}  // namespace

cairo_surface_t* draw_app_icon(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, kAccentRgb[0], kAccentRgb[1], kAccentRgb[2]);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, size * kFontShare);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, "VT", &ext);
  cairo_set_source_rgb(cr, 1, 1, 1);
  // Centres the ink of the text: x_bearing shifts the drawing to the left edge of the ink, and the
  // negative y_bearing moves the base line half the ink's height below the centre. The drop then
  // moves it down further, 1.5 px at size 32.
  cairo_move_to(cr, (size - ext.width) / 2 - ext.x_bearing,
                size / 2.0 - ext.y_bearing / 2 + size * kDropShare);
  cairo_show_text(cr, "VT");
  cairo_destroy(cr);
  // Only the context is destroyed; the flushed surface goes to the caller, who owns it.
  cairo_surface_flush(surface);
  return surface;
}

}  // namespace vt::shell
