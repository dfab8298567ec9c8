#pragma once
// The gate texture cache: turns the encoded frames of the gate catalogue into
// GPU textures for the overscan stage. For each rendered frame the overscan
// assembler asks for one gate frame, fitted to the frame and cut into four
// border pieces, and for two perforation strips:
//
//   GateCache& gates = get_gates_cache();
//   auto split = gates.get_gate(queue, frame_desc, false, *bundle, state.overscan);
//   auto left = gates.get_perforation(queue, split->left->get_desc(), true, *bundle, state.overscan);
//   auto right = gates.get_perforation(queue, split->right->get_desc(), true, *bundle, state.overscan);
//
// Every request carries its own bundle and settings, so instances with
// different settings never share a gate: the settings that shape a prepared
// texture (shape, perforation mode, flip, defocus, scale, static gate) are part
// of its key and of the draw history that picks the frame index.
//
// Frame choice: a uniform draw over the layer's frames, never the same index
// twice in a row for one history (a repeat moves on by one); with the static
// gate on, a history keeps its first index until reset(). Strips of mode 0
// come from the negative layer, of every other mode from the positive one,
// each over its own frame count. Draws come from the process's seedable random
// source (RandomUse::gate_frames), so a seeded render shows the same frames;
// a reseed also starts the draw histories afresh.
//
// Prepared textures live in two KeyedCaches (velmarin/gpu/keyed_cache.h) with
// whole composite keys: made once per key without the lock, the first stored
// entry kept, kept for the 16 most recently used queues, and a byte budget
// each, scaled to the device, with the least recently used entries evicted.
// reset() starts a new epoch: everything prepared is dropped, a make still
// running then returns its texture to its caller without storing it, and the
// draw histories restart.
//
// Failures give an empty result and store nothing: an unknown shape, a frame
// that does not decode, and std::runtime_error while a gate is prepared. Other
// exceptions while a gate is prepared (texture::memory_exception) and every
// exception while a strip is prepared reach the caller.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "velmarin/assets/gate_catalogue.h"
#include "velmarin/gpu/gpu_types.h"
#include "velmarin/gpu/keyed_cache.h"
#include "velmarin/gpu/texture.h"
#include "velmarin/gpu/texture_desc.h"
#include "velmarin/states/damage.h"

namespace velmarin {

// A prepared gate frame: its size after fitting, and the four border pieces
// around its middle (the left and right quarters at full height, the top and
// bottom quarter bands between them).
struct OverscanSplit {
  TextureDesc desc;
  std::shared_ptr<TextureHolder> left;
  std::shared_ptr<TextureHolder> right;
  std::shared_ptr<TextureHolder> top;
  std::shared_ptr<TextureHolder> bottom;
};

// A prepared perforation strip.
struct PerfSplit {
  std::shared_ptr<TextureHolder> texture;
};

class GateCache final : public ClearableCache {
 public:
  // Bytes of prepared textures kept per cache, at most. A gate fitted to a
  // UHD frame and stored as float is about 150 MB in its four pieces; ten
  // moving frames of one gate fit, so a moving gate does not decode every
  // frame.
  static constexpr std::size_t kGateBudget = std::size_t{2} << 30;
  static constexpr std::size_t kStripBudget = std::size_t{512} << 20;
  // On a smaller device, each cache keeps at most 1/n of the memory of the
  // device it stores on: the host renders on the same device, and these
  // textures stay between renders. The budgets above were sized for a 16 GiB
  // device, so the divisors give them there and scale them down below it.
  static constexpr std::size_t kGateDeviceDivisor = 8;
  static constexpr std::size_t kStripDeviceDivisor = 32;

  explicit GateCache(std::size_t gate_budget = kGateBudget, std::size_t strip_budget = kStripBudget);

  // Drops every prepared gate and strip and every draw history.
  void reset();
  void clear() override { reset(); }

  std::shared_ptr<OverscanSplit> get_gate(CommandQueue command_queue, const TextureDesc& target, bool perforation,
                                          const OverscanBundleDefinition& bundle, const states::Overscan& settings);
  std::shared_ptr<PerfSplit> get_perforation(CommandQueue command_queue, const TextureDesc& target, bool perforation,
                                             const OverscanBundleDefinition& bundle,
                                             const states::Overscan& settings);

  // The settings a prepared texture and a draw history depend on, with the
  // format; floats as their bits.
  struct Settings {
    std::string gate_id;
    std::string shape_id;
    std::int32_t perforation_mode = 0;
    bool flip = false;
    bool static_gate = true;
    std::uint32_t defocus = 0;
    std::uint32_t scale = 0;

    bool operator==(const Settings&) const = default;
    auto operator<=>(const Settings&) const = default;
    static Settings of(const OverscanBundleDefinition& bundle, const states::Overscan& overscan);
  };

  struct TextureKey {
    CommandQueue command_queue;
    std::string gate_id;
    std::string shape_id;
    std::int32_t perforation_mode;
    bool flip;
    bool static_gate;
    std::uint32_t defocus;
    std::uint32_t scale;
    std::size_t target_width;
    std::size_t target_height;
    bool perforation;
    // The encoded frame, by address (the built-in sets live for the process)
    // and length.
    const std::uint8_t* frame;
    std::size_t frame_length;

    bool operator==(const TextureKey&) const = default;
    auto fields() const {
      return std::tie(command_queue, gate_id, shape_id, perforation_mode, flip, static_gate, defocus, scale,
                      target_width, target_height, perforation, frame, frame_length);
    }
  };

  using Gates = KeyedCache<TextureKey, OverscanSplit>;
  using Strips = KeyedCache<TextureKey, PerfSplit>;

  // For tests: what is stored.
  std::size_t gate_count() const { return gates_.size(); }
  std::size_t strip_count() const { return strips_.size(); }
  std::size_t gate_bytes() const { return gates_.bytes(); }

 private:
  struct Draws {
    std::int64_t last_gate = -1;
    std::int64_t last_strip = -1;
    std::uint64_t last_use = 0;
  };

  std::shared_ptr<OverscanSplit> make_gate(CommandQueue command_queue, const TextureDesc& target, bool perforation,
                                           const OverscanBundleDefinition& bundle, const states::Overscan& settings,
                                           std::size_t index);
  std::shared_ptr<PerfSplit> make_perforation(CommandQueue command_queue, const TextureDesc& target,
                                              bool perforation, const OverscanBundleDefinition& bundle,
                                              const states::Overscan& settings, std::size_t index);
  Draws& draws_of(const Settings& settings);

  // Lock order: mutex_, then the random source's engine lock (innermost).
  mutable std::mutex mutex_;  // guards draws_, clock_ and generation_
  std::map<Settings, Draws> draws_;
  std::uint64_t clock_ = 0;
  // The random sources' reseed count the histories were drawn under.
  std::uint64_t generation_ = 0;

  Gates gates_;
  Strips strips_;
};

// The process-wide gate texture cache, made on first use; emptied when the
// plug-in is unloaded.
GateCache& get_gates_cache();

}  // namespace velmarin
