#pragma once
// The film gate of one frame: its border pieces and perforation strips drawn
// into one texture, with a mask of the perforation holes, and the overlay that
// lays that texture over the picture.
//
//   OverscanAssembler assembler(framed, bundle, state.overscan);
//   if (auto layer = assembler.get_layer()) {
//     OverscanOverlayKernel overlay(queue, framed, composed, layer->overlay);
//     overlay.process();
//   }
//
// The pieces come through a GateSource: by default the gate catalogue and the
// process-wide gate texture cache; tests hand in their own pieces.
//
// A missing gate frame or strip makes the assembly return nothing; texture
// and launch failures (texture::memory_exception among them) propagate.

#include <cstddef>
#include <memory>
#include <string>

#include "velmarin/framework/shaders/shared/overscan_params.h"
#include "velmarin/gpu/function.h"
#include "velmarin/states/damage.h"

namespace velmarin {

struct OverscanBundleDefinition;
struct OverscanSplit;
struct PerfSplit;
class MemoryHolder;

// What the gate stages take from the gate assets.
class GateSource {
 public:
  virtual ~GateSource();
  // The format with this id, or empty.
  virtual std::shared_ptr<const OverscanBundleDefinition> find(const std::string& id) = 0;
  // One gate frame fitted to a frame of `frame`'s size, cut into its four
  // border pieces; empty when there is none.
  virtual std::shared_ptr<OverscanSplit> get_gate(CommandQueue command_queue, const TextureDesc& frame,
                                                  const OverscanBundleDefinition& bundle,
                                                  const states::Overscan& overscan) = 0;
  // One perforation strip fitted to the height of `piece`; empty when there is none.
  virtual std::shared_ptr<PerfSplit> get_perforation(CommandQueue command_queue, const TextureDesc& piece,
                                                     const OverscanBundleDefinition& bundle,
                                                     const states::Overscan& overscan) = 0;
};

// The gate catalogue and the process-wide gate texture cache.
std::shared_ptr<GateSource> process_gate_source();

// Draws the four gate pieces and the two strips into the destination (the
// assembled gate's size) and the hole mask into a texture of the same
// description, made on first use.
class OverscanAssembleKernel : public Kernel {
 public:
  struct Pieces {
    std::shared_ptr<TextureHolder> gate_left;
    std::shared_ptr<TextureHolder> gate_right;
    std::shared_ptr<TextureHolder> gate_top;
    std::shared_ptr<TextureHolder> gate_bottom;
    std::shared_ptr<TextureHolder> perforation_left;
    std::shared_ptr<TextureHolder> perforation_right;
  };

  OverscanAssembleKernel(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
                         std::shared_ptr<TextureHolder> destination, Pieces pieces, const overscan_params_t& params,
                         bool wait_until_completed = kDefaultWaitUntilCompleted,
                         const std::string& library_path = "");
  ~OverscanAssembleKernel() override;

  // Uploads the block, makes the mask when missing and launches over the
  // destination. Throws std::invalid_argument without a destination or a piece.
  void process() override;
  using Kernel::process;

  // Binds 2-7 the pieces, 8 the mask, 9 the parameter buffer.
  void setup(CommandEncoder& encoder) override;

  const std::shared_ptr<TextureHolder>& get_damage_mask() const { return damage_mask_; }
  // A mask to draw into in place of a new one; of the destination's description.
  void set_damage_mask(std::shared_ptr<TextureHolder> mask) { damage_mask_ = std::move(mask); }
  const overscan_params_t& get_params() const { return params_; }

 private:
  overscan_params_t params_;
  Pieces pieces_;
  std::shared_ptr<TextureHolder> damage_mask_;
  std::shared_ptr<MemoryHolder> buffer_;
};

class OverscanAssembler {
 public:
  // The assembled gate and its hole mask, both of the fitted gate's size.
  struct GateLayer {
    std::shared_ptr<TextureHolder> overlay;
    std::shared_ptr<TextureHolder> mask;
  };

  // A null `gates` takes process_gate_source().
  OverscanAssembler(std::shared_ptr<TextureHolder> frame, std::shared_ptr<const OverscanBundleDefinition> bundle,
                    const states::Overscan& overscan, std::shared_ptr<GateSource> gates = nullptr);

  // The gate for the frame, or empty when a piece or strip is missing.
  std::shared_ptr<GateLayer> get_layer();
  // The same, drawn into `kept`'s textures when they have the fitted gate's
  // description, else into new ones left in `kept`: a stage that assembles
  // every frame at one size allocates them once. The assembly rewrites every
  // texel of both.
  std::shared_ptr<GateLayer> get_layer(GateLayer& kept);

  // Which strips show: the format's mode-0 layout, a one-sided one moved to the
  // other side by `flip`.
  struct Sides {
    bool left;
    bool right;
  };
  static Sides sides(const OverscanBundleDefinition& bundle, const states::Overscan& overscan);
  // The parameter block for a gate of `width` texels whose right strip is
  // `right_strip_width` wide.
  static overscan_params_t params(const OverscanBundleDefinition& bundle, const states::Overscan& overscan,
                                  std::size_t width, std::size_t right_strip_width);

 private:
  std::shared_ptr<TextureHolder> frame_;
  std::shared_ptr<const OverscanBundleDefinition> bundle_;
  states::Overscan overscan_;
  std::shared_ptr<GateSource> gates_;
};

// How an overscan overlay is drawn.
struct OverscanOverlayOptions {
  float opacity = 1.0f;
  bool h_flip = false;
  bool v_flip = false;
};

// Lays an overlay over the picture, centred; above and below it the picture
// continues as on a film strip, beside it the picture is black.
class OverscanOverlayKernel : public Kernel {
 public:
  using Options = OverscanOverlayOptions;

  OverscanOverlayKernel(CommandQueue command_queue, std::shared_ptr<TextureHolder> source = nullptr,
                        std::shared_ptr<TextureHolder> destination = nullptr,
                        std::shared_ptr<TextureHolder> overlay = nullptr, const Options& options = {},
                        bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");

  void set_overlay(std::shared_ptr<TextureHolder> overlay) { overlay_ = std::move(overlay); }
  const std::shared_ptr<TextureHolder>& get_overlay() const { return overlay_; }

  // Throws std::invalid_argument without a destination or an overlay: an
  // empty overlay has no texel to divide by.
  void process() override;
  using Kernel::process;

  // Binds 2 the overlay, 3 opacity, 4 and 5 the flips (uint), 6 the offset.
  void setup(CommandEncoder& encoder) override;

  // ((Wd - Wo) / 2, (Hd - Ho) / 2): the overlay centred in the destination.
  static math::float2 centred_offset(std::size_t destination_width, std::size_t destination_height,
                                     std::size_t overlay_width, std::size_t overlay_height);

 private:
  std::shared_ptr<TextureHolder> overlay_;
  Options options_;
};

// The overlay inside its rectangle over opaque black, red outside it: shows
// where an overlay lands. No stage runs it.
class ViewportOverlayKernel : public Kernel {
 public:
  ViewportOverlayKernel(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
                        std::shared_ptr<TextureHolder> destination, std::shared_ptr<TextureHolder> overlay,
                        math::float2 offset, bool wait_until_completed = kDefaultWaitUntilCompleted,
                        const std::string& library_path = "");

  // Throws std::invalid_argument without a destination or an overlay.
  void process() override;
  using Kernel::process;

  // Binds 2 the overlay, 3 the offset.
  void setup(CommandEncoder& encoder) override;

 private:
  std::shared_ptr<TextureHolder> overlay_;
  math::float2 offset_;
};

}  // namespace velmarin
