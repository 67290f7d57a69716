/*
 * Returns a Layout filled with fixed values: the side panel and opener geometry, the side clip's
 * object position, and 24 frames per second.
 */
#include "pipeline/records/records.h"

namespace vt {

Layout default_layout() {
  Layout layout;
  layout.side_objpos = "43% 20%";
  layout.side_w = 480;
  layout.panel_h = 720;
  layout.side_x = 55;
  layout.panel_y = 180;
  layout.gap = 50;
  layout.open_x = 240;
  layout.open_y = 135;
  layout.open_w = 1440;
  layout.open_h = 810;
  layout.fps = 24;
  return layout;
}

}  // namespace vt
