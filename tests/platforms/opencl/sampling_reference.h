#pragma once
// A host model of the kernel library's interpolated reads, for comparing the
// resampling kernels: positions in texel units, shifted by -0.1 texel, integer
// reads clamped to the edge, computed in single precision like the kernels;
// and the upload of its images for the kernels to read.

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "velmarin/gpu/texture.h"

namespace velmarin::testing {

using Texel = std::array<float, 4>;

struct Image {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<float> pixels;  // width x height x 4, rows from the top

  Texel at(int x, int y) const;  // clamped to the edge
};

Texel bilinear(const Image& image, float x, float y);
Texel bicubic(const Image& image, float x, float y);
Texel box_average(const Image& image, float x, float y);

// gid / (size - 1), and 0 for an axis of one texel.
float texel_coord(int gid, int size);

// The destination of `width` x `height` that a resampling read makes from
// `source`: every texel mapped corner to corner and read with `read`.
Image resample(const Image& source, std::size_t width, std::size_t height,
               Texel (*read)(const Image&, float, float));

// Deterministic values in [-0.5, 1.5), alpha included.
Image pattern_image(std::size_t width, std::size_t height, unsigned seed);

// The image as an RGBA float texture on the shared test queue.
std::shared_ptr<TextureHolder> upload(const Image& image);

}  // namespace velmarin::testing
