// Rendering every page of the slide deck's PDF to a PNG image.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/core/error.h"

namespace vt {

// Renders each page into `output_dir` as slide-NN.png and returns the image paths in page
// order. Rendering stops without an error at the first page the library cannot load. Once at
// least one page is written, the images of an earlier, longer deck (slide-NN.png files that this
// rendering did not write) are removed.
Result<std::vector<std::filesystem::path>> render_slides(const std::filesystem::path& pdfium_dir,
                                                         const std::filesystem::path& pdf,
                                                         const std::filesystem::path& output_dir);

// Pixel size of a page of `width` x `height` points: 2800 wide, or 2800 high when the page
// would otherwise be taller; computed in 32-bit floating point.
std::pair<int32_t, int32_t> slide_image_size(float width, float height);

// "slide-01.png" for page 1, "slide-100.png" for page 100.
std::string slide_file_name(uint32_t page_number);

}  // namespace vt
