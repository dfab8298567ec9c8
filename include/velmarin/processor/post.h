#pragma once
// processor::Post, the filter named "Post Filter": what is laid over the look.
// The chain, in order:
//
//   OutputBlendKernel   (output included) the look over the frame's source
//   GateWeaveKernel     (gate_weave included)
//   st_in2              (either monitor included, and the input stream too)
//   FalseColorsKernel   (output.false_colors included)
//   ClippingColorsKernel (output.clipping_colors included)
//   st_out2
//
// The monitors judge the picture in the working space: st_in2 brings it there
// from the input stream and st_out2 takes it back. The pair runs when either
// monitor is on, so false colours zone working-space values whatever the
// stream (log footage included). With both monitors on, clipping marks the
// false-colour picture.
//
// A stage is built only when its sub-state's `include` is set at construction;
// update_state() switches the built ones. No locks: used by the thread that
// renders its frame. Failures propagate.

#include <memory>
#include <string>

#include "velmarin/gpu/filter.h"
#include "velmarin/states/state.h"

namespace velmarin {

class StreamTransform;
class OutputBlendKernel;
class GateWeaveKernel;
class FalseColorsKernel;
class ClippingColorsKernel;

namespace processor {

class Post : public Filter {
 public:
  // `frame_source` is the frame's untouched source for the output blend; the
  // monitors are made with `source`. The name is the caller's and not used.
  Post(CommandQueue command_queue, const State& state, std::shared_ptr<TextureHolder> source,
       std::shared_ptr<TextureHolder> frame_source, std::shared_ptr<TextureHolder> destination,
       const std::string& name, bool wait_until_completed, const std::string& library_path);
  ~Post() override;

  void update_state(const State& state);

  // Hands the frame's source to the output blend; nothing without one.
  void set_frame_source(const std::shared_ptr<TextureHolder>& frame_source);

  // The built stages, for inspection; empty when not built.
  const std::shared_ptr<OutputBlendKernel>& get_output_blend() const { return output_blend_; }
  const std::shared_ptr<GateWeaveKernel>& get_gate_weave() const { return gate_weave_; }
  const std::shared_ptr<StreamTransform>& get_st_in2() const { return st_in2_; }
  const std::shared_ptr<StreamTransform>& get_st_out2() const { return st_out2_; }
  const std::shared_ptr<FalseColorsKernel>& get_false_colors() const { return false_colors_; }
  const std::shared_ptr<ClippingColorsKernel>& get_clipping_colors() const { return clipping_colors_; }

 private:
  std::shared_ptr<StreamTransform> st_in2_;
  std::shared_ptr<StreamTransform> st_out2_;
  std::shared_ptr<FalseColorsKernel> false_colors_;
  std::shared_ptr<ClippingColorsKernel> clipping_colors_;
  std::shared_ptr<OutputBlendKernel> output_blend_;
  std::shared_ptr<GateWeaveKernel> gate_weave_;
};

}  // namespace processor
}  // namespace velmarin
