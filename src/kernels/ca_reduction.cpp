#include "velmarin/kernels/ca_reduction.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "velmarin/gpu/channels.h"
#include "velmarin/gpu/convolution.h"
#include "velmarin/gpu/edges.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/morphology.h"
#include "velmarin/gpu/resample_kernel.h"

namespace velmarin {

namespace {

// The blur of the highlights runs on 2^(12.75 v - 1) and back: a mean of
// exponentials is led by its brightest texels, so highlights spread over
// their neighbours more than they would in linear values.
ChannelsTransform highlights_transform() {
  ChannelsTransform transform;
  transform.type = log_linear;
  transform.slope = {12.75f, 12.75f, 12.75f, 0.0f};
  transform.offset = {1.0f, 1.0f, 1.0f, 0.0f};
  transform.enabled = {1, 1, 1, 0};
  transform.direction = transform_forward;
  transform.apply_on_input = true;
  transform.apply_on_output = true;
  return transform;
}

constexpr EdgesDetector::Options kEdges{.details = 1.0f, .blur_radius = 2.0f, .radius = 3.0f, .edge_strength = 4.0f};
// The overlay's details control is a quarter of the stage's.
constexpr float kOverlayDetails = 0.25f;

std::shared_ptr<TextureHolder> working_texture(CommandQueue queue, const TextureDesc& source,
                                               CAReductionKernel::Size size) {
  TextureDesc desc = source;
  desc.width = size.width;
  desc.height = size.height;
  return TextureHolder::Make(queue, desc);
}

}  // namespace

CAReductionKernel::CAReductionKernel(CommandQueue command_queue, const State& state,
                                     std::shared_ptr<TextureHolder> source,
                                     std::shared_ptr<TextureHolder> destination, bool wait_until_completed,
                                     const std::string& library_path)
    : StateKernel(command_queue, kernel_names::ca_reduction, state, std::move(source), std::move(destination),
                  wait_until_completed, library_path) {}

CAReductionKernel::Size CAReductionKernel::reduced_size(std::size_t width, std::size_t height, float basic_size) {
  const double scale = basic_size > 0.0f && height > 0 ? std::min(static_cast<double>(basic_size) / height, 1.0) : 1.0;
  return {std::max<std::size_t>(1, static_cast<std::size_t>(static_cast<double>(width) * scale)),
          std::max<std::size_t>(1, static_cast<std::size_t>(scale * static_cast<double>(height)))};
}

void CAReductionKernel::process() {
  const std::shared_ptr<TextureHolder> source = get_source();
  const std::shared_ptr<TextureHolder> destination = get_destination();
  if (!source || !destination) throw std::invalid_argument("The fringe reduction needs a source and a destination");
  const states::CAReduction& settings = get_state().input.ca_reduction;
  const CommandQueue queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();
  // A blur radius: NaN and negatives blur nothing, and it is capped as every
  // radius is, before it sizes the averaging line below.
  const float details = sanitized_radius(settings.details.scaled());

  const TextureDesc desc = source->get_desc();
  const Size size = reduced_size(desc.width, desc.height, settings.basic_size);
  // Between runs the stage holds no working texture, also after a failure.
  struct Release {
    CAReductionKernel& stage;
    ~Release() {
      stage.reduced_.reset();
      stage.ca_path_.reset();
      stage.path_reach_.reset();
    }
  } release{*this};
  reduced_ = working_texture(queue, desc, size);
  ca_path_ = working_texture(queue, desc, size);
  const std::shared_ptr<TextureHolder> highlights = working_texture(queue, desc, size);

  ResampleKernel(queue, source, reduced_, ResampleKernel::bilinear, wait, library).process();
  // A details of 0 is a radius-0 blur, which copies: the highlights are
  // always written before the overlay reads them.
  GaussianBlur(queue, reduced_, highlights, details, highlights_transform(), edge_clamp, 0.001f, wait, library)
      .process();
  EdgesDetector(queue, kEdges, reduced_, ca_path_, wait, library).process();

  Kernel overlay(queue, kernel_names::ca_reduction_overlay, reduced_, ca_path_, wait, library);
  overlay.encode_functor = [&](CommandEncoder& encoder) {
    encoder.set_arguments(CommandEncoder::kFirstOwnArgument, ca_path_, highlights, settings.amount.scaled(),
                          details * kOverlayDetails);
    return CommandEncoder::Size{};
  };
  overlay.process();

  DilateKernel(queue, ca_path_, ca_path_, 1, 1, false).process();
  // The path's reach for the full-size pass: the highlights are read only by
  // the overlay, so their texture takes it.
  path_reach_ = highlights;
  DilateKernel(queue, ca_path_, path_reach_, 1, 1, false).process();
  const auto average_size = static_cast<std::size_t>(std::ceil(details * 0.5f) + 1.0f);
  SaturationAverage(queue, reduced_, reduced_, average_size, 1, wait, library).process();

  Kernel::process();
}

void CAReductionKernel::setup(CommandEncoder& encoder) {
  encoder.set_arguments(CommandEncoder::kFirstOwnArgument, ca_path_, reduced_, path_reach_);
}

}  // namespace velmarin
