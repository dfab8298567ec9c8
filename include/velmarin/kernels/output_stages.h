#pragma once
// Four small stages around the look:
//
//   OutputBlendKernel    the processed frame over the frame's untouched source
//                        by output.opacity; the alpha is the source's.
//   GateWeaveKernel      the frame moved, scaled and turned by the per-frame
//                        gate-weave values of the State it was made with;
//                        what falls outside the frame is cleared to (0, 0, 0, 0).
//   FilmExpandKernel     the range between expand.blacks and expand.whites (in
//                        percent) stretched to 0..1 and blended by
//                        expand.value; equal points pass the picture.
//   FilmNormalizeKernel  Rec.709 and sRGB encodings converted around the film
//                        profile stage.
//
//   OutputBlendKernel blend(queue, state, frame_source);
//   blend.process(processed, destination);
//
// Failures propagate: launches as std::runtime_error, the gate weave's working
// texture as texture::memory_exception.

#include <memory>
#include <string>

#include "velmarin/kernels/state_kernel.h"

namespace velmarin {

class OutputBlendKernel : public StateKernel {
 public:
  OutputBlendKernel(CommandQueue command_queue, const State& state, std::shared_ptr<TextureHolder> frame_source,
                    std::shared_ptr<TextureHolder> source = nullptr,
                    std::shared_ptr<TextureHolder> destination = nullptr,
                    bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");

  // The untouched source of the frame, read at index 2.
  void set_frame_source(std::shared_ptr<TextureHolder> frame_source) { frame_source_ = std::move(frame_source); }
  const std::shared_ptr<TextureHolder>& get_frame_source() const { return frame_source_; }

  // Binds 2 the frame's source and 3 the scaled opacity. Throws
  // std::runtime_error without a frame source.
  void setup(CommandEncoder& encoder) override;

 private:
  std::shared_ptr<TextureHolder> frame_source_;
};

class GateWeaveKernel : public StateKernel {
 public:
  GateWeaveKernel(CommandQueue command_queue, const State& state, std::shared_ptr<TextureHolder> source = nullptr,
                  std::shared_ptr<TextureHolder> destination = nullptr,
                  bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");

  // Copies the source into a float working texture of the destination's size,
  // then weaves that copy into the destination, so the stage may run in place.
  // Throws std::runtime_error without a source or a destination.
  void process() override;
  using Kernel::process;
};

class FilmExpandKernel : public StateKernel {
 public:
  FilmExpandKernel(CommandQueue command_queue, const State& state, std::shared_ptr<TextureHolder> source = nullptr,
                   std::shared_ptr<TextureHolder> destination = nullptr,
                   bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");

  // Binds 2 black point and 3 white point (fractions), 4 impact, 5 blend mode.
  void setup(CommandEncoder& encoder) override;
};

class FilmNormalizeKernel : public Kernel {
 public:
  // `direction` true: Rec.709-encoded to sRGB-decoded; false: Rec.709-decoded
  // to sRGB-encoded.
  FilmNormalizeKernel(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
                      std::shared_ptr<TextureHolder> destination, bool direction,
                      bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");

  // Binds 2 the direction (0 or 1).
  void setup(CommandEncoder& encoder) override;

 private:
  bool direction_;
};

}  // namespace velmarin
