#pragma once
// BlendKernel: blends an overlay texture over the source into the destination
// with one of the blending modes, under an opacity and an optional mask.
//
//   BlendKernel blend(queue, source, destination, overlay, nullptr, 0.5f,
//                     BlendKernel::normal, ResampleKernel::bilinear);
//   blend.process();
//   blend.set_opacity(0.8f);            // for the next launch
//   blend.set_overlay(other_overlay);
//
// Overlay, source and mask textures of another size than the destination are
// read corner to corner with the interpolation mode (a ResampleKernel::Mode);
// the mask is read bicubically and scales the opacity. The overlay is first
// composed over the base by its own alpha, then blended by the mode (see
// velmarin/gpu/kernels/blend.h for the arithmetic of each mode).

#include <cstdint>
#include <memory>
#include <string>

#include "velmarin/gpu/function.h"

namespace velmarin {

class BlendKernel : public Kernel {
 public:
  // The kernels' VLMR_BlendingMode.
  enum Mode : std::int32_t {
    normal = 0,
    luminosity = 1,
    color = 2,
    mix = 3,
    overlay = 4,
    min = 5,
    max = 6,
    add = 7,
    subtract = 8,
  };

  // Without a mask, a 1 x 1 texture of (1, 1, 1, 1) is made and used as the
  // mask, so the opacity applies unscaled. Throws texture::memory_exception
  // when it cannot be made.
  BlendKernel(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
              std::shared_ptr<TextureHolder> destination, std::shared_ptr<TextureHolder> overlay,
              std::shared_ptr<TextureHolder> mask, float opacity, std::int32_t mode, std::int32_t interpolation,
              bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");

  void set_opacity(float opacity) { opacity_ = opacity; }
  void set_overlay(std::shared_ptr<TextureHolder> overlay) { overlay_ = std::move(overlay); }

  // Binds 2 overlay, 3 has-mask, 4 opacity, 5 mode, 6 interpolation, 7 mask.
  // Throws std::runtime_error when no overlay is set: the launch would read
  // whatever another launch of the kernel left bound.
  void setup(CommandEncoder& encoder) override;

 private:
  std::shared_ptr<TextureHolder> overlay_;
  std::shared_ptr<TextureHolder> mask_;
  float opacity_;
  std::int32_t mode_;
  std::int32_t interpolation_;
};

}  // namespace velmarin
