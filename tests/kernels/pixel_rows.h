#pragma once
// Lists of test pixels through a stage on the shared OpenCL queue: the pixels
// are laid out in rows of at most 1024, run from a source texture into a
// destination texture of the same size, and read back in list order.

#include <array>
#include <memory>
#include <vector>

#include "velmarin/gpu/function.h"

namespace velmarin::testing {

using Pixel = std::array<double, 4>;

// The pixels' float values, so a model sees what the GPU sees.
Pixel as_float(const Pixel& pixel);
std::vector<Pixel> as_float(std::vector<Pixel> pixels);

std::shared_ptr<TextureHolder> pixels_texture(const std::vector<Pixel>& pixels);
std::vector<Pixel> texture_pixels(const std::shared_ptr<TextureHolder>& texture, std::size_t count);

// `stage.process(source, destination)` over the pixels.
std::vector<Pixel> run_stage(Kernel& stage, const std::vector<Pixel>& pixels);

}  // namespace velmarin::testing
