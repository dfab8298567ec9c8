#pragma once
// Geometric redraws of a texture.
//
// TransformKernel moves, turns and scales a texture about its centre:
//
//   TransformKernel move(queue, {.x = 0.1f, .angle = 0.05f}, source, destination);
//   move.process();                   // source and destination may be the same texture
//
// It draws into a texture of the destination's description and copies that
// into the destination with a PassKernel, so it also works in place. Texels
// whose source position falls outside the picture become opaque black.
//
// WarpKernel applies a 3 x 3 perspective matrix ("kernel_warp");
// WarpKernel::perspective_matrix makes the matrix that pulls the corners of the
// unit square inward by eight offsets (the film-damage patches use it).

#include <array>
#include <memory>
#include <string>

#include "velmarin/gpu/function.h"

namespace velmarin {

class MemoryHolder;

class TransformKernel : public Kernel {
 public:
  struct Options {
    float x = 0.0f;  // shift, in units of the texture's width
    float y = 0.0f;  // and height
    float angle = 0.0f;  // radians
    float scale_x = 1.0f;  // a scale of 0 or below leaves nothing of the picture
    float scale_y = 1.0f;
  };

  TransformKernel(CommandQueue command_queue, const Options& transform, std::shared_ptr<TextureHolder> source = nullptr,
                  std::shared_ptr<TextureHolder> destination = nullptr,
                  bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");

  // Nothing without a destination.
  void process() override;
  using Kernel::process;
  // As process(), but a destination that is not the source is drawn straight
  // into: no working texture and no copy.
  void draw();

  // Binds 2 scale_x, 3 scale_y, 4 x, 5 y, 6 angle.
  void setup(CommandEncoder& encoder) override;

 private:
  Options transform_;
};

class WarpKernel : public Kernel {
 public:
  // Nine floats in column order: element 3 x column + row is M[row][column].
  using Matrix = std::array<float, 9>;
  // Fractions of the sides, in a frame whose y axis points up: top-left corner
  // right, top-left down, top-right left, top-right down, bottom-right left,
  // bottom-right up, bottom-left right, bottom-left up.
  using Offsets = std::array<float, 8>;

  // Throws std::runtime_error when the matrix buffer cannot be made.
  WarpKernel(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
             std::shared_ptr<TextureHolder> destination, const Matrix& matrix,
             bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");

  // Binds 2 the matrix buffer.
  void setup(CommandEncoder& encoder) override;

  // The perspective matrix that maps the unit square's corners (0, 1), (1, 1),
  // (1, 0), (0, 0) onto (o0, 1 - o1), (1 - o2, 1 - o3), (1 - o4, o5), (o6, o7),
  // solved in double precision; the identity when not `enabled`.
  static Matrix perspective_matrix(const Offsets& offsets, bool enabled);

 private:
  std::shared_ptr<MemoryHolder> matrix_;
};

}  // namespace velmarin
