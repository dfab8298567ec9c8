// Gate frames and perforation strips of the seven film formats.
//
// A gate frame is black material (RGB 0, alpha 255) round a transparent window
// that sits where the format's geometry puts it. Alpha is a function of the
// signed distance to the window's edge: a rounded rectangle whose sides are
// moved a few pixels per frame and waver a few pixels along their length. The
// soft edge is centred on that line, so the whole transition stays within
// jitter + waver + half the edge width (at most 4 + 3 + 10 pixels) of the
// geometry.
//
// Rows are drawn one at a time straight into the encoder; only the pixels near
// an edge are computed, the rest is filled.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "film_images.h"

namespace film_images {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Gate image size and window (left, top, right, bottom) of each catalogue
// row; the values of the gate catalogue's geometry table.
struct Format {
  int width, height;
  int left, top, right, bottom;
  // Perforation strip width and hole layout.
  int strip_width;
  enum Holes { kSuper8, kSixteen, kThirtyFive } holes;
  int hole_count;  // for kThirtyFive
};

constexpr std::array<Format, kFormats> kFormatTable = {{
    {4096, 2254, 780, 50, 3640, 2204, 1077, Format::kSuper8, 1},
    {4096, 2254, 620, 50, 3490, 2204, 663, Format::kSixteen, 1},
    {4420, 2254, 580, 50, 4260, 2204, 663, Format::kSixteen, 1},
    {4096, 2254, 380, 200, 3740, 2050, 663, Format::kSixteen, 1},
    {4096, 2254, 620, 50, 3490, 2204, 791, Format::kThirtyFive, 4},
    {4096, 1654, 624, 36, 3490, 1616, 790, Format::kThirtyFive, 3},
    {8400, 2808, 590, 50, 7800, 2750, 790, Format::kThirtyFive, 5},
}};

// Corner radius range of each shape, in pixels of the gate image.
constexpr double kCornerRadius[kShapes][2] = {{45, 95}, {2, 14}, {180, 290}};

constexpr int kMaxJitter = 4;
constexpr double kMaxWaver = 3.0;

inline void put(std::uint8_t* p, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  p[0] = r;
  p[1] = g;
  p[2] = b;
  p[3] = a;
}

void fill(std::uint8_t* row, int from, int to, std::uint8_t alpha) {
  for (int x = from; x < to; ++x) put(row + 4 * x, 0, 0, 0, alpha);
}

// A side's displacement along its length: two slow sine waves whose
// amplitudes sum to at most kMaxWaver.
std::vector<float> waver(Random& random, int length) {
  const double a1 = random.uniform(0.8, 1.8);
  const double a2 = random.uniform(0.3, kMaxWaver - a1);
  const double f1 = random.uniform(1.0, 3.0) * 2 * kPi / length;
  const double f2 = random.uniform(5.0, 11.0) * 2 * kPi / length;
  const double p1 = random.uniform(0, 2 * kPi);
  const double p2 = random.uniform(0, 2 * kPi);
  std::vector<float> values(static_cast<std::size_t>(length));
  for (int i = 0; i < length; ++i)
    values[static_cast<std::size_t>(i)] = static_cast<float>(a1 * std::sin(f1 * i + p1) + a2 * std::sin(f2 * i + p2));
  return values;
}

struct GateShape {
  const Format& format;
  double left, top, right, bottom;  // the 50 % line before waver
  std::array<double, 4> radius;     // top-left, top-right, bottom-right, bottom-left
  double edge;                      // soft edge width
  double gamma;                     // profile of the soft edge
  std::vector<float> wl, wr, wt, wb;
  int reach;  // bound of the edge's distance from the nominal window, in pixels
  int max_radius;

  GateShape(const Format& f, int shape, Random& random) : format(f) {
    left = f.left + random.integer(-kMaxJitter, kMaxJitter);
    right = f.right + random.integer(-kMaxJitter, kMaxJitter);
    top = f.top + random.integer(-kMaxJitter, kMaxJitter);
    bottom = f.bottom + random.integer(-kMaxJitter, kMaxJitter);
    const double r0 = random.uniform(kCornerRadius[shape][0], kCornerRadius[shape][1]);
    for (double& r : radius) r = std::clamp(r0 * random.uniform(0.9, 1.1), kCornerRadius[shape][0], kCornerRadius[shape][1]);
    // Wider soft edges in the largest format, whose images are twice as wide.
    edge = f.width > 6000 ? random.uniform(9.0, 19.0) : random.uniform(3.0, 9.0);
    gamma = random.uniform(0.6, 1.6);
    wl = waver(random, f.height);
    wr = waver(random, f.height);
    wt = waver(random, f.width);
    wb = waver(random, f.width);
    reach = kMaxJitter + static_cast<int>(std::ceil(kMaxWaver + edge / 2)) + 2;
    max_radius = static_cast<int>(std::ceil(*std::max_element(radius.begin(), radius.end())));
  }

  // Signed distance into the window (positive inside).
  double distance(int x, int y) const {
    const double dl = x + 0.5 - (left + wl[static_cast<std::size_t>(y)]);
    const double dr = (right + wr[static_cast<std::size_t>(y)]) - (x + 0.5);
    const double dt = y + 0.5 - (top + wt[static_cast<std::size_t>(x)]);
    const double db = (bottom + wb[static_cast<std::size_t>(x)]) - (y + 0.5);
    const double dx = std::min(dl, dr);
    const double dy = std::min(dt, db);
    const double r = dl < dr ? (dt < db ? radius[0] : radius[3]) : (dt < db ? radius[1] : radius[2]);
    if (dx < r && dy < r) return r - std::hypot(r - dx, r - dy);
    return std::min(dx, dy);
  }

  std::uint8_t alpha(int x, int y) const {
    const double t = (distance(x, y) + edge / 2) / edge;
    if (t <= 0) return 255;
    if (t >= 1) return 0;
    const double s = t * t * (3 - 2 * t);
    return static_cast<std::uint8_t>(std::lround(255.0 * std::pow(1 - s, gamma)));
  }

  void draw_row(int y, std::uint8_t* row) const {
    const int w = format.width;
    const int near_top = format.top - reach, far_bottom = format.bottom + reach;
    if (y < near_top || y > far_bottom) return fill(row, 0, w, 255);
    const int x0 = std::max(0, format.left - reach), x1 = std::min(w, format.right + reach);
    fill(row, 0, x0, 255);
    fill(row, x1, w, 255);
    const bool edge_rows = y < format.top + reach + max_radius || y > format.bottom - reach - max_radius;
    if (edge_rows) {
      for (int x = x0; x < x1; ++x) put(row + 4 * x, 0, 0, 0, alpha(x, y));
      return;
    }
    const int band = 2 * reach;
    for (int x = x0; x < x0 + band; ++x) put(row + 4 * x, 0, 0, 0, alpha(x, y));
    fill(row, x0 + band, x1 - band, 0);
    for (int x = x1 - band; x < x1; ++x) put(row + 4 * x, 0, 0, 0, alpha(x, y));
  }
};

// One perforation hole: a rounded rectangle (may reach past the strip's edge).
struct Hole {
  double left, top, right, bottom, radius;

  // Signed distance outside the hole (negative inside).
  double distance(double x, double y) const {
    const double cx = (left + right) / 2, cy = (top + bottom) / 2;
    const double hx = (right - left) / 2 - radius, hy = (bottom - top) / 2 - radius;
    const double qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
  }
};

std::vector<Hole> nominal_holes(const Format& f) {
  switch (f.holes) {
    case Format::kSuper8:
      return {{270, 780, 850, 1510, 70}};
    case Format::kSixteen: {
      // One hole at the frame line, cut by the strip's top and bottom edges.
      const double h = 2 * 192.0;
      return {{100, -h / 2 - 1, 565, h / 2 - 1, 45}, {100, f.height - 175.0, 565, f.height - 175.0 + h, 45}};
    }
    case Format::kThirtyFive: {
      std::vector<Hole> holes;
      const double pitch = 560, tall = 220;
      const double first = (f.height - (f.hole_count - 1) * pitch - tall) / 2;
      for (int i = 0; i < f.hole_count; ++i) holes.push_back({227, first + i * pitch, 557, first + i * pitch + tall, 28});
      return holes;
    }
  }
  return {};
}

}  // namespace

FrameSize gate_size(int format) { return {kFormatTable[format].width, kFormatTable[format].height}; }
FrameSize strip_size(int format) { return {kFormatTable[format].strip_width, kFormatTable[format].height}; }

Bytes draw_gate_frame(int format, int shape, int index) {
  Random random(1, static_cast<std::uint64_t>(format), static_cast<std::uint64_t>(shape),
                static_cast<std::uint64_t>(index));
  const GateShape gate(kFormatTable[format], shape, random);
  return encode_png({gate.format.width, gate.format.height, 4, true},
                    [&gate](int y, std::uint8_t* row) { gate.draw_row(y, row); });
}

Bytes draw_empty_gate(int format) {
  const Format& f = kFormatTable[format];
  return encode_png({f.width, f.height, 4, true},
                    [&f](int, std::uint8_t* row) { std::memset(row, 0, static_cast<std::size_t>(f.width) * 4); });
}

std::pair<Bytes, Bytes> draw_strip_frames(int format, int index) {
  const Format& f = kFormatTable[format];
  Random random(2, static_cast<std::uint64_t>(format), 0, static_cast<std::uint64_t>(index));
  // The whole strip moves a few pixels, each hole a little more.
  const double shift_x = random.uniform(-3, 3), shift_y = random.uniform(-4, 4);
  std::vector<Hole> holes = nominal_holes(f);
  for (Hole& hole : holes) {
    const double dx = shift_x + random.uniform(-1, 1), dy = shift_y + random.uniform(-1.5, 1.5);
    hole.left += dx;
    hole.right += dx;
    hole.top += dy;
    hole.bottom += dy;
  }
  const double halo_width = random.uniform(6, 16);
  const double halo_peak = random.uniform(14, 28);
  // Orange on the left of a hole, blue on its right, mixed across its middle.
  const double orange[3] = {255, random.uniform(120, 160), random.uniform(20, 50)};
  const double blue[3] = {random.uniform(30, 60), random.uniform(110, 150), 255};
  const int reach = static_cast<int>(std::ceil(halo_width)) + 2;

  // Per pixel: hole coverage and halo, shared by both modes.
  struct Sample {
    float hole;
    float halo;
    float mix;
  };
  std::vector<Sample> samples(static_cast<std::size_t>(f.strip_width));
  const auto sample_row = [&](int y) {
    std::fill(samples.begin(), samples.end(), Sample{0, 0, 0});
    for (const Hole& hole : holes) {
      if (y + 0.5 < hole.top - reach || y + 0.5 > hole.bottom + reach) continue;
      const int x0 = std::max(0, static_cast<int>(hole.left) - reach);
      const int x1 = std::min(f.strip_width, static_cast<int>(hole.right) + reach + 1);
      const double cx = (hole.left + hole.right) / 2, half = (hole.right - hole.left) / 2;
      for (int x = x0; x < x1; ++x) {
        const double d = hole.distance(x + 0.5, y + 0.5);
        Sample& s = samples[static_cast<std::size_t>(x)];
        const double cover = std::clamp(0.5 - d, 0.0, 1.0);
        s.hole = std::max(s.hole, static_cast<float>(cover));
        if (d > 0 && d < halo_width) {
          const double fade = 1 - d / halo_width;
          s.halo = std::max(s.halo, static_cast<float>(halo_peak * fade * fade));
          s.mix = static_cast<float>(std::clamp((x + 0.5 - cx) / half * 0.5 + 0.5, 0.0, 1.0));
        }
      }
    }
  };
  const auto paint = [&](std::uint8_t* row, double hole_level) {
    for (int x = 0; x < f.strip_width; ++x) {
      const Sample& s = samples[static_cast<std::size_t>(x)];
      std::uint8_t* p = row + 4 * x;
      if (s.hole <= 0 && s.halo <= 0) {
        put(p, 0, 0, 0, 0);
        continue;
      }
      // The hole laid over its halo (straight alpha: colour and alpha mix apart).
      const double halo_alpha = s.halo / 255.0;
      const double a = s.hole + halo_alpha * (1 - s.hole);
      std::uint8_t rgb[3];
      for (int c = 0; c < 3; ++c) {
        const double halo = orange[c] * (1 - s.mix) + blue[c] * s.mix;
        const double value = (hole_level * s.hole + halo * halo_alpha * (1 - s.hole)) / a;
        rgb[c] = static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 255.0)));
      }
      put(p, rgb[0], rgb[1], rgb[2], static_cast<std::uint8_t>(std::lround(a * 255)));
    }
  };
  const double white = random.uniform(250, 254.4);
  const PngLayout layout{f.strip_width, f.height, 4, true};
  // Rows are sampled once per row index; the two encodes ask for the same
  // rows in the same order, so the last sampled row is kept.
  int sampled = -1;
  const auto rows_for = [&](double level) {
    return [&, level](int y, std::uint8_t* row) {
      if (y != sampled) {
        sample_row(y);
        sampled = y;
      }
      paint(row, level);
    };
  };
  Bytes negative = encode_png(layout, rows_for(0.0));
  Bytes positive = encode_png(layout, rows_for(white));
  return {std::move(negative), std::move(positive)};
}

}  // namespace film_images
