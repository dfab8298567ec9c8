// Damage sprites: one grey light shape on black per sprite, drawn in floating
// point by stamping soft discs along curves, then scaled so the brightest
// pixel is a clearly bright core. The outermost ring is cleared to exactly 0
// so that a sprite drawn scaled never shows its square's edge.

#include <algorithm>
#include <array>
#include <cmath>

#include "film_images.h"

namespace film_images {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A run of `count` sprites of one size. Indexes within a damage type are numbered consecutively
// through its groups in list order.
struct Group {
  int width, height, count;
};
// Sizes in list order, per damage type.
const std::array<std::vector<Group>, kDamageTypes> kGroups = {{
    {{128, 128, 200}, {16, 16, 200}, {32, 32, 200}, {64, 64, 200}},
    {{128, 128, 200}, {256, 256, 200}, {64, 64, 200}},
    {{256, 1024, 50}, {64, 128, 50}, {128, 256, 50}, {128, 512, 50}},
}};

// Row-major float pixels, zero-initialised (black). Values are coverage times brightness, later
// scaled to 8 bits by draw_sprite.
struct Canvas {
  int width, height;
  std::vector<float> pixels;
  Canvas(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) {}

  // A disc of `radius` (soft over one pixel) at `value`, kept by maximum.
  void disc(double cx, double cy, double radius, double value) {
    // The box is clamped to 1 through size-2, so stamps never touch the outer ring that
    // draw_sprite clears anyway.
    const int x0 = std::max(1, static_cast<int>(std::floor(cx - radius - 1)));
    const int x1 = std::min(width - 2, static_cast<int>(std::ceil(cx + radius + 1)));
    const int y0 = std::max(1, static_cast<int>(std::floor(cy - radius - 1)));
    const int y1 = std::min(height - 2, static_cast<int>(std::ceil(cy + radius + 1)));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
        // Coverage is linear across one pixel at the rim. For radius 2: d 1.5 gives 1, d 2.2 gives
        // 0.3, d 2.5 or more gives 0.
        const double cover = std::clamp(radius + 0.5 - d, 0.0, 1.0);
        float& p = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
        // Takes the maximum rather than a sum, so overlapping stamps do not brighten where they
        // meet.
        p = std::max(p, static_cast<float>(cover * value));
      }
  }

  // A stroke along a cubic Bezier curve, thickness and brightness varying.
  void curve(const std::array<double, 8>& c, double thickness, double value, Random& random, double gaps = 0,
             double t0 = 0, double t1 = 1) {
    // The chord plus the control-polygon length overestimates the arc length. That keeps the
    // stamps dense.
    const double length = std::hypot(c[6] - c[0], c[7] - c[1]) + std::hypot(c[2] - c[0], c[3] - c[1]) +
                          std::hypot(c[4] - c[2], c[5] - c[3]) + std::hypot(c[6] - c[4], c[7] - c[5]);
    // About 2.5 stamps per pixel of length over the drawn parameter span, never fewer than 8. For
    // example, length 100 over the full span gives 250 steps.
    const int steps = std::max(8, static_cast<int>(length * 2.5 * (t1 - t0)));
    // These four draws happen before the loop in a fixed order. Reordering them changes every
    // sprite drawn from a given seed.
    const double wobble = random.uniform(0, 2 * kPi), rate = random.uniform(2, 7);
    const double gap_rate = random.uniform(8, 30), gap_phase = random.uniform(0, 2 * kPi);
    for (int i = 0; i <= steps; ++i) {
      const double t = t0 + (t1 - t0) * i / steps;
      // A sample is skipped when the sine falls below 2*gaps-1. With gaps 0.5 the threshold is 0,
      // so about half the samples are skipped; gaps 0 skips none.
      if (gaps > 0 && std::sin(t * gap_rate * 2 * kPi + gap_phase) < gaps * 2 - 1) continue;
      const double u = 1 - t;
      // Cubic Bezier in Bernstein form; c holds x0,y0, x1,y1, x2,y2, x3,y3.
      const double x = u * u * u * c[0] + 3 * u * u * t * c[2] + 3 * u * t * t * c[4] + t * t * t * c[6];
      const double y = u * u * u * c[1] + 3 * u * u * t * c[3] + 3 * u * t * t * c[5] + t * t * t * c[7];
      // Brightness ripples between 0.5 and 1.0 of `value` along the stroke.
      const double shade = 0.75 + 0.25 * std::sin(t * rate * 2 * kPi + wobble);
      disc(x, y, thickness / 2, value * shade);
    }
  }
};

void draw_dust(Canvas& canvas, Random& random) {
  // Uses only the width as size; every dust group is square.
  const double size = canvas.width;
  const double cx = size / 2 + random.uniform(-0.08, 0.08) * size;
  const double cy = size / 2 + random.uniform(-0.08, 0.08) * size;
  // One particle three times in four, otherwise 2 or 3. The first sits at the centre, and the
  // others are offset and drawn at 0.6 scale.
  const int particles = random.chance(0.75) ? 1 : random.integer(2, 3);
  for (int p = 0; p < particles; ++p) {
    const double px = cx + (p == 0 ? 0 : random.uniform(-0.15, 0.15) * size);
    const double py = cy + (p == 0 ? 0 : random.uniform(-0.15, 0.15) * size);
    const double scale = size * (p == 0 ? 1.0 : 0.6);
    switch (random.integer(0, 3)) {
      case 0:  // speck
        // The minimum radius keeps a speck visible even in 16 x 16 sprites.
        canvas.disc(px, py, std::max(0.7, scale * random.uniform(0.04, 0.12)), random.uniform(0.8, 1.0));
        break;
      case 1: {  // clump of specks
        const int n = random.integer(3, 7);
        for (int i = 0; i < n; ++i)
          canvas.disc(px + random.uniform(-0.12, 0.12) * scale, py + random.uniform(-0.12, 0.12) * scale,
                      std::max(0.6, scale * random.uniform(0.02, 0.07)), random.uniform(0.6, 1.0));
        break;
      }
      case 2: {  // flake: a ragged blob
        const double r = std::max(1.0, scale * random.uniform(0.06, 0.16));
        const int n = random.integer(5, 9);
        for (int i = 0; i < n; ++i) {
          const double a = 2 * kPi * i / n + random.uniform(-0.3, 0.3);
          canvas.disc(px + std::cos(a) * r * 0.6, py + std::sin(a) * r * 0.6, r * random.uniform(0.4, 0.7),
                      random.uniform(0.7, 1.0));
        }
        break;
      }
      default: {  // short fibre
        const double a = random.uniform(0, kPi), half = scale * random.uniform(0.12, 0.3);
        const double bend = scale * random.uniform(-0.1, 0.1);
        const double dx = std::cos(a) * half, dy = std::sin(a) * half;
        // (dx, dy) has length `half`, so (-dy, dx)/half is a unit normal. The inner control points
        // sit at the thirds, pushed sideways by `bend`.
        canvas.curve({px - dx, py - dy, px - dx / 3 - dy / half * bend, py - dy / 3 + dx / half * bend,
                      px + dx / 3 - dy / half * bend, py + dy / 3 + dx / half * bend, px + dx, py + dy},
                     std::max(0.8, size * random.uniform(0.015, 0.035)), random.uniform(0.7, 1.0), random);
        break;
      }
    }
  }
}

void draw_hair(Canvas& canvas, Random& random) {
  const double size = canvas.width;
  const double margin = size * 0.08;
  const auto inside = [&] { return random.uniform(margin, size - margin); };
  // From near one side to near the opposite one, bent by two inner points.
  const bool across = random.chance(0.5);
  std::array<double, 8> c{};
  c[0] = across ? margin : inside();
  c[1] = across ? inside() : margin;
  c[6] = across ? size - margin : inside();
  c[7] = across ? inside() : size - margin;
  for (int i = 2; i < 6; ++i) c[static_cast<std::size_t>(i)] = inside();
  const double thickness = std::max(1.0, size / 128.0 * random.uniform(1.0, 2.2));
  const double value = random.uniform(0.75, 1.0);
  canvas.curve(c, thickness, value, random);
  // Under 0.25 forks the strand, 0.25 to 0.45 adds a loop, and the remaining 55 % stay plain.
  const double extra = random.uniform(0, 1);
  if (extra < 0.25) {  // forked: a branch leaves the strand near its middle
    const double t = random.uniform(0.3, 0.7), u = 1 - t;
    // The same Bezier evaluation as in curve, so the branch starts exactly on the strand at t.
    const double x = u * u * u * c[0] + 3 * u * u * t * c[2] + 3 * u * t * t * c[4] + t * t * t * c[6];
    const double y = u * u * u * c[1] + 3 * u * u * t * c[3] + 3 * u * t * t * c[5] + t * t * t * c[7];
    canvas.curve({x, y, inside(), inside(), inside(), inside(), inside(), inside()}, thickness * 0.8, value * 0.9,
                 random);
  } else if (extra < 0.45) {  // looped: a small ring on the strand
    const double r = size * random.uniform(0.06, 0.14);
    const double x = (c[2] + c[4]) / 2, y = (c[3] + c[5]) / 2;
    // A closed curve that starts and ends at the midpoint of the inner control points and bulges
    // to the right by up to about 1.8 r.
    canvas.curve({x, y, x + 1.8 * r, y - 1.4 * r, x + 1.8 * r, y + 1.4 * r, x, y}, thickness, value, random);
  }
}

void draw_scratch(Canvas& canvas, Random& random) {
  const double w = canvas.width, h = canvas.height;
  const double x = w / 2 + random.uniform(-0.08, 0.08) * w;
  const double lean = random.uniform(-0.04, 0.04) * w;
  const double top = h * random.uniform(0.03, 0.15), bottom = h * random.uniform(0.85, 0.97);
  const double sway = random.uniform(-0.05, 0.05) * w;
  const double thickness = std::max(1.0, w / 128.0 * random.uniform(1.0, 3.0));
  const double kind = random.uniform(0, 1);
  // Most are whole; some broken (long gaps) or dotted (short dashes).
  const double gaps = kind < 0.6 ? 0.0 : kind < 0.8 ? random.uniform(0.15, 0.3) : random.uniform(0.4, 0.6);
  canvas.curve({x - lean, top, x + sway, top + (bottom - top) / 3, x - sway, top + 2 * (bottom - top) / 3, x + lean,
                bottom},
               thickness, random.uniform(0.75, 1.0), random, gaps);
}

// Walks the groups, accumulating start indexes. For example, type 0 index 250 falls in the second
// group, which starts at 200.
const Group& group_of(int type, int index, int* first) {
  int start = 0;
  for (const Group& group : kGroups[static_cast<std::size_t>(type)]) {
    if (index < start + group.count) {
      if (first != nullptr) *first = start;
      return group;
    }
    start += group.count;
  }
  // An index past the total falls back to the last group, and *first is then left unset.
  return kGroups[static_cast<std::size_t>(type)].back();
}

}  // namespace

// The totals are 800 dust, 600 hair and 200 scratch sprites.
int sprite_count(int type) {
  int count = 0;
  for (const Group& group : kGroups[static_cast<std::size_t>(type)]) count += group.count;
  return count;
}

FrameSize sprite_size(int type, int index) {
  const Group& group = group_of(type, index, nullptr);
  return {group.width, group.height};
}

Bytes draw_sprite(int type, int index, int attempt, std::uint64_t* pixel_hash) {
  const Group& group = group_of(type, index, nullptr);
  // Stream 3 plus type, index and attempt: a new attempt gives a different drawing of the same
  // sprite, always the same one for those inputs.
  Random random(3, static_cast<std::uint64_t>(type), static_cast<std::uint64_t>(index),
                static_cast<std::uint64_t>(attempt));
  Canvas canvas(group.width, group.height);
  switch (type) {
    case 0:
      draw_dust(canvas, random);
      break;
    case 1:
      draw_hair(canvas, random);
      break;
    default:
      draw_scratch(canvas, random);
      break;
  }
  const float peak = *std::max_element(canvas.pixels.begin(), canvas.pixels.end());
  // The peak is floored at 1e-3 so an empty canvas cannot divide by zero. Otherwise the brightest
  // pixel maps to somewhere in 215 to 255.
  const double level = random.uniform(215, 255) / std::max(peak, 1e-3f);
  std::vector<std::uint8_t> grey(canvas.pixels.size());
  for (std::size_t i = 0; i < grey.size(); ++i)
    grey[i] = static_cast<std::uint8_t>(std::lround(std::clamp(canvas.pixels[i] * level, 0.0, 255.0)));
  // The outermost ring exactly black.
  for (int x = 0; x < group.width; ++x) {
    grey[static_cast<std::size_t>(x)] = 0;
    grey[static_cast<std::size_t>(group.height - 1) * static_cast<std::size_t>(group.width) + static_cast<std::size_t>(x)] = 0;
  }
  for (int y = 0; y < group.height; ++y) {
    grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(group.width)] = 0;
    grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(group.width) + static_cast<std::size_t>(group.width - 1)] = 0;
  }
  // 64-bit FNV-1a over the final grey bytes, taken after the ring is cleared. pixel_hash must be
  // non-null, as it is written unconditionally.
  std::uint64_t hash = 14695981039346656037ull;
  for (const std::uint8_t v : grey) hash = (hash ^ v) * 1099511628211ull;
  *pixel_hash = hash;
  // Encoded as three equal RGB channels with flat off, so the small sprites get libpng's adaptive
  // filters.
  return encode_png({group.width, group.height, 3, false}, [&](int y, std::uint8_t* row) {
    for (int x = 0; x < group.width; ++x) {
      const std::uint8_t v = grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(group.width) + static_cast<std::size_t>(x)];
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
    }
  });
}

}  // namespace film_images
