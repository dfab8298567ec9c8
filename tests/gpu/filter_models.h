#pragma once
// Double-precision models of the filter kernels (channel transforms, plane
// convolutions and box blurs, the fast blur's folded passes, line morphology), step by step
// as the kernels compute, for the filter tests and the stages built on them.

#include <array>
#include <cstddef>
#include <vector>

namespace velmarin::reference {

// A single-channel plane, element (x, y) at y x width + x.
struct Plane {
  int width = 0;
  int height = 0;
  std::vector<double> values;

  double at(int x, int y) const;  // each axis clamped to the plane
};

// An RGBA picture, texel (x, y) at y x width + x.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::array<double, 4>> texels;

  const std::array<double, 4>& at(int x, int y) const;  // each axis clamped
};

// The kernels' edge modes.
enum EdgeMode { clamp = 0, border = 1, mirror = 2 };

// One pass of a weight list along x (axis 0) or y (axis 1): tap k, from
// -n/2 to n - 1 - n/2, reads the element k away with weight[k + n/2]; outside
// the plane clamp repeats the edge, border counts 0, mirror reflects without
// repeating the edge (reflect-101). An empty list copies.
Plane convolve(const Plane& in, const std::vector<double>& weights, int axis, int edge_mode);

// The box blur of `radius` along x (axis 0) or y (axis 1): each element the
// mean of the 2 radius + 1 elements around it, the line extended past its ends
// by its first and last element, values read as plane reads; a negative
// radius is 0. Summed window by window, in closed form past the ends.
Plane box_blur(const Plane& in, int radius, int axis);

// NaN to 0, then clamped to the half-float range (texture reads) or to 2^126
// (plane reads, which hold transformed values).
double finite(double v);
double finite_plane(double v);

// The channel transform: type 0 log-linear, 1 pow-linear; direction 0
// forward, 1 inverse, other none; slope 0 is the identity. Logarithms read
// the smallest normal float for v <= 0; forward exponents are capped at 126.
double channel_transform(double v, double slope, double offset, int direction, int type);

// A bilinear read at (x, y) in texel units after the library's -0.1 texel
// shift, with reads clamped to the edge.
std::array<double, 4> shifted_bilinear(const Picture& in, double x, double y);

// One pass of the fast blur along x (axis 0) or y (axis 1): each pair reads
// two shifted bilinear samples `offsets[i]` either side, both weighted
// weights[i]; a sample past the picture on its axis reads the centre's
// coordinate there.
Picture fast_blur_pass(const Picture& in, const std::vector<double>& weights, const std::vector<double>& offsets,
                       int axis);

// Dilation (maximum from 0) or erosion (minimum from 1) over 2 x size + 1
// texels along x (axis 0) or y (axis 1), on equal sizes.
Picture line_extreme(const Picture& in, int size, int axis, bool dilate);

// A filtered read at a normalised position (u, v): linear between the texel
// centres, mirrored at the edges (the edge texel repeats).
std::array<double, 4> mirrored_linear(const Picture& in, double u, double v);

// The edge map of "kernel_derivative_edges" for an output of the input's
// size: samples at texel centres `radius` texels apart, luma 0.299 r + 0.587
// g + 0.114 b, (x, y, z, o) = (hd^2, vd^2, o > 0.02 ? 1 : o, x y) scaled by
// the strength and the luma mask, then clamp(clamp(., 0, 1) x 3, 0, 1).
Picture derivative_edges(const Picture& in, double radius, double strength);

// Rounded to the nearest half float, as a 16-bit working texture stores it.
double to_half(double v);

}  // namespace velmarin::reference
