#include "velmarin/kernels/overscan_kernel.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "velmarin/assets/gate_catalogue.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/transform_kernel.h"
#include "velmarin/kernels/vignette_kernel.h"

namespace velmarin {

namespace {

// The auxiliary kernels only queue their launches: the stage's own last
// launch (or the caller) waits.
constexpr bool kQueued = false;

// Turns `from` a quarter turn clockwise into `to`, undoing the
// counter-clockwise turn of a film that runs across the frame.
void turn_back(CommandQueue queue, const std::shared_ptr<TextureHolder>& from,
               const std::shared_ptr<TextureHolder>& to, bool wait = kQueued) {
  Function rotate(queue, kernel_names::rotate90, wait);
  rotate.execute([&](CommandEncoder& encoder) {
    encoder.set_arguments(CommandEncoder::kSourceArgument, from, to, static_cast<std::int32_t>(rotate_clockwise));
    return CommandEncoder::Size::From(to);
  });
}

}  // namespace

OverscanKernel::OverscanKernel(CommandQueue command_queue, const State& state, std::shared_ptr<TextureHolder> source,
                               std::shared_ptr<TextureHolder> destination, bool wait_until_completed,
                               const std::string& library_path, std::shared_ptr<GateSource> gates)
    : PassKernel(command_queue, std::move(source), std::move(destination), wait_until_completed, library_path),
      state_(state),
      gates_(gates ? std::move(gates) : process_gate_source()) {}

OverscanKernel::~OverscanKernel() = default;

void OverscanKernel::update(const State& state) { state_ = state; }

OverscanKernel::Placement OverscanKernel::placement(const OverscanBundleDefinition& bundle,
                                                    const states::Overscan& overscan, std::size_t width,
                                                    std::size_t height) {
  const GateExtent frame{width, height};
  const math::float2 window_size = bundle.geometry.get_size();
  // At least one texel: the cover zoom divides by the window's width.
  const GateExtent window{whole_texels(window_size.x), whole_texels(window_size.y)};
  Placement place{};
  place.cover_zoom = bundle.cover_zoom(frame, window);
  place.scale = bundle.scale(overscan, frame, window);
  // Window first, frame second: the zoom then follows the frame's width
  // against the window's, so a larger frame keeps more of the picture.
  place.lens_zoom = bundle.lens_zoom(overscan, window, frame);

  float ox = overscan.offset_x.scaled();
  float oy = overscan.offset_y.scaled();
  if (overscan.film_orientation == 1) std::swap(ox, oy);
  place.offset_x = ox;
  place.offset_y = oy;

  const math::float2 centre = bundle.geometry.get_center();
  float cx = centre.x - 0.5f;
  const float cy = centre.y - 0.5f;
  if (overscan.flip) cx = -cx;
  // The window's horizontal offset fades out as the scale reaches the cover
  // zoom. A cover zoom of exactly 1 (a centred window of the frame's aspect)
  // leaves no range to fade over: no offset. Elsewhere |z - s| <= |z - 1|,
  // so the factor is finite.
  const float z = place.cover_zoom;
  const float fade = z - 1.0f == 0.0f ? 0.0f : (z - place.scale) / (z - 1.0f);
  place.x = cx * fade + ox;
  place.y = cy + oy;
  return place;
}

void OverscanKernel::fall_back(const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination) {
  if (state_.vignette_options.enabled) {
    VignetteKernel(get_command_queue(), state_, source, destination, get_wait_completed(), get_library_path())
        .process();
    return;
  }
  // In place there is nothing to copy.
  if (source != destination) PassKernel::process();
}

void OverscanKernel::process() {
  const std::shared_ptr<TextureHolder> source = get_source();
  const std::shared_ptr<TextureHolder> destination = get_destination();
  if (!source || !destination) return;
  const states::Overscan& overscan = state_.overscan;
  const std::shared_ptr<const OverscanBundleDefinition> bundle =
      overscan.enabled ? gates_->find(overscan.id) : nullptr;
  if (!bundle) return fall_back(source, destination);

  const CommandQueue queue = get_command_queue();
  const TextureDesc original = source->get_desc();
  const bool turned = overscan.film_orientation == 1;
  const std::shared_ptr<TextureHolder> working =
      turned ? TextureHolder::Rotate90(source, rotate_counter_clockwise, original.pixel_format) : source;
  const TextureDesc desc = working->get_desc();
  const Placement place = placement(*bundle, overscan, desc.width, desc.height);

  // The picture moved and zoomed for the gate window.
  const std::shared_ptr<TextureHolder> framed = framed_.get(queue, desc);
  TransformKernel(queue,
                  {.x = -place.x, .y = -place.y, .angle = 0.0f, .scale_x = place.lens_zoom,
                   .scale_y = place.lens_zoom},
                  working, framed, kQueued)
      .draw();

  // The vignette follows the picture: zoomed with it, centred on the window.
  const states::Vignette& vignette = state_.vignette_options;
  if (vignette.include && vignette.enabled) {
    State moved = state_;
    states::Vignette& v = moved.vignette_options;
    v.gradient.value *= place.lens_zoom;
    v.position.coord.x = v.position.coord.x + 2.0f * (place.x - place.offset_x);
    v.position.coord.y = v.position.coord.y + 2.0f * (place.y - place.offset_y);
    if (turned) v.ratio.value = -v.ratio.value;
    VignetteKernel(queue, moved, framed, framed, kQueued, get_library_path()).process();
  }

  OverscanAssembler assembler(framed, bundle, overscan, gates_);
  const std::shared_ptr<OverscanAssembler::GateLayer> layer = assembler.get_layer(gate_);
  if (!layer) return fall_back(source, destination);

  // A gate larger than the frame loses equal parts on either side; a smaller
  // one is centred by the overlay.
  std::shared_ptr<TextureHolder> overlay = layer->overlay;
  std::shared_ptr<TextureHolder> mask = layer->mask;
  const float wf = static_cast<float>(framed->get_width());
  const float hf = static_cast<float>(framed->get_height());
  const float wl = static_cast<float>(overlay->get_width());
  const float hl = static_cast<float>(overlay->get_height());
  if (wl > wf || hl > hf) {
    const float sides = wl > wf ? (wl - wf) / wl * 0.5f : 0.0f;
    const float ends = hl > hf ? (hl - hf) / hl * 0.5f : 0.0f;
    overlay = TextureHolder::Crop(overlay, sides, sides, ends, ends);
    mask = TextureHolder::Crop(mask, sides, sides, ends, ends);
    if (!overlay || !mask) return fall_back(source, destination);
  }

  const std::shared_ptr<TextureHolder> composed = turned ? composed_.get(queue, desc) : destination;
  OverscanOverlayKernel(queue, framed, composed, overlay, {}, kQueued).process();
  // The hole mask at frame size. The pass reads the mask as both picture and
  // overlay: its alpha is 1 wherever it is sampled, so the result is the
  // overlay alone, and the new texture is only written, never read.
  std::shared_ptr<TextureHolder> published = published_[run_ % 2].get(queue, composed->get_desc());
  OverscanOverlayKernel(queue, mask, published, mask, {}, turned ? kQueued : get_wait_completed()).process();

  if (turned) {
    turn_back(queue, composed, destination);
    const std::shared_ptr<TextureHolder> upright = upright_[run_ % 2].get(queue, original);
    turn_back(queue, published, upright, get_wait_completed());
    published = upright;
  }
  ++run_;
  set_mask(std::move(published));
  publish();
}

}  // namespace velmarin
