#include "velmarin/processor/post.h"

#include "stage_factory.h"
#include "velmarin/kernels/clipping_colors_kernel.h"
#include "velmarin/kernels/false_colors_kernel.h"
#include "velmarin/kernels/output_stages.h"
#include "velmarin/kernels/stream_transform.h"

namespace velmarin::processor {

Post::Post(CommandQueue command_queue, const State& state, std::shared_ptr<TextureHolder> source,
           std::shared_ptr<TextureHolder> frame_source, std::shared_ptr<TextureHolder> destination,
           const std::string& /*name*/, bool wait_until_completed, const std::string& library_path)
    : Filter(command_queue, source, std::move(destination), wait_until_completed, library_path) {
  name = "Post Filter";
  const StageFactory stages{command_queue, wait_until_completed, library_path};
  const states::Output& output = state.output;

  if (output.include) add(stages.make(output_blend_, state, std::move(frame_source)), true, true);
  if (state.gate_weave.include) add(stages.make(gate_weave_, state), true, false);

  const bool false_colors = output.false_colors.include;
  const bool clipping = output.clipping_colors.include;
  if (!false_colors && !clipping) return;
  if (state.input.camera.include || state.input.include) {
    stages.stream(st_in2_, state.input.space, VLMR_Inverse);
    stages.stream(st_out2_, state.input.space, VLMR_Forward);
    add(st_in2_, true, true);
  }
  // The monitors take the Post's source; the filter replaces it when it runs.
  if (false_colors) {
    false_colors_ = std::make_shared<FalseColorsKernel>(command_queue, FalseColorsKernel::Options{.scale_enabled = true},
                                                        source, nullptr, wait_until_completed, library_path);
    add(false_colors_, true, false);
  }
  if (clipping) {
    clipping_colors_ =
        std::make_shared<ClippingColorsKernel>(command_queue, source, nullptr, wait_until_completed, library_path);
    add(clipping_colors_, true, true);
  }
  if (st_out2_) add(st_out2_, true, true);
}

Post::~Post() = default;

void Post::update_state(const State& state) {
  const states::Output& output = state.output;
  // The blend reads the opacity from the State at launch.
  if (output_blend_) output_blend_->update(state);
  // The weave keeps the State it was made with: the per-frame weave values
  // were written into it before the Film was made.
  if (gate_weave_) set_enabled(gate_weave_, state.gate_weave.enabled);

  bool monitor_on = false;
  if (false_colors_) {
    false_colors_->set_scale_enabled(output.false_colors.scale_enabled);
    set_enabled(false_colors_, output.false_colors.enabled);
    monitor_on = monitor_on || output.false_colors.enabled;
  }
  if (clipping_colors_) {
    clipping_colors_->set_thresholds({output.clipping_colors.low, output.clipping_colors.high});
    set_enabled(clipping_colors_, output.clipping_colors.enabled);
    monitor_on = monitor_on || output.clipping_colors.enabled;
  }
  // Either monitor judges the working space, so the pair follows both.
  if (st_in2_) set_enabled(st_in2_, monitor_on);
  if (st_out2_) set_enabled(st_out2_, monitor_on);
}

void Post::set_frame_source(const std::shared_ptr<TextureHolder>& frame_source) {
  if (output_blend_) output_blend_->set_frame_source(frame_source);
}

}  // namespace velmarin::processor
