#pragma once
// OverscanKernel: the picture framed in a film gate. The picture is moved and
// zoomed for the chosen gate format, vignetted when the vignette is on (the
// chain's own vignette stage is then off), and the assembled gate frame is
// laid over it. The perforation mask of the frame is published through the
// OverscanMask mix-in to the stages that subscribed.
//
//   OverscanKernel overscan(queue, state);
//   subscribe_to_mask(overscan_ptr, grain_ptr);
//   overscan.process(source, destination);
//
// With overscan off, a gate id the catalogue does not hold, or no gate
// pieces, the stage runs the vignette when it is on and copies otherwise, and
// publishes nothing. Texture and launch failures (texture::memory_exception
// among them) propagate.

#include <cstddef>
#include <memory>
#include <string>

#include "velmarin/gpu/pass_kernel.h"
#include "velmarin/kernels/gate_assembly.h"
#include "velmarin/gpu/working_memory.h"
#include "velmarin/kernels/overscan_mask.h"
#include "velmarin/states/state.h"

namespace velmarin {

class OverscanKernel : public PassKernel, public OverscanMask {
 public:
  // A null `gates` takes process_gate_source().
  OverscanKernel(CommandQueue command_queue, const State& state, std::shared_ptr<TextureHolder> source = nullptr,
                 std::shared_ptr<TextureHolder> destination = nullptr,
                 bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "",
                 std::shared_ptr<GateSource> gates = nullptr);
  ~OverscanKernel() override;

  // Replaces the copy as a whole.
  void update(const State& state);
  const State& get_state() const { return state_; }

  // Nothing without a source or a destination.
  void process() override;
  using Kernel::process;

  // Where the picture goes for a working frame of width x height (already
  // turned when the film runs across): the zooms of the format and the
  // reposition's shift, in fractions of the frame.
  struct Placement {
    float cover_zoom;
    float scale;
    float lens_zoom;
    float offset_x;  // the scaled offsets, swapped for a turned frame
    float offset_y;
    float x;  // the picture moves by (-x, -y)
    float y;
  };
  static Placement placement(const OverscanBundleDefinition& bundle, const states::Overscan& overscan,
                             std::size_t width, std::size_t height);

 private:
  // The vignette or a copy, from source to destination.
  void fall_back(const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination);

  State state_;
  std::shared_ptr<GateSource> gates_;
  // Working textures kept between frames: at UHD each is 130 MB, whose
  // allocation and first touch cost more than the passes that fill them.
  WorkingTexture framed_;
  WorkingTexture composed_;
  // The published mask alternates between two: the stages that run before
  // this one still bind the previous run's mask, which must stay its own.
  WorkingTexture published_[2];
  WorkingTexture upright_[2];
  std::size_t run_ = 0;
  OverscanAssembler::GateLayer gate_;
};

}  // namespace velmarin
