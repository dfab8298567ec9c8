/*
 * Builds a film-gate overscan and composites overlays onto frames. A gate source supplies the four
 * gate pieces and the two perforation strips for a bundle; OverscanAssembler checks that each is
 * present, sizes an overlay and a damage mask to the gate's descriptor, and runs
 * OverscanAssembleKernel to draw the pieces into that overlay with parameters derived from the
 * bundle and the overscan settings. Two overlay kernels then place an overlay over a frame, one
 * centred with optional flips, one at a given offset. The kernels throw std::invalid_argument from
 * process when a texture is missing, whereas the assembler returns null.
 */
#include "velmarin/kernels/gate_assembly.h"

#include <stdexcept>
#include <utility>

#include "velmarin/assets/gate_cache.h"
#include "velmarin/assets/gate_catalogue.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/memory.h"

namespace velmarin {

namespace {

// The catalogue and the process-wide cache. The cache's flag enters its key:
// false for gate frames, true for strips.
class ProcessGateSource final : public GateSource {
 public:
  // Looks the id up in the gate catalogue.
  std::shared_ptr<const OverscanBundleDefinition> find(const std::string& id) override {
    return GateRepository::find(id);
  }
  std::shared_ptr<OverscanSplit> get_gate(CommandQueue command_queue, const TextureDesc& frame,
                                          const OverscanBundleDefinition& bundle,
                                          const states::Overscan& overscan) override {
    return get_gates_cache().get_gate(command_queue, frame, false, bundle, overscan);
  }
  std::shared_ptr<PerfSplit> get_perforation(CommandQueue command_queue, const TextureDesc& piece,
                                             const OverscanBundleDefinition& bundle,
                                             const states::Overscan& overscan) override {
    return get_gates_cache().get_perforation(command_queue, piece, true, bundle, overscan);
  }
};

// Every field zero but the strip opacities and the overall opacity.
constexpr overscan_params_t kParamsTemplate = {
    {{0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}},
    {{0.0f, 0.0f}, {0.0f, 0.0f}, 1.0f, 1.0f, 0.0f, 0.0f},
    1.0f,
};

// The perforation mode that fetches strips but draws none.
constexpr int kHiddenStrips = 2;

// Throws invalid_argument with the given message when the condition is false; used before any
// launch.
void require(bool condition, const char* what) {
  if (!condition) throw std::invalid_argument(what);
}

}  // namespace

GateSource::~GateSource() = default;

// One ProcessGateSource shared by every assembler that is built without its own source.
std::shared_ptr<GateSource> process_gate_source() {
  static const std::shared_ptr<GateSource> source = std::make_shared<ProcessGateSource>();
  return source;
}

OverscanAssembleKernel::OverscanAssembleKernel(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
                                               std::shared_ptr<TextureHolder> destination, Pieces pieces,
                                               const overscan_params_t& params, bool wait_until_completed,
                                               const std::string& library_path)
    : Kernel(command_queue, kernel_names::overscan_assemble, std::move(source), std::move(destination),
             wait_until_completed, library_path),
      params_(params),
      pieces_(std::move(pieces)) {}

OverscanAssembleKernel::~OverscanAssembleKernel() = default;

// Uploads params_ into a new buffer on each run, so parameters changed between calls reach the
// kernel; the damage mask is made from the destination's descriptor only when none was set.
void OverscanAssembleKernel::process() {
  const std::shared_ptr<TextureHolder> destination = get_destination();
  require(get_source() && destination, "Overscan assembly needs a source and a destination texture");
  require(pieces_.gate_left && pieces_.gate_right && pieces_.gate_top && pieces_.gate_bottom &&
              pieces_.perforation_left && pieces_.perforation_right,
          "Overscan assembly needs all four gate pieces and both strips");
  buffer_ = MemoryHolder::Make(get_command_queue(), &params_, sizeof params_, TextureDesc::read_write);
  if (!damage_mask_) damage_mask_ = TextureHolder::Make(get_command_queue(), destination->get_desc());
  Kernel::process();
}

// Order: the four gate pieces, the left then right strip, the damage mask, then the parameter
// buffer.
void OverscanAssembleKernel::setup(CommandEncoder& encoder) {
  encoder.set_arguments(CommandEncoder::kFirstOwnArgument, pieces_.gate_left, pieces_.gate_right, pieces_.gate_top,
                        pieces_.gate_bottom, pieces_.perforation_left, pieces_.perforation_right, damage_mask_,
                        buffer_);
}

// A null gate source falls back to the process-wide one.
OverscanAssembler::OverscanAssembler(std::shared_ptr<TextureHolder> frame,
                                     std::shared_ptr<const OverscanBundleDefinition> bundle,
                                     const states::Overscan& overscan, std::shared_ptr<GateSource> gates)
    : frame_(std::move(frame)),
      bundle_(std::move(bundle)),
      overscan_(overscan),
      gates_(gates ? std::move(gates) : process_gate_source()) {}

OverscanAssembler::Sides OverscanAssembler::sides(const OverscanBundleDefinition& bundle,
                                                  const states::Overscan& overscan) {
  // The bundle needs at least one perforation layer, as index 0 is read unchecked; its show flags
  // decide which strips are visible.
  const OverscanLayerDefinition& layout = bundle.perforations[0];
  Sides sides{layout.show_left, layout.show_right};
  // Flip swaps the sides only when they differ, since swapping two equal flags changes nothing.
  if (overscan.flip && sides.left != sides.right) std::swap(sides.left, sides.right);
  return sides;
}

overscan_params_t OverscanAssembler::params(const OverscanBundleDefinition& bundle, const states::Overscan& overscan,
                                            std::size_t width, std::size_t right_strip_width) {
  overscan_params_t params = kParamsTemplate;
  const float shown = overscan.perforation_mode == kHiddenStrips ? 0.0f : 1.0f;
  const Sides show = sides(bundle, overscan);
  // Width 1000 and a right strip 80 wide give 1 - 80/1000 = 0.92; a zero width gives 0 instead of
  // a division by zero.
  params.perforation.r_offset.x =
      width > 0 ? 1.0f - static_cast<float>(right_strip_width) / static_cast<float>(width) : 0.0f;
  // A side shows only when its (possibly flipped) layout flag is set and the mode is not the
  // hidden one.
  params.perforation.left_opacity = show.left ? shown : 0.0f;
  params.perforation.right_opacity = show.right ? shown : 0.0f;
  // The user's exposure plus the bundle's offset: 0.5 with an offset of -0.2 gives 0.3.
  params.perforation.exposure = overscan.exposure + bundle.exposure_offset;
  params.opacity = 1.0f;
  return params;
}

// Uses throwaway textures, so each call allocates a new overlay and mask.
std::shared_ptr<OverscanAssembler::GateLayer> OverscanAssembler::get_layer() {
  GateLayer fresh;
  return get_layer(fresh);
}

// Returns null without drawing when the frame, bundle, any gate piece or either strip is missing;
// each strip is requested with the descriptor of its own gate side.
std::shared_ptr<OverscanAssembler::GateLayer> OverscanAssembler::get_layer(GateLayer& kept) {
  if (!frame_ || !bundle_) return nullptr;
  const CommandQueue queue = frame_->get_command_queue();
  const std::shared_ptr<OverscanSplit> gate = gates_->get_gate(queue, frame_->get_desc(), *bundle_, overscan_);
  if (!gate || !gate->left || !gate->right || !gate->top || !gate->bottom) return nullptr;
  const std::shared_ptr<PerfSplit> left = gates_->get_perforation(queue, gate->left->get_desc(), *bundle_, overscan_);
  const std::shared_ptr<PerfSplit> right =
      gates_->get_perforation(queue, gate->right->get_desc(), *bundle_, overscan_);
  if (!left || !left->texture || !right || !right->texture) return nullptr;

  // Kept textures are reused while their descriptor equals the gate's and replaced otherwise, so a
  // caller that holds one GateLayer across frames avoids reallocation.
  const auto fits = [&](const std::shared_ptr<TextureHolder>& t) { return t && t->get_desc() == gate->desc; };
  if (!fits(kept.overlay)) kept.overlay = TextureHolder::Make(queue, gate->desc);
  if (!fits(kept.mask)) kept.mask = TextureHolder::Make(queue, gate->desc);
  const std::shared_ptr<TextureHolder> output = kept.overlay;
  // Source and destination are both the overlay, and the launch does not wait for completion.
  OverscanAssembleKernel assembly(
      queue, output, output,
      {gate->left, gate->right, gate->top, gate->bottom, left->texture, right->texture},
      params(*bundle_, overscan_, gate->desc.width, right->texture->get_width()), false);
  // Handing in the mask stops process from making its own from the destination.
  assembly.set_damage_mask(kept.mask);
  assembly.process();
  // The returned layer shares its textures with kept, so a later call with the same kept draws
  // into them again.
  return std::make_shared<GateLayer>(GateLayer{output, assembly.get_damage_mask()});
}

OverscanOverlayKernel::OverscanOverlayKernel(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
                                             std::shared_ptr<TextureHolder> destination,
                                             std::shared_ptr<TextureHolder> overlay, const Options& options,
                                             bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kernel_names::overscan_overlay, std::move(source), std::move(destination),
             wait_until_completed, library_path),
      overlay_(std::move(overlay)),
      options_(options) {}

math::float2 OverscanOverlayKernel::centred_offset(std::size_t destination_width, std::size_t destination_height,
                                                   std::size_t overlay_width, std::size_t overlay_height) {
  // Signed: an overlay larger than the destination sits at a negative offset.
  const auto half = [](std::size_t d, std::size_t o) {
    // Subtracted in double so an overlay larger than the destination does not wrap in size_t:
    // destination 1920 and overlay 2000 give -40.
    return static_cast<float>(static_cast<double>(d) - static_cast<double>(o)) / 2.0f;
  };
  return {half(destination_width, overlay_width), half(destination_height, overlay_height)};
}

void OverscanOverlayKernel::process() {
  require(get_source() && get_destination(), "Overscan overlay needs a source and a destination texture");
  require(overlay_ != nullptr, "Overscan overlay needs an overlay texture");
  Kernel::process();
}

void OverscanOverlayKernel::setup(CommandEncoder& encoder) {
  const std::shared_ptr<TextureHolder> destination = get_destination();
  // Recomputed at each setup from the current sizes, so a resized destination stays centred; the
  // flips go to the kernel as unsigned 0 or 1.
  const math::float2 offset = centred_offset(destination->get_width(), destination->get_height(),
                                             overlay_->get_width(), overlay_->get_height());
  encoder.set_arguments(CommandEncoder::kFirstOwnArgument, overlay_, options_.opacity,
                        static_cast<std::uint32_t>(options_.h_flip), static_cast<std::uint32_t>(options_.v_flip),
                        offset);
}

ViewportOverlayKernel::ViewportOverlayKernel(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
                                             std::shared_ptr<TextureHolder> destination,
                                             std::shared_ptr<TextureHolder> overlay, math::float2 offset,
                                             bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kernel_names::viewport_overlay, std::move(source), std::move(destination),
             wait_until_completed, library_path),
      overlay_(std::move(overlay)),
      offset_(offset) {}

void ViewportOverlayKernel::process() {
  require(get_source() && get_destination(), "Viewport overlay needs a source and a destination texture");
  require(overlay_ != nullptr, "Viewport overlay needs an overlay texture");
  Kernel::process();
}

void ViewportOverlayKernel::setup(CommandEncoder& encoder) {
  // The offset is passed as given, with no centring.
  encoder.set_arguments(CommandEncoder::kFirstOwnArgument, overlay_, offset_);
}

}  // namespace velmarin
