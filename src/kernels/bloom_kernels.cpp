/*
 * Builds a film bloom and mixes it with halation. FilmBloomKernel::process scales the source down
 * to one working size, derives an emission from thresholded light sources and an inverted edge
 * mask, and blurs it into a glow. A pairs kernel packs the glow and the emission into one buffer,
 * and the stage's own kernel composites that buffer over the full-size source. HalationBloomMixer
 * creates its halation and bloom stages on first use and runs each enabled one into a cached
 * texture. It then mixes both results over the source with flags that tell the shader which slots
 * hold real output. Both classes reuse their working memory between frames while the size and
 * format stay the same.
 */
#include "velmarin/kernels/bloom_kernels.h"

#include <cstdint>

#include "velmarin/gpu/edges.h"
#include "velmarin/gpu/fast_blur.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/memory.h"
#include "velmarin/gpu/mask_placeholder.h"
#include "velmarin/gpu/resample_kernel.h"
#include "velmarin/kernels/halation_kernel.h"

namespace velmarin {

namespace bloom {

// The upper threshold falls from 1.0 to 0.5 as upper_value moves from min to max. For example, min
// 0, max 100 and upper_value 25 give fraction 0.25 and upper 0.5 + 0.5 × 0.75 = 0.875. A diffusion
// of 0.5 gives radius 6, and the inverse radius is that radius times the edge radius.
EmitterOptions emitter_options(const states::Bloom& b) {
  const states::Bloom::Thresholds& t = b.bloom.thresholds;
  const float range = t.max - t.min;
  // An empty range has no fraction; as ScaledParam::scaled, it sits at the start.
  const float fraction = range == 0.0f ? 0.0f : (t.upper_value - t.min) / range;
  const float diffusion = b.bloom.diffusion_amount.scaled();
  return EmitterOptions{
      .upper = 0.5f + 0.5f * (1.0f - fraction),
      .radius = diffusion * 12.0f,
      .brightness = b.bloom.brightness_amplify.scaled(),
      .inverse_radius = b.bloom.inverse_mask.edge_radius * diffusion * 12.0f,
      .falloff = b.falloff.scaled(),
  };
}

}  // namespace bloom

namespace {

// One launch of `function` from source (a texture or a buffer) into
// destination with further arguments from index 2, over the destination.
template <class Source, class... Arguments>
void run(Function& function, const Source& source, const std::shared_ptr<TextureHolder>& destination,
         const Arguments&... arguments) {
  // The functor binds the source, the destination and the extra arguments in that order, then
  // returns the destination's size, so the launch covers every destination texel.
  function.execute([&](CommandEncoder& encoder) {
    encoder.set_arguments(CommandEncoder::kSourceArgument, source, destination, arguments...);
    return CommandEncoder::Size::From(destination);
  });
}

}  // namespace

// ---- FilmBloomKernel --------------------------------------------------------

FilmBloomKernel::FilmBloomKernel(CommandQueue command_queue, const State& state,
                                 std::shared_ptr<TextureHolder> source, std::shared_ptr<TextureHolder> destination,
                                 bool wait_until_completed, const std::string& library_path)
    : StateKernel(command_queue, kernel_names::glow_blender, state, std::move(source), std::move(destination),
                  wait_until_completed, library_path) {
  // Every helper function shares the stage's queue, wait flag and library, so all of them are
  // compiled and queued like the stage's own kernel.
  const auto function = [&](const char* name) {
    return std::make_shared<Function>(command_queue, name, wait_until_completed, library_path);
  };
  mask_blender_ = function(kernel_names::glow_mask_blender);
  threshold_ = function(kernel_names::glow_upper_threshold);
  reversed_edges_ = function(kernel_names::glow_reversed_edges);
  brightness_ = function(kernel_names::glow_brightness);
  inverse_blend_ = function(kernel_names::glow_blend_inverse_mask);
  pairs_kernel_ = function(kernel_names::glow_pairs);
}

FilmBloomKernel::~FilmBloomKernel() = default;

void FilmBloomKernel::process() {
  const std::shared_ptr<TextureHolder> source = get_source();
  const std::shared_ptr<TextureHolder> destination = get_destination();
  // With no source or destination the stage writes nothing and does not throw.
  if (!source || !destination) return;
  const states::Bloom& b = get_state().bloom_options;
  const CommandQueue queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();

  const TextureDesc frame = source->get_desc();
  // Every working texture below shares this extent, which is derived from basic_size and the
  // frame's size, so the passes between them need no resampling.
  const halation::Extent extent = halation::working_extent(b.basic_size, frame.width, frame.height);
  TextureDesc desc = frame;
  desc.width = extent.width;
  desc.height = extent.height;
  desc.mem_flags = TextureDesc::intermediate;
  desc.label = "Bloom working texture";
  working_height_ = desc.height;
  // Each WorkingTexture reallocates only when desc changes, so the four textures keep their memory
  // across frames of equal size.
  const std::shared_ptr<TextureHolder> resampled = resampled_.get(queue, desc);
  const std::shared_ptr<TextureHolder> glow = glow_.get(queue, desc);
  const std::shared_ptr<TextureHolder> edges = edges_.get(queue, desc);
  const std::shared_ptr<TextureHolder> inverse = inverse_.get(queue, desc);
  // The emission alone is held in half float. The other working textures keep the frame's format.
  TextureDesc half = desc;
  half.pixel_format = TextureDesc::rgba16float;
  const std::shared_ptr<TextureHolder> emission = emission_.get(queue, half);

  // A box average scales the full frame down to the working extent. Every later pass reads this
  // copy.
  ResampleKernel(queue, source, resampled, ResampleKernel::box_average, wait, library).process();
  const states::Bloom::EdgesMask& e = b.edges_mask;
  EdgesDetector(queue, {e.details_radius.scaled(), e.edge_radius, e.edge_width, e.edge_strength}, resampled, edges,
                wait, library)
      .process();

  // The emission: light sources, spread, amplified and weakened where the
  // spread emission itself is bright.
  const bloom::EmitterOptions options = bloom::emitter_options(b);
  // The threshold writes the light sources above options.upper into emission, shaped by the
  // falloff.
  run(*threshold_, resampled, emission, options.upper, options.falloff);
  // Reversed edges of the unblurred emission go into inverse. The inverse is blurred on its own
  // radius before it weakens the spread emission.
  run(*reversed_edges_, emission, inverse, std::uint32_t{1});
  FastBlur(queue, inverse, inverse, options.inverse_radius, 0, wait, library).process();
  FastBlur(queue, emission, emission, options.radius, 0, wait, library).process();
  // The brightness is applied only after the spread, so the amplification reaches the blurred halo
  // as well as its core.
  run(*brightness_, emission, emission, options.brightness * 2.5f);
  run(*inverse_blend_, emission, emission, inverse);

  // The resampled frame is not read after this point, so its texture takes the blend of emission
  // and edges, and the glow blur reads it next.
  run(*mask_blender_, emission, resampled, edges);
  // The glow radius is three times the emission radius: diffusion × 36 against diffusion × 12.
  FastBlur(queue, resampled, glow, b.bloom.diffusion_amount.scaled() * 36.0f, 0, wait, library).process();

  // The placeholder is made once and only while no overscan mask is set, so the final kernel
  // always has a mask to bind.
  if (!overscan_mask_ && !placeholder_) placeholder_ = make_mask_placeholder(queue);
  const std::shared_ptr<TextureHolder>& gate = overscan_mask_ ? overscan_mask_ : placeholder_;
  // Two float4 values per working texel. For example, 480 × 270 texels need 2 × 16 × 129600 =
  // 4,147,200 bytes. A new size reallocates the buffer.
  const std::shared_ptr<MemoryHolder> pairs = pairs_.get(queue, 2 * 4 * sizeof(float) * desc.width * desc.height);
  // The pairs launch runs over the glow's working size, not over the destination.
  pairs_kernel_->execute([&](CommandEncoder& encoder) {
    encoder.set_arguments(CommandEncoder::kSourceArgument, glow, pairs, emission);
    return CommandEncoder::Size::From(glow);
  });
  // The composite runs over the full-size destination and reads the packed pairs by the working
  // size passed here. Options that arrive as flags are converted to 0 or 1 for the shader.
  run(*this, pairs, destination, source,
      math::int2{{static_cast<std::int32_t>(desc.width), static_cast<std::int32_t>(desc.height)}},
      std::uint32_t{b.mask_view.mode ? 1u : 0u}, b.lights_mask_level.scaled(), b.impact.scaled(),
      b.saturation.scaled(), gate);
}

// ---- HalationBloomMixer -----------------------------------------------------

HalationBloomMixer::HalationBloomMixer(CommandQueue command_queue, const State& state,
                                       std::shared_ptr<TextureHolder> source,
                                       std::shared_ptr<TextureHolder> destination, bool wait_until_completed,
                                       const std::string& library_path)
    : StateKernel(command_queue, kernel_names::halation_bloom_mixer, state, std::move(source),
                  std::move(destination), wait_until_completed, library_path) {
  // Calling update here sets the two mask-mode fields before the first process.
  update(state);
}

// The real mask-view modes are kept in the mixer's fields and reach the shader as its own flags.
// The base stage gets a copy with bloom's mask view forced on and halation's forced off.
void HalationBloomMixer::update(const State& state) {
  bloom_mask_mode_ = state.bloom_options.mask_view.mode;
  halation_mask_mode_ = state.halation_options.mask_view.mode;
  // Only the copy is changed, so the caller's State keeps its mask-view settings.
  State copy = state;
  copy.bloom_options.mask_view.mode = true;
  copy.halation_options.mask_view.mode = false;
  StateKernel::update(copy);
}

void HalationBloomMixer::process() {
  const std::shared_ptr<TextureHolder> source = get_source();
  const std::shared_ptr<TextureHolder> destination = get_destination();
  if (!source || !destination) return;
  const State& state = get_state();
  const CommandQueue queue = get_command_queue();
  const bool halation_on = state.halation_options.enabled;
  const bool bloom_on = state.bloom_options.enabled;

  // Halation's result is the image with its glow and keeps the source's
  // format: in half float the whole frame would be cut to 11 bits. Bloom's is
  // the glow alone, which half float holds well enough. A stage that is off
  // leaves its slot on the source, which the mix does not read.
  std::shared_ptr<TextureHolder> halation_source = source;
  std::shared_ptr<TextureHolder> bloom_source = source;
  // Each frame the halation result comes from a cached texture in the source's own description. It
  // is reallocated only when that description changes.
  if (halation_on) {
    TextureDesc desc = source->get_desc();
    desc.label = "Halation result";
    halation_source = halation_result_.get(queue, desc);
    // Each sub-stage is created once, without textures. Its source and destination are passed to
    // process on every frame.
    if (!halation_) {
      halation_ = std::make_unique<HalationKernel>(queue, state, nullptr, nullptr, get_wait_completed(),
                                                   get_library_path());
    }
    // The settings and the overscan mask are pushed before every run, so a sub-stage never draws
    // with an older frame's state.
    halation_->update(state);
    halation_->set_overscan_mask(overscan_mask_);
    halation_->process(source, halation_source);
  }
  if (bloom_on) {
    TextureDesc desc = source->get_desc();
    // The bloom glow is stored in half float, the format the comment above allows for a glow
    // alone.
    desc.pixel_format = TextureDesc::rgba16float;
    desc.label = "Bloom glow";
    bloom_source = bloom_glow_.get(queue, desc);
    if (!bloom_) {
      bloom_ = std::make_unique<FilmBloomKernel>(queue, state, nullptr, nullptr, get_wait_completed(),
                                                 get_library_path());
    }
    bloom_->update(state);
    bloom_->set_overscan_mask(overscan_mask_);
    bloom_->process(source, bloom_source);
  }
  // The four flags tell the mix which slots hold real results and which mask views to show. A
  // disabled stage's slot still has the source bound.
  run(*this, source, destination, bloom_source, halation_source, std::uint32_t{bloom_on ? 1u : 0u},
      std::uint32_t{halation_on ? 1u : 0u}, std::uint32_t{bloom_mask_mode_ ? 1u : 0u},
      std::uint32_t{halation_mask_mode_ ? 1u : 0u});
}

}  // namespace velmarin
