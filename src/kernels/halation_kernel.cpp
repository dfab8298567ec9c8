#include "velmarin/kernels/halation_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "velmarin/gpu/blend_kernel.h"
#include "velmarin/gpu/convolution.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/memory.h"
#include "velmarin/gpu/mask_placeholder.h"
#include "velmarin/gpu/morphology.h"
#include "velmarin/gpu/pass_kernel.h"
#include "velmarin/gpu/resample_kernel.h"

namespace velmarin {

namespace halation {

Extent working_extent(float basic_size, std::size_t width, std::size_t height) {
  double r = height > 0 && basic_size > 0.0f ? std::min(static_cast<double>(basic_size) / height, 1.0) : 1.0;
  if (std::isnan(r)) r = 1.0;
  const auto side = [r](std::size_t n) { return std::max<std::size_t>(1, static_cast<std::size_t>(n * r)); };
  return Extent{side(width), side(height)};
}

}  // namespace halation

namespace {

// Each of red and green taken to 2^(c slope - 1) before its blur and back
// after it, so bright values weigh exponentially more in the glow.
ChannelsTransform glow_transform(float red_slope, float green_slope, float blue_slope) {
  ChannelsTransform t;
  t.type = log_linear;
  t.slope = {red_slope, green_slope, blue_slope, 0.0f};
  t.offset = {1.0f, 1.0f, 1.0f, 0.0f};
  t.enabled = {1, 1, 0, 0};
  t.direction = transform_forward;
  t.apply_on_input = true;
  t.apply_on_output = true;
  return t;
}

}  // namespace

HalationKernel::HalationKernel(CommandQueue command_queue, const State& state,
                               std::shared_ptr<TextureHolder> source, std::shared_ptr<TextureHolder> destination,
                               bool wait_until_completed, const std::string& library_path)
    : StateKernel(command_queue, kernel_names::halation_layer, state, std::move(source), std::move(destination),
                  wait_until_completed, library_path),
      mask_kernel_(std::make_shared<Function>(command_queue, kernel_names::halation_mask, wait_until_completed,
                                              library_path)),
      contrast_kernel_(std::make_shared<Function>(command_queue, kernel_names::halation_contrast,
                                                  wait_until_completed, library_path)),
      pairs_kernel_(std::make_shared<Function>(command_queue, kernel_names::halation_pairs, wait_until_completed,
                                               library_path)) {}

HalationKernel::~HalationKernel() = default;

void HalationKernel::process() {
  const std::shared_ptr<TextureHolder> source = get_source();
  const std::shared_ptr<TextureHolder> destination = get_destination();
  if (!source || !destination) return;
  const states::Halation& h = get_state().halation_options;
  const CommandQueue queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();

  // The working textures: the source at the working size, the glow, and the
  // half-float mask of where the glow may appear.
  const TextureDesc frame = source->get_desc();
  const halation::Extent extent = halation::working_extent(h.basic_size, frame.width, frame.height);
  TextureDesc desc = frame;
  desc.width = extent.width;
  desc.height = extent.height;
  desc.mem_flags = TextureDesc::intermediate;
  desc.label = "Halation working texture";
  const std::shared_ptr<TextureHolder> halation = halation_.get(queue, desc);
  const std::shared_ptr<TextureHolder> resampled = resampled_.get(queue, desc);
  TextureDesc mask_desc = desc;
  mask_desc.pixel_format = TextureDesc::rgba16float;
  const std::shared_ptr<TextureHolder> halation_mask = mask_.get(queue, mask_desc);

  const float low = h.exposure.low.scaled();
  const float high = h.exposure.high.scaled();
  const float smoothness = h.smoothness.scaled();

  // A blend of opacity 0 gives its base's colour, whatever the overlay:
  // without smoothness the first blend and both erosions that feed the
  // blends' overlays would change nothing the layer reads (it takes no alpha
  // from the working textures), and the second blend is its base alone.
  const bool smooth = smoothness > 0.0f;
  ResampleKernel(queue, source, resampled, ResampleKernel::bilinear, wait, library).process();
  // At another size the mask samples the source as the resampler did, so it
  // reads the resampled texels instead (one read for four) while they hold
  // exactly those samples: in 32-bit floats, before the smoothing.
  const bool reduced = desc.width != frame.width || desc.height != frame.height;
  const std::shared_ptr<TextureHolder>& mask_input =
      reduced && frame.pixel_format == TextureDesc::rgba32float ? resampled : source;
  mask_kernel_->execute([&](CommandEncoder& encoder) {
    encoder.set_arguments(CommandEncoder::kSourceArgument, mask_input, halation_mask, low, high);
    return CommandEncoder::Size::From(halation_mask);
  });
  const auto widen = static_cast<std::size_t>(std::max(0.0f, std::floor((1.0f - high) * 3.0f))) + 4;
  // Kept, with its lines, while the widening stays.
  if (!dilate_ || dilate_widen_ != widen) {
    dilate_ = std::make_unique<DilateKernel>(queue, nullptr, nullptr, widen, 1, wait, library);
    dilate_widen_ = widen;
  }
  dilate_->set_wait_completed(wait);
  dilate_->process(halation_mask, halation_mask);
  if (smooth) {
    ErodeKernel(queue, resampled, halation, 1, 1, wait, library).process();
    // In place: the three working textures share one size, so every texel
    // reads only its own position of the texture it rewrites.
    BlendKernel(queue, resampled, resampled, halation, nullptr, smoothness, BlendKernel::normal,
                ResampleKernel::bicubic, wait, library)
        .process();
  }

  const float a = h.basic_size > 0.0f ? static_cast<float>(desc.height) / h.basic_size : 1.0f;
  const float local = h.local_diffusion.scaled() * a * (1.0f + smoothness / 3.0f) + 0.7734f * h.global_diffusion.scaled();
  const float green = local * h.hue.scaled();
  const float p = h.power.scaled();
  // Kept with its planes for the next frame; radius and transform are set
  // before every run.
  if (!gauss_) {
    gauss_ = std::make_unique<GaussianBlur>(queue, nullptr, nullptr, std::array<float, 4>{}, ChannelsTransform{},
                                            edge_clamp, 1e-8f, wait, library);
  }
  GaussianBlur& gauss = *gauss_;
  gauss.set_wait_completed(wait);
  gauss.set_transform(glow_transform(6.35f * (1.0f + p), 4.35f * (1.0f + p), 4.0f));
  gauss.set_radius({local, green, 0.0f, 0.0f});
  gauss.process(halation_mask, halation_mask);
  contrast_kernel_->execute([&](CommandEncoder& encoder) {
    encoder.set_arguments(CommandEncoder::kSourceArgument, resampled, halation, low, high);
    return CommandEncoder::Size::From(halation);
  });
  gauss.process(halation, halation);
  gauss.set_transform(glow_transform(3.35f, 2.35f, 1.0f));
  gauss.set_radius({local * (1.0f + p), green * (1.0f + p), 0.0f, 0.0f});
  gauss.process(halation, halation);

  if (smooth) {
    ErodeKernel(queue, resampled, resampled, 1, 1, wait, library).process();
    BlendKernel(queue, source, resampled, resampled, nullptr, smoothness, BlendKernel::normal,
                ResampleKernel::bicubic, wait, library)
        .process();
  } else if (resampled->get_width() == frame.width && resampled->get_height() == frame.height) {
    // The blend's colour is its base: the source as the blend reads it, here
    // the texel itself.
    PassKernel(queue, source, resampled, wait, library).process();
  } else {
    // ... and at another size its bicubic sample, as the resampler takes it
    // (kept, with its working buffer, for the next frame).
    if (!bicubic_)
      bicubic_ = std::make_unique<ResampleKernel>(queue, nullptr, nullptr, ResampleKernel::bicubic, wait, library);
    bicubic_->set_wait_completed(wait);
    bicubic_->process(source, resampled);
  }

  const std::shared_ptr<MemoryHolder> pairs = pairs_.get(queue, 2 * 4 * sizeof(float) * desc.width * desc.height);
  pairs_kernel_->execute([&](CommandEncoder& encoder) {
    encoder.set_arguments(CommandEncoder::kSourceArgument, resampled, pairs, halation, halation_mask);
    return CommandEncoder::Size::From(resampled);
  });

  if (!overscan_mask_ && !placeholder_) placeholder_ = make_mask_placeholder(queue);
  const std::shared_ptr<TextureHolder>& gate = overscan_mask_ ? overscan_mask_ : placeholder_;
  const float power = h.power.scaled();
  execute([&](CommandEncoder& encoder) {
    encoder.set_arguments(CommandEncoder::kSourceArgument, source, destination, pairs,
                          static_cast<std::int32_t>(desc.width), static_cast<std::int32_t>(desc.height),
                          std::uint32_t{h.mask_view.mode ? 1u : 0u}, h.opacity.scaled(),
                          h.exposure.threshold.scaled(), low, high, h.global_diffusion.scaled(),
                          1.0f / (power - h.power.out_min + 1.0f), h.blue_compensation.scaled(), power, gate);
    // Four texels side by side per work item.
    CommandEncoder::Size size = CommandEncoder::Size::From(destination);
    size.width = (size.width + 3) / 4;
    return size;
  });
}

}  // namespace velmarin
