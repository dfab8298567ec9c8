#include "velmarin/assets/gate_cache.h"

#include <bit>
#include <cmath>
#include <random>
#include <stdexcept>

#include "velmarin/common/log.h"
#include "velmarin/common/random_source.h"
#include "velmarin/gpu/fast_blur.h"
#include "velmarin/gpu/resample_kernel.h"
#include "velmarin/gpu/texture_input.h"

namespace velmarin {

namespace {

// Draw histories kept at once: one per combination of format and settings in
// use. An animated setting makes a new one per frame; the least recently used
// go first.
constexpr std::size_t kDrawHistories = 256;

// Every kernel of the cache is queued, not waited for: the stage that draws
// the pieces runs on the same queue after them.
constexpr bool kQueued = false;

// Strips get a fixed light blur, in pixels of the fitted strip, so their hole
// edges match the soft look of the picture at any size.
constexpr float kStripBlur = 1.3f;

std::size_t bytes_of(const std::shared_ptr<TextureHolder>& texture) { return texture ? texture->get_length() : 0; }

// The strip layer of a perforation mode: 0 the negative strips, every other
// mode the positive ones (mode 2 draws them invisibly).
const OverscanLayerDefinition& strip_layer(const OverscanBundleDefinition& bundle, std::int32_t mode) {
  return bundle.perforations[mode == 0 ? 0 : 1];
}

std::size_t frame_count(const OverscanLayerDefinition& layer) { return layer.frames ? layer.frames->size() : 0; }

// A uniform index in [0, n), never the last one when n > 1: a repeat moves on
// by one. `last` is -1 before the first draw. Drawn from the process's seedable
// source, so a seeded render shows the same frames.
std::int64_t draw_index(std::size_t n, std::int64_t last) {
  std::uniform_int_distribution<std::int64_t> uniform(0, static_cast<std::int64_t>(n) - 1);
  std::int64_t d = random_source(RandomUse::gate_frames).draw([&](RandomSource::Engine& engine) { return uniform(engine); });
  if (d == last) d = (d + 1) % static_cast<std::int64_t>(n);
  return d;
}

// The decoded frame, fitted to the target: used as it is when it already has
// the target's height, otherwise resampled bilinearly to the catalogue's fit.
std::shared_ptr<TextureHolder> scale_layer(const std::shared_ptr<TextureHolder>& decoded, const TextureDesc& target,
                                           bool perforation, const OverscanBundleDefinition& bundle,
                                           const states::Overscan& settings) {
  if (decoded->get_height() == target.height) return decoded;
  const TextureDesc desc = bundle.get_layer_desc(settings, target, decoded->get_desc(), perforation);
  auto scaled = TextureHolder::Make(decoded->get_command_queue(), desc);
  ResampleKernel(decoded->get_command_queue(), decoded, scaled, ResampleKernel::bilinear, kQueued).process();
  return scaled;
}

Expected<std::shared_ptr<TextureHolder>> decode(CommandQueue command_queue, const ImageBytes& frame) {
  TextureInput input(command_queue, TextureDesc::rgba32float);
  const Error error = input.load_from_data(frame);
  if (error.is_error()) {
    log::error(" **** Gate patch cache error: image buffer is not VALID. message = %s", error.message().c_str());
    return std::unexpected(error);
  }
  if (!input.get_texture()) return std::unexpected(Error(error_codes::exception, "no texture"));
  return input.get_texture();
}

}  // namespace

GateCache::Settings GateCache::Settings::of(const OverscanBundleDefinition& bundle, const states::Overscan& overscan) {
  return {bundle.id,
          overscan.gate_shape_id,
          overscan.perforation_mode,
          overscan.flip,
          overscan.static_gate,
          std::bit_cast<std::uint32_t>(overscan.gate_defocus.value),
          std::bit_cast<std::uint32_t>(overscan.scale.value)};
}

GateCache::GateCache(std::size_t gate_budget, std::size_t strip_budget)
    : gates_(Gates::Options{gate_budget,
                            [](const OverscanSplit& split) {
                              return bytes_of(split.left) + bytes_of(split.right) + bytes_of(split.top) +
                                     bytes_of(split.bottom);
                            },
                            kGateDeviceDivisor}),
      strips_(Strips::Options{strip_budget, [](const PerfSplit& strip) { return bytes_of(strip.texture); },
                              kStripDeviceDivisor}) {}

void GateCache::reset() {
  {
    std::lock_guard lock(mutex_);
    draws_.clear();
  }
  gates_.clear();
  strips_.clear();
}

GateCache::Draws& GateCache::draws_of(const Settings& settings) {
  // The last frame shown is part of the draw sequence: after a reseed the
  // sequence starts over.
  const std::uint64_t generation = random_sources_generation();
  if (generation != generation_) {
    draws_.clear();
    generation_ = generation;
  }
  auto [it, added] = draws_.try_emplace(settings);
  if (added && draws_.size() > kDrawHistories) {
    auto oldest = draws_.begin();
    for (auto d = draws_.begin(); d != draws_.end(); ++d)
      if (d != it && (oldest == it || d->second.last_use < oldest->second.last_use)) oldest = d;
    draws_.erase(oldest);
  }
  it->second.last_use = ++clock_;
  return it->second;
}

std::shared_ptr<OverscanSplit> GateCache::get_gate(CommandQueue command_queue, const TextureDesc& target,
                                                   bool perforation, const OverscanBundleDefinition& bundle,
                                                   const states::Overscan& settings) {
  std::size_t index = 0;
  {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    try {
      n = frame_count(bundle.find_layer(settings.gate_shape_id));
    } catch (const std::runtime_error& e) {
      log::error("GateCache exception: %s", e.what());
      return nullptr;
    }
    if (n == 0) return nullptr;
    Draws& draws = draws_of(Settings::of(bundle, settings));
    if (settings.static_gate && draws.last_gate >= 0) {
      index = static_cast<std::size_t>(draws.last_gate);
    } else {
      draws.last_gate = draw_index(n, draws.last_gate);
      index = static_cast<std::size_t>(draws.last_gate);
    }
  }
  return make_gate(command_queue, target, perforation, bundle, settings, index);
}

std::shared_ptr<PerfSplit> GateCache::get_perforation(CommandQueue command_queue, const TextureDesc& target,
                                                      bool perforation, const OverscanBundleDefinition& bundle,
                                                      const states::Overscan& settings) {
  std::size_t index = 0;
  {
    std::lock_guard lock(mutex_);
    const std::size_t n = frame_count(strip_layer(bundle, settings.perforation_mode));
    if (n == 0) return nullptr;
    Draws& draws = draws_of(Settings::of(bundle, settings));
    draws.last_strip = draw_index(n, draws.last_strip);
    index = static_cast<std::size_t>(draws.last_strip);
  }
  return make_perforation(command_queue, target, perforation, bundle, settings, index);
}

std::shared_ptr<OverscanSplit> GateCache::make_gate(CommandQueue command_queue, const TextureDesc& target,
                                                    bool perforation, const OverscanBundleDefinition& bundle,
                                                    const states::Overscan& settings, std::size_t index) {
  const OverscanLayerDefinition* layer = nullptr;
  try {
    layer = &bundle.find_layer(settings.gate_shape_id);
  } catch (const std::runtime_error& e) {
    log::error("GateCache exception: %s", e.what());
    return nullptr;
  }
  if (index >= frame_count(*layer)) return nullptr;
  const ImageBytes& frame = (*layer->frames)[index];
  if (frame.empty()) return nullptr;
  const Settings s = Settings::of(bundle, settings);
  const TextureKey key{command_queue, s.gate_id,      s.shape_id,   s.perforation_mode, s.flip,
                       s.static_gate,  s.defocus,      s.scale,      target.width,       target.height,
                       perforation,    frame.data(),   frame.size()};
  const Made<OverscanSplit> made = gates_.get(key, [&]() -> Made<OverscanSplit> {
    try {
      const auto decoded = decode(command_queue, frame);
      if (!decoded) return std::unexpected(decoded.error());
      auto t = scale_layer(*decoded, target, perforation, bundle, settings);
      if (settings.flip) t = TextureHolder::Flip(t, flip_horizontal, t->get_desc().pixel_format);
      if (settings.gate_defocus.value > 0) {
        // The defocus is set for a frame of the layer's reference size; a
        // smaller prepared gate gets a proportionally smaller radius.
        const float reference = static_cast<float>(layer->state.base_extent);
        const float radius = settings.gate_defocus.scaled() /
                             std::fmax(reference / static_cast<float>(t->get_width()),
                                       reference / static_cast<float>(t->get_height()));
        FastBlur(t->get_command_queue(), t, t, radius, 1, kQueued).process();
      }
      const float width = static_cast<float>(t->get_width());
      const float c = static_cast<float>(static_cast<std::uint64_t>(std::floor(0.75f * width))) / width;
      const auto format = t->get_desc().pixel_format;
      auto split = std::make_shared<OverscanSplit>();
      split->desc = t->get_desc();
      split->left = TextureHolder::Crop(t, 0, c, 0, 0, format);
      split->right = TextureHolder::Crop(t, c, 0, 0, 0, format);
      split->top = TextureHolder::Crop(t, 1 - c, 1 - c, 0, 0.75f, format);
      split->bottom = TextureHolder::Crop(t, 1 - c, 1 - c, 0.75f, 0, format);
      return split;
    } catch (const std::runtime_error& e) {
      log::error("GateCache exception: %s", e.what());
      return std::unexpected(Error(error_codes::exception, e.what()));
    }
  });
  return made ? *made : nullptr;
}

std::shared_ptr<PerfSplit> GateCache::make_perforation(CommandQueue command_queue, const TextureDesc& target,
                                                       bool perforation, const OverscanBundleDefinition& bundle,
                                                       const states::Overscan& settings, std::size_t index) {
  const OverscanLayerDefinition& layer = strip_layer(bundle, settings.perforation_mode);
  if (index >= frame_count(layer)) return nullptr;
  const ImageBytes& frame = (*layer.frames)[index];
  if (frame.empty()) return nullptr;
  const Settings s = Settings::of(bundle, settings);
  const TextureKey key{command_queue, s.gate_id,      s.shape_id,   s.perforation_mode, s.flip,
                       s.static_gate,  s.defocus,      s.scale,      target.width,       target.height,
                       perforation,    frame.data(),   frame.size()};
  const Made<PerfSplit> made = strips_.get(key, [&]() -> Made<PerfSplit> {
    const auto decoded = decode(command_queue, frame);
    if (!decoded) return std::unexpected(decoded.error());
    auto strip = std::make_shared<PerfSplit>();
    strip->texture = scale_layer(*decoded, target, perforation, bundle, settings);
    if (strip->texture)
      FastBlur(strip->texture->get_command_queue(), strip->texture, strip->texture, kStripBlur, 0, kQueued).process();
    return strip;
  });
  return made ? *made : nullptr;
}

GateCache& get_gates_cache() { return process_wide<GateCache>(); }

}  // namespace velmarin
