#include "velmarin/kernels/output_stages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/pass_kernel.h"

namespace velmarin {

namespace {

// A State made by code may hold any value. The blend between the two
// pictures stays a blend: beyond [0, 1] it would extrapolate towards
// infinities, and NaN takes the processed picture, as the control's default.
float blend_opacity(float opacity) { return std::isnan(opacity) ? 1.0f : std::clamp(opacity, 0.0f, 1.0f); }

// A motion that is not finite moves nothing: NaN would sample nowhere and
// clear the whole frame.
bool finite_motion(const states::GateWeave& weave) {
  return std::isfinite(weave.scale) && std::isfinite(weave.translate_x) && std::isfinite(weave.translate_y) &&
         std::isfinite(weave.angle);
}

}  // namespace

// ---- OutputBlendKernel ------------------------------------------------------

OutputBlendKernel::OutputBlendKernel(CommandQueue command_queue, const State& state,
                                     std::shared_ptr<TextureHolder> frame_source,
                                     std::shared_ptr<TextureHolder> source,
                                     std::shared_ptr<TextureHolder> destination, bool wait_until_completed,
                                     const std::string& library_path)
    : StateKernel(command_queue, kernel_names::output_blend, state, std::move(source), std::move(destination),
                  wait_until_completed, library_path),
      frame_source_(std::move(frame_source)) {}

void OutputBlendKernel::setup(CommandEncoder& encoder) {
  // Without it the launch would read whatever an earlier launch left bound.
  if (!frame_source_) throw std::runtime_error("The output blend has no source frame to blend with");
  encoder.set_arguments(CommandEncoder::kFirstOwnArgument, frame_source_,
                        blend_opacity(get_state().output.opacity.scaled()));
}

// ---- GateWeaveKernel --------------------------------------------------------

GateWeaveKernel::GateWeaveKernel(CommandQueue command_queue, const State& state,
                                 std::shared_ptr<TextureHolder> source, std::shared_ptr<TextureHolder> destination,
                                 bool wait_until_completed, const std::string& library_path)
    : StateKernel(command_queue, kernel_names::gate_weave, state, std::move(source), std::move(destination),
                  wait_until_completed, library_path) {}

void GateWeaveKernel::process() {
  const std::shared_ptr<TextureHolder> source = get_source();
  const std::shared_ptr<TextureHolder> destination = get_destination();
  if (!source || !destination) throw std::runtime_error("The gate weave needs a source and a destination texture");

  // The weave samples between texels of a float copy, whatever the source's
  // format, and the copy lets the stage work in place.
  TextureDesc desc = destination->get_desc();
  desc.pixel_format = TextureDesc::rgba32float;
  desc.label = "Gate weave working texture";
  const std::shared_ptr<TextureHolder> working = TextureHolder::Make(get_command_queue(), desc);
  PassKernel(get_command_queue(), source, working, get_wait_completed()).process();

  states::GateWeave weave = get_state().gate_weave;
  if (!finite_motion(weave)) {
    weave.scale = 1.0f;
    weave.translate_x = 0.0f;
    weave.translate_y = 0.0f;
    weave.angle = 0.0f;
  }
  execute([&](CommandEncoder& encoder) {
    encoder.set_arguments(CommandEncoder::kSourceArgument, working, destination, weave.scale, weave.translate_x,
                          weave.translate_y, weave.angle);
    return CommandEncoder::Size::From(working);
  });
}

// ---- FilmExpandKernel -------------------------------------------------------

FilmExpandKernel::FilmExpandKernel(CommandQueue command_queue, const State& state,
                                   std::shared_ptr<TextureHolder> source, std::shared_ptr<TextureHolder> destination,
                                   bool wait_until_completed, const std::string& library_path)
    : StateKernel(command_queue, kernel_names::film_expand, state, std::move(source), std::move(destination),
                  wait_until_completed, library_path) {}

void FilmExpandKernel::setup(CommandEncoder& encoder) {
  const states::Expand& expand = get_state().expand;
  // The points are percentages of the range.
  encoder.set_arguments(CommandEncoder::kFirstOwnArgument, expand.blacks.value / 100.0f, expand.whites.value / 100.0f,
                        expand.value.impact, std::int32_t{expand.value.mode});
}

// ---- FilmNormalizeKernel ----------------------------------------------------

FilmNormalizeKernel::FilmNormalizeKernel(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
                                         std::shared_ptr<TextureHolder> destination, bool direction,
                                         bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kernel_names::clut_normalize, std::move(source), std::move(destination),
             wait_until_completed, library_path),
      direction_(direction) {}

void FilmNormalizeKernel::setup(CommandEncoder& encoder) {
  // A uint in the kernel, not a bool: one width in both back ends.
  encoder.set_arguments(CommandEncoder::kFirstOwnArgument, std::uint32_t{direction_ ? 1u : 0u});
}

}  // namespace velmarin
