/*
 * Builds CPU reference results for a film-gate effect: where the gate sits and how far it zooms,
 * how a source image is resampled under that placement, how the gate overlay and its strip mask
 * are assembled from edge pieces, and how the overlay is cropped to a frame and blended over a
 * picture. The functions are independent and share the `over` compositor, the texel readers and
 * `mirrored_bilinear`. `fitted_to_frame` relies on `cropped` to do its trimming.
 */
#include "gate_reference.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "velmarin/assets/gate_catalogue.h"
#include "velmarin/states/damage.h"

namespace velmarin::reference {
namespace {

// Maps p.value linearly from [min, max] onto [out_min, out_max]; e.g. value 5 in [0, 10] onto [-1,
// 1] gives t = 0.5 and 0.
double scaled(const ScaledParam& p) {
  const double t = (double(p.value) - p.min) / (double(p.max) - p.min);
  return p.out_min + t * (double(p.out_max) - p.out_min);
}

bool inside(int x, int y, const Picture& piece) { return x >= 0 && y >= 0 && x < piece.width && y < piece.height; }

// Row-major read with no bounds check, so (x, y) must lie within the picture, as `inside` tests.
const GateRgba& texel(const Picture& p, int x, int y) {
  return p.texels[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)];
}

// Composites the piece's texel at (x, y) over `c` with its alpha scaled by `alpha`.
GateRgba over_piece(const GateRgba& c, const Picture& piece, int x, int y, double alpha) {
  GateRgba q = texel(piece, x, y);
  q[3] *= alpha;
  return over(c, q);
}

// NaN to 0, the rest clamped to the half-float range, as the kernels' finite reads.
GateRgba finite(GateRgba c) {
  for (double& v : c) v = std::isnan(v) ? 0.0 : std::clamp(v, -65504.0, 65504.0);
  return c;
}

}  // namespace

// Non-premultiplied source-over: alpha is oa + ba(1 − oa), and colour is the alpha-weighted sum
// divided by it. When that alpha is 0, d becomes 1 so the division stays finite. Skipping the base
// term when keep is 0 stops a non-finite base colour from becoming NaN through 0 × inf.
GateRgba over(const GateRgba& base, const GateRgba& overlay) {
  const double a = overlay[3] + base[3] * (1 - overlay[3]);
  const double d = a <= 0 ? a + 1 : a;
  const double keep = base[3] * (1 - overlay[3]);
  GateRgba r{};
  for (int k = 0; k < 3; ++k)
    r[k] = std::clamp((overlay[k] * overlay[3] + (keep == 0 ? 0.0 : base[k] * keep)) / d, 0.0, 1.0);
  r[3] = std::clamp(a, 0.0, 1.0);
  return r;
}

// Rec. 601 luma weights on the colour channels; alpha is ignored.
double gate_luma(const GateRgba& c) { return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]; }

GatePlacement place_gate(const OverscanBundleDefinition& b, const states::Overscan& o, double width,
                         double height) {
  const auto& g = b.geometry;
  // The window in whole texels, at least one.
  const double ww = std::max(std::trunc(double(g.top_right.x) - g.top_left.x), 1.0);
  const double wh = std::max(std::trunc(double(g.bottom_left.y) - g.top_left.y), 1.0);
  // Window centre as a fraction of the image size, 0.5 meaning centred.
  const double cx = (double(g.top_right.x) + g.top_left.x) / 2 / g.image_size.x;
  const double cy = (double(g.bottom_left.y) + g.top_left.y) / 2 / g.image_size.y;
  // Grows with the centre's distance from 0.5 on either axis: a centre at 0.5 gives 1, one at 0.26
  // gives about 1.49.
  const double off_centre = std::max(std::sqrt(std::fabs(cx - 0.5)) + 1, std::sqrt(std::fabs(cy - 0.5)) + 1);
  const auto cover = [&](double aw, double ah, double bw) {
    const double d = aw / bw;
    return std::max(aw / (d * ww), ah / (wh * d)) * off_centre;
  };
  GatePlacement p{};
  // Reduces to max(1, height·ww / (width·wh)) × off_centre; a 1920×1080 frame with a centred
  // 1000×800 window gives 1. scale then runs from 1 at o.scale.min up to this at o.scale.max.
  p.cover_zoom = cover(width, height, ww);
  p.scale = 1 + (double(o.scale.value) - o.scale.min) / (double(o.scale.max) - o.scale.min) * (p.cover_zoom - 1);
  // cover(ww, wh, width) reduces to width / ww × off_centre, so t is ww / (width × off_centre),
  // inverted if above 1. For example, 1920 over a 1000 window gives t ≈ 0.52. lens_zoom runs from
  // 1 at lens_zoom.max to t at lens_zoom.min.
  double t = 1 / cover(ww, wh, width);
  if (t > 1) t = 1 / t;
  p.lens_zoom =
      1 + (double(o.lens_zoom.max) - o.lens_zoom.value) / (double(o.lens_zoom.max) - o.lens_zoom.min) * (t - 1);
  double ox = scaled(o.offset_x);
  double oy = scaled(o.offset_y);
  if (o.film_orientation == 1) std::swap(ox, oy);
  // fade is 1 while scale is 1 and 0 once scale reaches cover_zoom, so the horizontal centre term
  // fades as the zoom covers the frame; the vertical term never fades.
  const double fade = p.cover_zoom == 1 ? 0 : (p.cover_zoom - p.scale) / (p.cover_zoom - 1);
  p.x = (o.flip ? -(cx - 0.5) : cx - 0.5) * fade + ox;
  p.y = (cy - 0.5) + oy;
  return p;
}

// Coordinates reflect into [0, 1] with period 2: 1.25 reads as 0.75 and −0.25 as 0.25. Texel
// centres sit at (i + 0.5)/n, so n = 4 and c = 0.5 blend texels 1 and 2 equally. Indices clamp, so
// within half a texel of a border both taps hit the edge texel.
GateRgba mirrored_bilinear(const Picture& image, double s, double t) {
  const auto axis = [](double c, int n, int& i0, int& i1, double& f) {
    const double m = std::fabs(c - 2 * std::nearbyint(0.5 * c));
    const double u = m * n - 0.5;
    i0 = static_cast<int>(std::floor(u));
    f = u - i0;
    i1 = std::min(i0 + 1, n - 1);
    i0 = std::max(i0, 0);
  };
  int x0, x1, y0, y1;
  double a, b;
  axis(s, image.width, x0, x1, a);
  axis(t, image.height, y0, y1, b);
  GateRgba r{};
  for (int k = 0; k < 4; ++k)
    r[k] = (1 - a) * (1 - b) * image.at(x0, y0)[k] + a * (1 - b) * image.at(x1, y0)[k] +
           (1 - a) * b * image.at(x0, y1)[k] + a * b * image.at(x1, y1)[k];
  return r;
}

// Maps output texel (gx, gy) back into source space by removing the offset around the centre and
// dividing by zoom. In exact arithmetic the aspect division and multiplication on v cancel.
std::optional<GateRgba> repositioned(const Picture& source, double x, double y, double zoom, int gx, int gy) {
  const double w = double(source.width), h = double(source.height);
  const double aspect = w / h;
  double u = gx / (w - 1) - x - 0.5;
  double v = (gy / (h - 1) - y - 0.5) / aspect;
  u /= zoom;
  v = v / zoom * aspect;
  const double px = u + 0.5, py = v + 0.5;
  // Points within 1e-4 of a border return no value, and points outside [0, 1] return opaque black.
  // gx = 0 with x = 0 and zoom 1 lands exactly on px = 0 and returns nothing.
  const auto near_edge = [](double p) { return std::fabs(p) < 1e-4 || std::fabs(p - 1) < 1e-4; };
  if (near_edge(px) || near_edge(py)) return std::nullopt;
  if (px < 0 || px > 1 || py < 0 || py > 1) return GateRgba{0, 0, 0, 1};
  return mirrored_bilinear(source, px, py);
}

// Paints left, right, top and bottom pieces in that order, then the enabled strips, each later one
// composited over the earlier. Left and top anchor to the top edge, right and bottom to the
// bottom, and top and bottom start after the left piece.
GateLayer assemble_gate(const GatePieces& pieces, const StripLayout& strips) {
  const int w = pieces.width, h = pieces.height;
  GateLayer layer{{w, h, {}}, {w, h, {}}};
  layer.overlay.texels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  layer.mask.texels.resize(layer.overlay.texels.size());
  const Picture& l = pieces.left;
  const Picture& r = pieces.right;
  const Picture& t = pieces.top;
  const Picture& b = pieces.bottom;
  // x − l.width < between is x < w − r.width, so top and bottom stop where the right piece begins.
  const int between = w - r.width - l.width;
  // The right strip begins where it ends on the right edge.
  const int right_origin = w - pieces.strip_right.width;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      GateRgba c{0, 0, 0, 0};
      if (inside(x, y, l)) c = over_piece(c, l, x, y, 1);
      if (inside(x - w + r.width, y - h + r.height, r)) c = over_piece(c, r, x - w + r.width, y - h + r.height, 1);
      if (x - l.width < between && inside(x - l.width, y, t)) c = over_piece(c, t, x - l.width, y, 1);
      if (x - l.width < between && y - h + b.height < h && inside(x - l.width, y - h + b.height, b))
        c = over_piece(c, b, x - l.width, y - h + b.height, 1);
      // Strip alphas are summed and the mask is 1 − sum clamped to [0, 1]; two overlapping opaque
      // strips give 0 rather than −1.
      double holes = 0;
      if (strips.left && inside(x, y, pieces.strip_left)) {
        holes += texel(pieces.strip_left, x, y)[3];
        c = over_piece(c, pieces.strip_left, x, y, 1);
      }
      // Equals w − 1 − x, so the right strip is read mirrored with its column 0 on the right edge;
      // w = 100 and x = 95 read column 4.
      const int mirrored = pieces.strip_right.width - 1 - (x - right_origin);
      if (strips.right && inside(mirrored, y, pieces.strip_right)) {
        holes += texel(pieces.strip_right, mirrored, y)[3];
        c = over_piece(c, pieces.strip_right, mirrored, y, 1);
      }
      // Zero or positive exposure scales every texel by 2^exposure, while negative exposure
      // darkens only texels with luma below 0.5. With −1, a 0.3-luma texel halves and a 0.7 one is
      // unchanged. The mask is untouched.
      if (gate_luma(c) < 0.5 || strips.exposure >= 0)
        for (int k = 0; k < 3; ++k) c[k] = std::clamp(c[k] * std::exp2(strips.exposure), 0.0, 1.0);
      const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
      layer.overlay.texels[at] = c;
      const double hole = std::clamp(1 - holes, 0.0, 1.0);
      layer.mask.texels[at] = {hole, hole, hole, 1};
    }
  return layer;
}

// The rectangle must lie inside `in`, since `texel` does not check bounds.
Picture cropped(const Picture& in, int left, int top, int width, int height) {
  Picture out{width, height, {}};
  out.texels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out.texels.push_back(texel(in, x + left, y + top));
  return out;
}

// Returns the gate unchanged when it fits; otherwise each overflowing axis is trimmed equally from
// both sides by floor(overflow / 2). A 2000×1000 gate in a 1920×1080 frame loses 40 columns each
// side and keeps its height. An overflow of 81 also cuts 40 a side, leaving one column more than
// the frame.
Picture fitted_to_frame(const Picture& gate, int frame_width, int frame_height) {
  const float wl = static_cast<float>(gate.width), hl = static_cast<float>(gate.height);
  const float wf = static_cast<float>(frame_width), hf = static_cast<float>(frame_height);
  if (wl <= wf && hl <= hf) return gate;
  const float sides = wl > wf ? (wl - wf) / wl * 0.5f : 0.0f;
  const float ends = hl > hf ? (hl - hf) / hl * 0.5f : 0.0f;
  const int cut_x = static_cast<int>(std::floor(wl * sides));
  const int cut_y = static_cast<int>(std::floor(hl * ends));
  return cropped(gate, cut_x, cut_y, gate.width - 2 * cut_x, gate.height - 2 * cut_y);
}

Picture overlay_gate(const Picture& picture, const Picture& overlay) {
  const int w = picture.width, h = picture.height;
  const int ow = overlay.width, oh = overlay.height;
  // Whole texels, truncated towards 0 as the kernel converts its float offset.
  const int sx = static_cast<int>(static_cast<float>(w - ow) / 2.0f);
  const int sy = static_cast<int>(static_cast<float>(h - oh) / 2.0f);
  Picture out{w, h, {}};
  out.texels.reserve(picture.texels.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int kx = x - sx, ky = y - sy;
      const bool in = kx >= 0 && kx < ow && ky >= 0 && ky < oh;
      bool shows = in;
      double row = y;
      // Rows above or below the overlay read the picture shifted by whole overlay heights and wrap
      // ky by one height. With oh = 100 and sy = 50, y = 10 gives ky = −40, so picture row 110 and
      // overlay row 60 are read. Texels only beside the overlay blend over opaque black.
      if (!in && ky < 0) {
        row = y + oh * std::ceil(double(-ky) / oh);
        ky += oh;
        shows = true;
      } else if (!in && ky >= oh) {
        row = y - oh * std::floor(double(ky) / oh);
        ky -= oh;
        shows = true;
      }
      // Whole-texel reads, clamped to the edge.
      GateRgba base = shows ? picture.at(x, static_cast<int>(row)) : GateRgba{0, 0, 0, 1};
      base = finite(base);
      // Columns outside the overlay, and rows still outside after one wrap, reflect back in
      // through `mirrored_bilinear`.
      const GateRgba v = mirrored_bilinear(overlay, (kx + 0.5) / ow, (ky + 0.5) / oh);
      GateRgba result{};
      // Alpha-weighted mix from base towards the overlay colour; the result is always opaque.
      for (int k = 0; k < 3; ++k) result[k] = std::clamp(base[k] + (v[k] - base[k]) * v[3], 0.0, 1.0);
      result[3] = 1;
      out.texels.push_back(result);
    }
  return out;
}

}  // namespace velmarin::reference
