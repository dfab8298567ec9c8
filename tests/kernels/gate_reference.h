#pragma once
// Double-precision models of the film gate, step by step as its kernels
// compute: where the window puts the picture, the picture moved and zoomed
// into it, the gate frame assembled from its pieces and strips, and the gate
// laid over the picture. For the overscan stage's own tests (synthetic
// pieces) and the bundle's renders (the built-in pieces, read back).
//
//   const reference::GateLayer gate = reference::assemble_gate(pieces, {.left = true, .right = true});
//   const reference::Picture framed = reference::overlay_gate(moved, gate.overlay);

#include <array>
#include <optional>

#include "filter_models.h"

namespace velmarin {
struct OverscanBundleDefinition;
namespace states {
class Overscan;
}
}  // namespace velmarin

namespace velmarin::reference {

using GateRgba = std::array<double, 4>;

// Porter-Duff "over" of straight-alpha colours, clamped, as the kernels blend.
GateRgba over(const GateRgba& base, const GateRgba& overlay);

// The luma the gate's exposure rule compares with 0.5.
double gate_luma(const GateRgba& c);

struct GatePlacement {
  double cover_zoom, scale, lens_zoom, x, y;
};

// The window of `bundle` fitted over a frame of width x height.
GatePlacement place_gate(const OverscanBundleDefinition& bundle, const states::Overscan& overscan, double width,
                         double height);

// OpenCL's normalised, mirrored-repeat, bilinear read at s, t.
GateRgba mirrored_bilinear(const Picture& image, double s, double t);

// The picture moved by (-x, -y) and zoomed by `zoom` about its centre, as the
// transform kernel draws texel (gx, gy); opaque black outside the picture;
// empty where the read lands within 1e-4 of the picture's edge, where float
// and double may fall on different sides.
std::optional<GateRgba> repositioned(const Picture& source, double x, double y, double zoom, int gx, int gy);

// The gate frame's parts as the assembly reads them.
struct GatePieces {
  int width = 0;  // the assembled gate's size
  int height = 0;
  Picture left, right, top, bottom;
  Picture strip_left, strip_right;
};

struct StripLayout {
  bool left = false;
  bool right = false;
  double exposure = 0.0;  // stops: the setting plus the format's offset
};

// The assembled gate and its hole mask, of the pieces' width x height.
struct GateLayer {
  Picture overlay;
  Picture mask;
};

// Side pieces at the edges, top and bottom pieces between them, each read only
// inside its own size; the left strip at the left edge, the right one mirrored
// against the right edge (its column 0 on the last column); then the exposure
// rule (a negative exposure darkens only parts of luma below 0.5).
GateLayer assemble_gate(const GatePieces& pieces, const StripLayout& strips);

// The middle of `in`, `left` and `top` texels cut away, width x height kept.
Picture cropped(const Picture& in, int left, int top, int width, int height);

// A gate larger than the frame with equal parts cut on either side, as the
// stage crops it (fractions of the gate, whole texels in single precision).
Picture fitted_to_frame(const Picture& gate, int frame_width, int frame_height);

// `overlay` laid over `picture` (of the destination's size), centred: above
// and below it the picture continues shifted by whole overlay heights, beside
// it the picture is black; the result opaque, its colour clamped to [0, 1].
Picture overlay_gate(const Picture& picture, const Picture& overlay);

}  // namespace velmarin::reference
