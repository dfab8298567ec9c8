/*
 * Adds film and scan grain to a frame on the GPU. The free functions in grain turn the grain
 * settings into numbers: a softening radius, a grain texture size and the generator's options.
 * FilmGrainKernel first softens source into destination. It then has a generator kernel draw grain
 * into a half-float texture sized to the canvas and the GPU's memory, and has a resampler lay that
 * texture over the destination in place. ScanGrainKernel softens the same way and then runs its
 * own kernel once, in place, on the destination. Both kernels replace the state's canvas size with
 * canvas_, which their constructors take from the state they are given.
 */
#include "velmarin/kernels/grain_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "velmarin/common/format.h"
#include "velmarin/common/random_source.h"
#include "velmarin/gpu/convolution.h"
#include "velmarin/gpu/fast_blur.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/mask_placeholder.h"
#include "velmarin/gpu/pass_kernel.h"

namespace velmarin {

namespace grain {

namespace {

// Places value in [min, max] as 0 at min and 1 at max, so value 3 in [2, 6] gives 0.25. Nothing is
// clamped: values outside the range give results outside [0, 1].
float fraction(float value, float min, float max) {
  const float range = max - min;
  // An empty range has no fraction; as ScaledParam::scaled, it sits at the start.
  return range == 0.0f ? 0.0f : (value - min) / range;
}

// Finer than any texel shows, and never a division by zero.
constexpr float kMinClusterSize = 0.01f;

}  // namespace

float norm(const Param& p) { return fraction(p.value, p.min, p.max) + p.min; }
float norm(const ScaledParam& p) { return fraction(p.value, p.min, p.max) + p.min; }

// A gentle upward bend of the normalised value: n = 0 gives 0.2, n = 0.5 gives 0.2 + 0.34 + 0.03 =
// 0.57, and n = 1 gives 1.0, so a zero setting still yields a fifth of full strength.
float curve(const Param& p) {
  const float n = norm(p);
  return 0.2f + 0.68f * n + 0.12f * n * n;
}

// Canvas texels per frame pixel, taken from the larger of the two axes: a 3840 x 2160 canvas on a
// 1920 x 1080 frame gives 2. Zero sides, and a ratio that is zero, negative, NaN or infinite, all
// fall back to 1, so callers can divide by the result.
float canvas_ratio(const states::Grain& grain, std::size_t width, std::size_t height) {
  if (width == 0 || height == 0) return 1.0f;
  const float r = std::max(grain.canvas_size.width / static_cast<float>(width),
                           grain.canvas_size.height / static_cast<float>(height));
  return r > 0.0f && std::isfinite(r) ? r : 1.0f;
}

float deresolution_radius(const states::Grain& grain, std::size_t width, std::size_t height, bool film) {
  const float d = norm(grain.scale);
  const float c = grain.resolution_factor.scaled();
  const float r = canvas_ratio(grain, width, height);
  // The radius grows with grain scale and the resolution factor and shrinks as the canvas outgrows
  // the frame. A negative result clamps to 0, which deresolve turns into a plain copy.
  const float base = std::max(0.0f, d * c / r);
  // Scan grain weighs amount through curve. Film grain, below, uses a steeper quadratic that runs
  // from 0.05 at amount 0 to 1.05 at amount 1, scaled by 1.2 for resolution type 1 and by 1.6
  // otherwise.
  if (!film) return base * 1.87f * curve(grain.amount);
  const float a = norm(grain.amount);
  const float t = grain.resolution_type == 1 ? 1.2f : 1.6f;
  return base * t * (0.05f + 0.7f * a + 0.3f * a * a);
}

// Sizes the grain texture in three steps: the canvas is stretched to the frame's aspect ratio, cut
// to the device's texture limits, and then, if device_memory is non-zero, shrunk until its texel
// count fits device_memory / kGrainDeviceDivisor bytes at four channels of the half-float format
// per texel. A device_memory of 0 skips the memory step. held_to_memory reports whether that step
// shrank anything.
Extent texture_extent(const states::Grain& grain, std::size_t width, std::size_t height, std::size_t max_width,
                      std::size_t max_height, std::size_t device_memory) {
  const double frame_width = static_cast<double>(width);
  const double frame_height = static_cast<double>(height);
  const double across = grain.canvas_size.width / frame_width;
  const double down = grain.canvas_size.height / frame_height;
  // W x r and H x r, each as one division: the side that sets r is the
  // canvas's own side exactly, so truncation cannot lose a texel to a ratio
  // rounded down (a float r gives 5199 for 5200 / 1080 x 1080).
  double w = frame_width;
  double h = frame_height;
  const double r = std::max(across, down);
  // As canvas_ratio: a canvas without area or a frame without pixels keeps the frame's size.
  if (r > 0.0 && std::isfinite(r) && !std::isnan(across) && !std::isnan(down)) {
    // The axis with the larger ratio takes the canvas side, and the other follows the frame's
    // aspect. A 3840 x 2160 canvas on a 1920 x 1080 frame gives across = down = 2, so w = 3840 and
    // h = 1080 x 3840 / 1920 = 2160.
    if (across >= down) {
      w = grain.canvas_size.width;
      h = frame_height * grain.canvas_size.width / frame_width;
    } else {
      w = frame_width * grain.canvas_size.height / frame_height;
      h = grain.canvas_size.height;
    }
  }
  // The texture limits apply before the memory check, so the memory share is measured against the
  // size the device can actually hold.
  w = std::min(w, static_cast<double>(max_width));
  h = std::min(h, static_cast<double>(max_height));
  bool held = false;
  if (device_memory > 0) {
    const double texel_bytes = 4.0 * static_cast<double>(bytes_per_channel(TextureDesc::rgba16float));
    // The memory is divided as an integer before the texel size enters. share is the most texels
    // the grain texture may use.
    const double share = static_cast<double>(device_memory / kGrainDeviceDivisor) / texel_bytes;
    if (w * h > share) {
      // Both sides alike, so the grain keeps its shape and only coarsens.
      const double shrink = std::sqrt(share / (w * h));
      w *= shrink;
      h *= shrink;
      held = true;
    }
  }
  // Truncates towards zero and never returns fewer than one texel, so a degenerate frame still
  // gets a 1 x 1 texture.
  const auto texels = [](double size) { return std::max<std::size_t>(1, static_cast<std::size_t>(size)); };
  return Extent{texels(w), texels(h), held};
}

GeneratorOptions generator_options(const states::Grain& grain) {
  GeneratorOptions options;
  options.is_clustered = 1;
  // NaN fails the comparison as well, so it also becomes kMinClusterSize.
  options.cluster_size = grain.cluster_size > kMinClusterSize ? grain.cluster_size : kMinClusterSize;
  // Takes the raw value, not the normalised one, held between 0.5 and 1.4 whatever the parameter's
  // own range.
  options.scale = std::clamp(grain.scale.value, 0.5f, 1.4f);
  options.colored = 1;
  // Not coloured means fully independent channels, not grey grain.
  options.color = grain.is_colored ? norm(grain.color) : 1.0f;
  options.rotation = grain.rotation;
  return options;
}

}  // namespace grain

namespace {

// The grain settings with the stage's own canvas.
states::Grain with_canvas(const states::Grain& grain, const states::Grain::CanvasSize& canvas) {
  states::Grain copy = grain;
  copy.canvas_size = canvas;
  return copy;
}

// Softens source into destination by `radius`, at most kMaxDeresolutionRadius;
// a radius that is not positive copies, so the in-place grain pass always
// starts from the picture.
void deresolve(Kernel& stage, const states::Grain& grain, float radius, const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination) {
  const CommandQueue queue = stage.get_command_queue();
  const bool wait = stage.get_wait_completed();
  radius = std::min(radius, grain::kMaxDeresolutionRadius);
  // Written as a negation so that a NaN radius also takes the copy path.
  if (!(radius > 0.0f)) {
    PassKernel(queue, source, destination, wait).process();
  } else if (grain.resolution_type != 0) {
    FastBlur(queue, source, destination, radius, 0, wait, stage.get_library_path()).process();
  } else {
    OpticalResolution(queue, radius, ChannelsTransform{}, edge_clamp, wait, stage.get_library_path())
        .process(source, destination);
  }
}

}  // namespace

// ---- FilmGrainKernel --------------------------------------------------------

FilmGrainKernel::FilmGrainKernel(CommandQueue command_queue, const State& state,
                                 std::shared_ptr<TextureHolder> source, std::shared_ptr<TextureHolder> destination,
                                 bool wait_until_completed, const std::string& library_path)
    : StateKernel(command_queue, kernel_names::pass, state, std::move(source), std::move(destination),
                  wait_until_completed, library_path),
      canvas_(state.grain_options.canvas_size),
      generator_(std::make_shared<Function>(command_queue, kernel_names::film_grain_generator, wait_until_completed,
                                            library_path)),
      resampler_(std::make_shared<Function>(command_queue, kernel_names::film_grain_resampler, wait_until_completed,
                                            library_path)) {}

FilmGrainKernel::~FilmGrainKernel() = default;

void FilmGrainKernel::process() {
  const std::shared_ptr<TextureHolder> source = get_source();
  const std::shared_ptr<TextureHolder> destination = get_destination();
  if (!source || !destination) return;
  // One copy of the settings feeds the radius, the extent, the generator and the resampler, so all
  // four see the same canvas.
  const states::Grain settings = with_canvas(get_state().grain_options, canvas_);
  const TextureDesc frame = destination->get_desc();
  // Softening writes destination first, and the resampler below adds grain to that softened
  // picture in place, so this order must stay.
  deresolve(*this, settings, grain::deresolution_radius(settings, frame.width, frame.height, true), source,
            destination);

  const CommandEncoder::Size limits = get_max_texture_size(TextureDesc::i2d);
  const grain::Extent extent = grain::texture_extent(settings, frame.width, frame.height, limits.width,
                                                     limits.height, get_global_memory_size());
  // Cleared on every run, so a message from an earlier frame or canvas does not linger once the
  // texture fits again.
  coarse_grain_reason_.clear();
  if (extent.held_to_memory) {
    // A memory size of 0 skips the memory step, giving the size the texture would have had without
    // it, for the message.
    const grain::Extent whole = grain::texture_extent(settings, frame.width, frame.height, limits.width,
                                                      limits.height, 0);
    coarse_grain_reason_ = format_plain(
        "Film grain is drawn coarser than its canvas asks: the GPU's memory limits the grain texture to %zu x %zu "
        "instead of %zu x %zu.",
        extent.width, extent.height, whole.width, whole.height);
  }
  TextureDesc desc = frame;
  desc.width = extent.width;
  desc.height = extent.height;
  desc.pixel_format = TextureDesc::rgba16float;
  desc.mem_flags = TextureDesc::intermediate;
  desc.label = "Film grain texture";
  // A new texture is made on each run, sized to this frame's extent.
  std::shared_ptr<TextureHolder> texture = TextureHolder::Make(get_command_queue(), desc);

  const grain::GeneratorOptions options = grain::generator_options(settings);
  // A fresh random value is drawn on each run and handed to the generator.
  const float timer = random_source(RandomUse::film_grain).unit();
  // The generator reads the unsoftened source and launches over the grain texture's size, not the
  // frame's.
  generator_->execute([&](CommandEncoder& encoder) {
    encoder.set_arguments(CommandEncoder::kSourceArgument, source, texture, options.is_clustered,
                          options.cluster_size, options.scale, options.colored, options.color, options.rotation,
                          timer);
    return CommandEncoder::Size::From(texture);
  });

  // The placeholder is made once and reused while no overscan mask is set, so the resampler always
  // has a mask texture to bind.
  if (!overscan_mask_ && !placeholder_) placeholder_ = make_mask_placeholder(get_command_queue());
  const std::shared_ptr<TextureHolder>& mask = overscan_mask_ ? overscan_mask_ : placeholder_;
  resampler_->execute([&](CommandEncoder& encoder) {
    // In place: every texel reads only its own position of the destination.
    encoder.set_arguments(CommandEncoder::kSourceArgument, destination, destination, texture,
                          settings.scale.scaled(), grain::curve(settings.amount), grain::curve(settings.shadows),
                          grain::curve(settings.midtones), grain::curve(settings.highlights), mask);
    return CommandEncoder::Size::From(destination);
  });
  // The grain texture outlives the run only when keep_grain_ is set; otherwise the last reference
  // is dropped here.
  grain_texture_ = keep_grain_ ? texture : nullptr;
}

// ---- ScanGrainKernel --------------------------------------------------------

ScanGrainKernel::ScanGrainKernel(CommandQueue command_queue, const State& state,
                                 std::shared_ptr<TextureHolder> source, std::shared_ptr<TextureHolder> destination,
                                 bool wait_until_completed, const std::string& library_path)
    : StateKernel(command_queue, kernel_names::scan_grain, state, std::move(source), std::move(destination),
                  wait_until_completed, library_path),
      canvas_(state.grain_options.canvas_size) {}

void ScanGrainKernel::process() {
  const std::shared_ptr<TextureHolder> source = get_source();
  const std::shared_ptr<TextureHolder> destination = get_destination();
  if (!source || !destination) return;
  const states::Grain settings = with_canvas(get_state().grain_options, canvas_);
  const TextureDesc frame = destination->get_desc();
  deresolve(*this, settings, grain::deresolution_radius(settings, frame.width, frame.height, false), source,
            destination);

  const grain::GeneratorOptions options = grain::generator_options(settings);
  // Scan grain scales with the frame against a 1920 x 1080 reference: a 3840 x 2160 frame with
  // normalised scale 0.5 gives 2 x 0.5 x 2.4 = 2.4.
  const float scale = std::max(static_cast<float>(frame.width) / 1920.0f, static_cast<float>(frame.height) / 1080.0f) *
                      grain::norm(settings.scale) * 2.4f;
  const float timer = random_source(RandomUse::scan_grain).unit();
  // One in-place launch over the destination, reading the softened picture that deresolve wrote.
  // Amount is passed at half its curve.
  execute([&](CommandEncoder& encoder) {
    encoder.set_arguments(CommandEncoder::kSourceArgument, destination, destination, scale,
                          grain::curve(settings.amount) * 0.5f, grain::curve(settings.shadows),
                          grain::curve(settings.midtones), grain::curve(settings.highlights), options.cluster_size,
                          options.colored, options.color, options.rotation, timer);
    return CommandEncoder::Size::From(destination);
  });
}

}  // namespace velmarin
