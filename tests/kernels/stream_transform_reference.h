#pragma once
// A double-precision model of the stream transform kernel, for comparing the
// GPU kernel and for checking the built-in tables through the path that the
// kernel takes. It follows the kernel step by step: curves, LUT (with the
// forward domain and the clamped read), impact, alpha pass-through.

#include <array>

#include "velmarin/processor/stream_space.h"

namespace velmarin::processor::reference {

// The values of the kernels' transform direction.
enum Direction : int { kForward = 0, kInverse = 1, kNone = 2 };

using Color = std::array<double, 4>;  // red, green, blue, alpha

// The kernel's arguments as the stream transform binds them for a record.
struct StreamKernelArguments {
  // The bound table: the record's own table for the direction when it has an
  // enabled one, else the one-entry placeholder.
  LutDescriptor lut;
  VLMR_GammaParameters gamma{};
  VLMR_LogParameters log{};
  int direction = kInverse;
  // Set only when `lut` is the record's own table, so the placeholder is never read.
  bool lut_enabled = false;
  bool function_enabled = false;
  double impact = 1.0;
};

StreamKernelArguments stream_kernel_arguments(const StreamSpace& space, int direction, double impact);

// One pixel through the kernel.
Color stream_kernel(const StreamKernelArguments& arguments, const Color& in);

// One pixel through the transform of `space`.
Color stream_transform(const StreamSpace& space, int direction, double impact, const Color& in);

// Trilinear read of a size^3 RGBA table whose node k of an axis sits at
// k / (size - 1); coordinates are clamped to [0, 1].
Color sample_lut(const LutDescriptor& lut, double red, double green, double blue);

// The table entry at lattice node (r, g, b).
Color lut_node(const LutDescriptor& lut, unsigned r, unsigned g, unsigned b);

}  // namespace velmarin::processor::reference
