// The film gate on the GPU (OpenCL): the assembly of pieces and strips, the
// overscan stage against a double-precision model with a synthetic gate, its
// fallbacks, and where the picture goes for the built-in default format.

#include "velmarin/kernels/overscan_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gate_reference.h"
#include "opencl_test_support.h"
#include "velmarin/assets/gate_cache.h"
#include "velmarin/assets/gate_catalogue.h"
#include "velmarin/gpu/texture.h"
#include "velmarin/gpu/transform_kernel.h"
#include "velmarin/kernels/gate_assembly.h"
#include "velmarin/kernels/vignette_kernel.h"

namespace velmarin {
namespace {

using testing::shared_queue;
using Rgba = std::array<double, 4>;

struct Image {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<float> pixels;

  Rgba at(std::size_t x, std::size_t y) const {
    const float* p = &pixels[(y * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

Image download(const std::shared_ptr<TextureHolder>& texture) {
  return {texture->get_width(), texture->get_height(), testing::read_floats(texture)};
}

std::shared_ptr<TextureHolder> upload(const Image& image) {
  return testing::make_texture(shared_queue(), image.width, image.height, image.pixels);
}

// A texture whose texel (x, y) is `colour(x, y)`.
Image painted(std::size_t width, std::size_t height, const std::function<Rgba(std::size_t, std::size_t)>& colour) {
  Image image{width, height, std::vector<float>(width * height * 4)};
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      const Rgba c = colour(x, y);
      for (std::size_t k = 0; k < 4; ++k) image.pixels[(y * width + x) * 4 + k] = static_cast<float>(c[k]);
    }
  return image;
}

// The pieces' colours: two dark (red, blue) and two bright (green, yellow)
// under the exposure rule's luma of 0.5.
constexpr Rgba kLeft{0.8, 0.1, 0.1, 1};
constexpr Rgba kRight{0.1, 0.9, 0.1, 1};
constexpr Rgba kTop{0.1, 0.1, 0.8, 1};
constexpr Rgba kBottom{0.9, 0.9, 0.2, 1};
// The strips: white and black, their alpha rising by column, so a mirrored or
// shifted strip shows.
constexpr std::size_t kStripWidth = 4;
constexpr double kLeftStripAlpha[kStripWidth] = {0.2, 0.4, 0.6, 0.8};
constexpr double kRightStripAlpha[kStripWidth] = {0.1, 0.3, 0.5, 0.7};
constexpr std::size_t kSide = 8;       // the side pieces' width
constexpr std::size_t kBandHeight = 6;  // the top and bottom pieces' height in the stage tests

Rgba as_float(const Rgba& c) {
  return {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]), static_cast<float>(c[3])};
}

Image flat(std::size_t width, std::size_t height, const Rgba& colour) {
  return painted(width, height, [&](std::size_t, std::size_t) { return colour; });
}

Image strip(std::size_t height, const double (&alpha)[kStripWidth], double level) {
  return painted(kStripWidth, height, [&](std::size_t x, std::size_t) { return Rgba{level, level, level, alpha[x]}; });
}

// The gate frame of width x height as the layout says it looks: side pieces
// kSide wide, top and bottom pieces between them `band` high, the left strip
// at the left edge and the right strip mirrored at the right edge, then the
// exposure rule. Also the hole mask.
struct GateModel {
  std::size_t width, height, band;
  bool left_strip, right_strip;
  double exposure;

  Rgba colour(std::size_t x, std::size_t y, double* mask = nullptr) const {
    Rgba c{0, 0, 0, 0};
    const bool between = x >= kSide && x < width - kSide;
    if (x < kSide) c = reference::over(c, kLeft);
    if (x >= width - kSide) c = reference::over(c, kRight);
    if (between && y < band) c = reference::over(c, kTop);
    if (between && y >= height - band) c = reference::over(c, kBottom);
    double holes = 0;
    if (left_strip && x < kStripWidth) {
      c = reference::over(c, {1, 1, 1, kLeftStripAlpha[x]});
      holes += kLeftStripAlpha[x];
    }
    if (right_strip && x >= width - kStripWidth) {
      const double a = kRightStripAlpha[width - 1 - x];
      c = reference::over(c, {0, 0, 0, a});
      holes += a;
    }
    if (reference::gate_luma(c) < 0.5 || exposure >= 0)
      for (int k = 0; k < 3; ++k) c[k] = std::clamp(c[k] * std::exp2(exposure), 0.0, 1.0);
    if (mask) *mask = std::clamp(1 - holes, 0.0, 1.0);
    return c;
  }
  bool opaque(std::size_t x, std::size_t y) const {
    return x < kSide || x >= width - kSide || y < band || y >= height - band;
  }
};

// A gate format with the given picture window (in pixels of a gate image of
// `image` size) and strip layout.
std::shared_ptr<OverscanBundleDefinition> bundle(math::float2 image, math::float2 top_left, math::float2 bottom_right,
                                                 bool show_left = true, bool show_right = true,
                                                 float exposure_offset = 0) {
  auto b = std::make_shared<OverscanBundleDefinition>();
  b->id = "test_gate";
  b->geometry.image_size = image;
  b->geometry.top_left = top_left;
  b->geometry.bottom_left = {top_left.x, bottom_right.y};
  b->geometry.bottom_right = bottom_right;
  b->geometry.top_right = {bottom_right.x, top_left.y};
  b->perforations[0].show_left = show_left;
  b->perforations[0].show_right = show_right;
  b->exposure_offset = exposure_offset;
  return b;
}

// The gate a test hands in: pieces cut for whatever frame is asked, the band
// `band` high, strips alternating left and right.
class TestGates : public GateSource {
 public:
  explicit TestGates(std::shared_ptr<OverscanBundleDefinition> format, std::size_t band = kBandHeight)
      : format_(std::move(format)), band_(band) {}

  std::shared_ptr<const OverscanBundleDefinition> find(const std::string& id) override {
    return id == format_->id ? format_ : nullptr;
  }
  std::shared_ptr<OverscanSplit> get_gate(CommandQueue, const TextureDesc& frame, const OverscanBundleDefinition&,
                                          const states::Overscan&) override {
    if (throw_memory) throw texture::memory_exception("no memory for the gate");
    if (no_gate) return nullptr;
    auto split = std::make_shared<OverscanSplit>();
    split->desc = frame;
    split->left = upload(flat(kSide, frame.height, kLeft));
    split->right = upload(flat(kSide, frame.height, kRight));
    split->top = upload(flat(frame.width - 2 * kSide, band_, kTop));
    split->bottom = upload(flat(frame.width - 2 * kSide, band_, kBottom));
    return split;
  }
  std::shared_ptr<PerfSplit> get_perforation(CommandQueue, const TextureDesc& piece, const OverscanBundleDefinition&,
                                             const states::Overscan&) override {
    const bool left = strips_++ % 2 == 0;
    auto perf = std::make_shared<PerfSplit>();
    perf->texture = upload(left ? strip(piece.height, kLeftStripAlpha, 1) : strip(piece.height, kRightStripAlpha, 0));
    return perf;
  }

  bool no_gate = false;
  bool throw_memory = false;

 private:
  std::shared_ptr<OverscanBundleDefinition> format_;
  std::size_t band_;
  int strips_ = 0;
};

// The 40 x 40 layout: sides 8 x 40, top and bottom 24 x 10, strips 4 x 40.
struct AssemblyCase {
  const char* name;
  bool show_left, show_right, flip;
  int perforation_mode;
  float exposure, exposure_offset;
  bool left_drawn, right_drawn;
};

TEST(OverscanAssembly, PiecesAndStripsLandInTheirRegions) {
  const AssemblyCase cases[] = {
      {"both strips", true, true, false, 0, 0.0f, 0.0f, true, true},
      {"left only", true, false, false, 0, 0.0f, 0.0f, true, false},
      {"left only, flipped: right", true, false, true, 0, 0.0f, 0.0f, false, true},
      {"right only, flipped: left", false, true, true, 0, 0.0f, 0.0f, true, false},
      {"both, flipped: both", true, true, true, 0, 0.0f, 0.0f, true, true},
      {"positive strips", true, true, false, 1, 0.0f, 0.0f, true, true},
      {"mode 2 fetches strips but draws none", true, true, false, 2, 0.0f, 0.0f, false, false},
      {"negative exposure darkens the dark parts only", true, true, false, 0, -1.0f, 0.0f, true, true},
      {"positive exposure with the format's offset", true, true, false, 0, 0.25f, 0.25f, true, true},
  };
  constexpr std::size_t kSize = 40;
  constexpr std::size_t kBand = 10;
  for (const AssemblyCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto format = bundle({40, 40}, {8, 10}, {32, 30}, c.show_left, c.show_right, c.exposure_offset);
    auto gates = std::make_shared<TestGates>(format, kBand);
    states::Overscan overscan;
    overscan.flip = c.flip;
    overscan.perforation_mode = c.perforation_mode;
    overscan.exposure = c.exposure;
    const auto frame = upload(flat(kSize, kSize, {0.5, 0.5, 0.5, 1}));
    OverscanAssembler assembler(frame, format, overscan, gates);
    const auto layer = assembler.get_layer();
    ASSERT_TRUE(layer);
    const Image gate = download(layer->overlay);
    const Image mask = download(layer->mask);
    ASSERT_EQ(gate.width, kSize);
    ASSERT_EQ(gate.height, kSize);
    const GateModel model{kSize, kSize, kBand, c.left_drawn, c.right_drawn, c.exposure + c.exposure_offset};
    for (std::size_t y = 0; y < kSize; ++y)
      for (std::size_t x = 0; x < kSize; ++x) {
        double hole = 1;
        const Rgba expected = model.colour(x, y, &hole);
        const Rgba got = gate.at(x, y);
        for (int k = 0; k < 4; ++k) ASSERT_NEAR(got[k], expected[k], 1e-6) << x << "," << y << " channel " << k;
        const Rgba m = mask.at(x, y);
        ASSERT_NEAR(m[0], hole, 1e-6) << x << "," << y;
        ASSERT_EQ(m[0], m[1]);
        ASSERT_EQ(m[0], m[2]);
        ASSERT_EQ(m[3], 1.0f);
      }
    // The window is empty, the strips stop at their width, and the right
    // strip's column 0 sits on the last column.
    EXPECT_EQ(gate.at(20, 20), (Rgba{0, 0, 0, 0}));
    if (c.exposure == 0.0f && c.exposure_offset == 0.0f) {
      EXPECT_EQ(gate.at(kStripWidth, 20), as_float(kLeft));
      EXPECT_EQ(gate.at(kSize - 1 - kStripWidth, 20), as_float(kRight));
    }
    if (c.right_drawn) {
      EXPECT_NEAR(mask.at(kSize - 1, 5)[0], 1 - kRightStripAlpha[0], 1e-6);
    }
  }
}

// The block as the device reads it: 68 bytes, each field at its offset.
TEST(OverscanAssembly, ParameterBlockBytes) {
  auto format = bundle({40, 40}, {8, 10}, {32, 30}, true, false, 1.0f);
  states::Overscan overscan;
  overscan.exposure = 0.5f;
  overscan.flip = true;
  const overscan_params_t params = OverscanAssembler::params(*format, overscan, 40, 4);
  static_assert(sizeof params == 68);
  unsigned char bytes[68];
  std::memcpy(bytes, &params, sizeof bytes);
  const auto at = [&](std::size_t offset) {
    float value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
  };
  for (std::size_t offset = 0; offset < 40; offset += 4) EXPECT_EQ(at(offset), 0.0f) << offset;
  EXPECT_FLOAT_EQ(at(40), 0.9f);  // 1 - 4 / 40
  EXPECT_EQ(at(44), 0.0f);
  EXPECT_EQ(at(48), 0.0f);  // the one-sided layout moved to the right by the flip
  EXPECT_EQ(at(52), 1.0f);
  EXPECT_EQ(at(56), 1.5f);  // the setting plus the format's offset
  EXPECT_EQ(at(60), 0.0f);
  EXPECT_EQ(at(64), 1.0f);

  overscan.perforation_mode = 2;
  const overscan_params_t hidden = OverscanAssembler::params(*format, overscan, 40, 4);
  EXPECT_EQ(hidden.perforation.left_opacity, 0.0f);
  EXPECT_EQ(hidden.perforation.right_opacity, 0.0f);
}

TEST(OverscanAssembly, MissingPiecesGiveNoLayer) {
  auto format = bundle({40, 40}, {8, 10}, {32, 30});
  auto gates = std::make_shared<TestGates>(format);
  gates->no_gate = true;
  OverscanAssembler assembler(upload(flat(40, 40, {0, 0, 0, 1})), format, states::Overscan{}, gates);
  EXPECT_EQ(assembler.get_layer(), nullptr);
}

// An overlay without texels has nothing to divide by: refused before the launch.
TEST(OverscanOverlay, AnEmptyOverlayIsRefused) {
  const auto picture = upload(flat(8, 8, {0.5, 0.5, 0.5, 1}));
  OverscanOverlayKernel overlay(shared_queue(), picture, upload(flat(8, 8, {0, 0, 0, 1})), nullptr);
  EXPECT_THROW(overlay.process(), std::invalid_argument);
}

// A flipped overlay reads column o - 1 - k: an overlay of the destination's
// size comes out mirrored texel for texel, unblurred.
TEST(OverscanOverlay, FlipsMirrorTexelForTexel) {
  const Image overlay = painted(6, 4, [](std::size_t x, std::size_t y) {
    return Rgba{x / 5.0, y / 3.0, 0.25, 1};
  });
  for (const bool h : {false, true})
    for (const bool v : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "h " << h << " v " << v);
      const auto destination = upload(flat(6, 4, {0, 0, 0, 1}));
      OverscanOverlayKernel(shared_queue(), upload(flat(6, 4, {0.5, 0.5, 0.5, 1})), destination, upload(overlay),
                            {.opacity = 1.0f, .h_flip = h, .v_flip = v})
          .process();
      const Image out = download(destination);
      for (std::size_t y = 0; y < 4; ++y)
        for (std::size_t x = 0; x < 6; ++x) {
          const Rgba expected = overlay.at(h ? 5 - x : x, v ? 3 - y : y);
          for (int k = 0; k < 4; ++k) ASSERT_NEAR(out.at(x, y)[k], expected[k], 1e-5) << x << "," << y;
        }
    }
}

// Above and below a shorter overlay the picture continues as on a film strip,
// shifted by whole overlay heights (row 0 of an 8-row frame under a 4-row
// overlay at row 2 shows row 4: -k / o in integers would truncate to 0 and
// show row 0); an opaque overlay texel over an infinite or NaN one stays
// finite, and their neighbours keep their own values.
TEST(OverscanOverlay, AboveAndBelowThePictureContinuesAsOnAStrip) {
  Image picture = painted(8, 8, [](std::size_t x, std::size_t y) { return Rgba{y / 8.0, x / 8.0, 0.5, 1}; });
  picture.pixels[(3 * 8 + 5) * 4] = INFINITY;
  picture.pixels[(3 * 8 + 6) * 4 + 1] = std::nanf("");
  // Transparent but for the texels over the infinite and the NaN ones.
  const Image overlay = painted(8, 4, [](std::size_t x, std::size_t y) {
    return y == 1 && (x == 5 || x == 6) ? Rgba{0.25, 0.25, 0.25, 1} : Rgba{0, 0, 0, 0};
  });
  const auto destination = upload(flat(8, 8, {0, 0, 0, 0}));
  OverscanOverlayKernel(shared_queue(), upload(picture), destination, upload(overlay)).process();
  const Image out = download(destination);
  const std::size_t shown[8] = {4, 5, 2, 3, 4, 5, 2, 3};
  for (std::size_t y = 0; y < 8; ++y)
    for (std::size_t x = 0; x < 8; ++x) {
      SCOPED_TRACE(::testing::Message() << x << "," << y);
      // The overlay repeats with the picture: row 7 shows overlay row 1 again.
      const bool covered = (y == 3 || y == 7) && (x == 5 || x == 6);
      const Rgba expected = covered ? Rgba{0.25, 0.25, 0.25, 1} : Rgba{shown[y] / 8.0, x / 8.0, 0.5, 1};
      for (int k = 0; k < 4; ++k) ASSERT_NEAR(out.at(x, y)[k], expected[k], 1e-5) << "channel " << k;
    }
}

// The viewport overlay: the overlay over opaque black inside its rectangle,
// red outside it.
TEST(OverscanOverlay, ViewportShowsWhereTheOverlayLands) {
  const Image overlay = flat(2, 2, {0, 1, 0, 0.5});
  const auto destination = upload(flat(4, 4, {0, 0, 0, 0}));
  ViewportOverlayKernel(shared_queue(), upload(flat(4, 4, {0.5, 0.5, 0.5, 1})), destination, upload(overlay),
                        {1.0f, 1.0f})
      .process();
  const Image out = download(destination);
  for (std::size_t y = 0; y < 4; ++y)
    for (std::size_t x = 0; x < 4; ++x) {
      const bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
      const Rgba expected = inside ? Rgba{0, 0.5, 0, 0.75} : Rgba{1, 0, 0, 1};
      for (int k = 0; k < 4; ++k) ASSERT_NEAR(out.at(x, y)[k], expected[k], 1e-6) << x << "," << y;
    }
}

// --- The overscan stage -----------------------------------------------------

// A smooth picture, so the comparison measures where the picture went.
Image gradient(std::size_t width, std::size_t height) {
  return painted(width, height, [&](std::size_t x, std::size_t y) {
    return Rgba{0.2 + 0.6 * double(x) / double(width), 0.3 + 0.4 * double(y) / double(height), 0.5, 1};
  });
}

reference::Picture as_picture(const Image& image) {
  reference::Picture p{int(image.width), int(image.height), {}};
  for (std::size_t i = 0; i < image.pixels.size(); i += 4)
    p.texels.push_back({image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]});
  return p;
}

// The stage's frame against the model: window texels the repositioned
// picture, gate texels the gate; and the published mask.
void expect_framed(const Image& out, const Image& mask, const Image& picture, const reference::GatePlacement& p,
                   const GateModel& gate) {
  ASSERT_EQ(out.width, picture.width);
  ASSERT_EQ(out.height, picture.height);
  ASSERT_EQ(mask.width, picture.width);
  ASSERT_EQ(mask.height, picture.height);
  const reference::Picture source = as_picture(picture);
  for (std::size_t y = 0; y < out.height; ++y)
    for (std::size_t x = 0; x < out.width; ++x) {
      double hole = 1;
      const Rgba g = gate.colour(x, y, &hole);
      std::optional<Rgba> expected = g;
      if (!gate.opaque(x, y)) {
        expected = reference::repositioned(source, p.x, p.y, p.lens_zoom, int(x), int(y));
        if (expected) (*expected)[3] = 1;  // the gate's composition is opaque
      }
      if (expected) {
        for (int k = 0; k < 4; ++k)
          ASSERT_NEAR(out.at(x, y)[k], (*expected)[k], 1e-4) << x << "," << y << " channel " << k;
      }
      const Rgba m = mask.at(x, y);
      ASSERT_GE(m[0], 0.0f);
      ASSERT_LE(m[0], 1.0f);
      ASSERT_NEAR(m[0], hole, 1e-5) << x << "," << y;
    }
}

// A 48 x 32 frame, the window 320 x 200 of a 480 x 320 gate image, off centre.
std::shared_ptr<OverscanBundleDefinition> off_centre_format() { return bundle({480, 320}, {90, 60}, {410, 260}); }

State overscan_on() {
  State state;
  state.overscan.enabled = true;
  state.overscan.id = "test_gate";
  state.vignette_options.enabled = false;
  return state;
}

struct StageRun {
  Image out;
  Image mask;
  int deliveries = 0;
};

StageRun run(const State& state, const std::shared_ptr<GateSource>& gates, const Image& picture) {
  auto stage = std::make_shared<OverscanKernel>(shared_queue(), state, nullptr, nullptr, false, "", gates);
  StageRun result;
  stage->subscribe([&result] { ++result.deliveries; });
  const auto destination = upload(flat(picture.width, picture.height, {0, 0, 0, 0}));
  stage->process(upload(picture), destination);
  result.out = download(destination);
  if (stage->get_mask()) result.mask = download(stage->get_mask());
  return result;
}

TEST(OverscanStage, FramesThePictureAsTheModelDoes) {
  struct Case {
    const char* name;
    void (*change)(states::Overscan&);
  };
  const Case cases[] = {
      {"defaults", [](states::Overscan&) {}},
      {"offsets", [](states::Overscan& o) {
         o.offset_x.value = 20;
         o.offset_y.value = -10;
       }},
      {"flip mirrors the window's offset", [](states::Overscan& o) { o.flip = true; }},
      {"scale halfway fades the window's offset", [](states::Overscan& o) { o.scale.value = 50; }},
      {"lens zoom out", [](states::Overscan& o) { o.lens_zoom.value = 50; }},
  };
  const Image picture = gradient(48, 32);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto format = off_centre_format();
    State state = overscan_on();
    c.change(state.overscan);
    const StageRun r = run(state, std::make_shared<TestGates>(format), picture);
    EXPECT_EQ(r.deliveries, 1);
    const bool both = true;
    expect_framed(r.out, r.mask, picture, reference::place_gate(*format, state.overscan, 48, 32),
                  GateModel{48, 32, kBandHeight, both, both, 0.0});
  }
}

// The rotation functions of kernel_rotate90: mode 1 counter-clockwise, 2 clockwise.
Image turned(const Image& image, int mode) {
  const std::size_t w = image.height, h = image.width;
  return painted(w, h, [&](std::size_t x, std::size_t y) {
    return mode == 1 ? image.at(h - 1 - y, x) : image.at(y, w - 1 - x);
  });
}

// A film running across the frame: the gate is drawn on the turned frame and
// the result turned back, with the offsets on swapped axes.
TEST(OverscanStage, AcrossTheFrameEqualsTheTurnedModel) {
  const Image picture = gradient(32, 48);
  auto format = off_centre_format();
  State state = overscan_on();
  state.overscan.film_orientation = 1;
  state.overscan.offset_x.value = 16;
  const StageRun r = run(state, std::make_shared<TestGates>(format), picture);
  ASSERT_EQ(r.out.width, 32u);
  ASSERT_EQ(r.out.height, 48u);
  EXPECT_EQ(r.deliveries, 1);
  // The stage's turned frame is what the model frames.
  const Image working = turned(picture, 1);
  const Image out = turned(r.out, 1);
  const Image mask = turned(r.mask, 1);
  expect_framed(out, mask, working, reference::place_gate(*format, state.overscan, 48, 32),
                GateModel{48, 32, kBandHeight, true, true, 0.0});
}

// With the vignette on, the stage vignettes the moved picture: the vignette
// zoomed with it and centred on the gate window, its ratio mirrored on a
// turned frame. The reference runs the move and the vignette kernels with the
// settings so altered.
TEST(OverscanStage, TheVignetteFollowsThePicture) {
  for (const int orientation : {0, 1}) {
    SCOPED_TRACE(orientation);
    auto format = off_centre_format();
    State state = overscan_on();
    state.overscan.film_orientation = orientation;
    state.overscan.offset_x.value = 20;
    state.overscan.lens_zoom.value = 60;
    auto& v = state.vignette_options;
    v.enabled = true;
    v.exposure.value = -2.0f;
    v.gradient.value = 30;
    v.gradient_range.value = 20;
    v.ratio.value = 40;
    v.position.coord = {0.2f, -0.1f};
    const Image picture = orientation == 1 ? gradient(32, 48) : gradient(48, 32);
    const StageRun r = run(state, std::make_shared<TestGates>(format), picture);
    const Image out = orientation == 1 ? turned(r.out, 1) : r.out;

    const Image working = orientation == 1 ? turned(picture, 1) : picture;
    const auto p = OverscanKernel::placement(*format, state.overscan, 48, 32);
    const auto framed = upload(flat(48, 32, {0, 0, 0, 0}));
    TransformKernel(shared_queue(), {.x = -p.x, .y = -p.y, .scale_x = p.lens_zoom, .scale_y = p.lens_zoom},
                    upload(working), framed)
        .process();
    State moved = state;
    moved.vignette_options.gradient.value *= p.lens_zoom;
    moved.vignette_options.position.coord = {0.2f + 2 * (p.x - p.offset_x), -0.1f + 2 * (p.y - p.offset_y)};
    if (orientation == 1) moved.vignette_options.ratio.value = -40;
    const auto vignetted = upload(flat(48, 32, {0, 0, 0, 0}));
    VignetteKernel(shared_queue(), moved, framed, vignetted).process();
    const Image expected = download(vignetted);

    const GateModel gate{48, 32, kBandHeight, true, true, 0.0};
    int compared = 0;
    for (std::size_t y = 0; y < 32; ++y)
      for (std::size_t x = 0; x < 48; ++x) {
        if (gate.opaque(x, y)) continue;
        ++compared;
        for (int k = 0; k < 3; ++k)
          ASSERT_NEAR(out.at(x, y)[k], expected.at(x, y)[k], 1e-5) << x << "," << y << " channel " << k;
      }
    EXPECT_GT(compared, 500);
  }
}

// No gate to draw: the vignette when it is on, else the source as it is; no
// mask is published.
TEST(OverscanStage, WithoutAGateTheVignetteOrACopy) {
  struct Case {
    const char* name;
    void (*change)(State&, TestGates&);
  };
  const Case cases[] = {
      {"an id the catalogue does not hold", [](State& s, TestGates&) { s.overscan.id = "no_such_gate"; }},
      {"no gate pieces", [](State&, TestGates& g) { g.no_gate = true; }},
      {"overscan off", [](State& s, TestGates&) { s.overscan.enabled = false; }},
  };
  // Values a copy must keep bit for bit, beyond [0, 1] and not finite too.
  Image picture = gradient(24, 16);
  picture.pixels[0] = std::nanf("");
  picture.pixels[5] = INFINITY;
  picture.pixels[10] = -3.5f;
  for (const Case& c : cases)
    for (const bool vignette : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.name << (vignette ? ", vignette on" : ", vignette off"));
      auto gates = std::make_shared<TestGates>(off_centre_format());
      State state = overscan_on();
      state.vignette_options.enabled = vignette;
      state.vignette_options.exposure.value = -2.0f;
      c.change(state, *gates);
      const StageRun r = run(state, gates, picture);
      EXPECT_EQ(r.deliveries, 0);
      EXPECT_TRUE(r.mask.pixels.empty());
      Image expected = picture;
      if (vignette) {
        const auto destination = upload(flat(24, 16, {0, 0, 0, 0}));
        VignetteKernel(shared_queue(), state, upload(picture), destination).process();
        expected = download(destination);
      }
      ASSERT_EQ(r.out.pixels.size(), expected.pixels.size());
      EXPECT_EQ(std::memcmp(r.out.pixels.data(), expected.pixels.data(), expected.pixels.size() * sizeof(float)), 0);
    }
}

// A window centred on the gate image with the frame's aspect gives a cover
// zoom of exactly 1: the window's offset has no range to fade over and is 0,
// not 0 / 0.
TEST(OverscanStage, CoverZoomOfOneStaysFinite) {
  auto format = bundle({256, 128}, {64, 32}, {192, 96});
  State state = overscan_on();
  state.overscan.scale.value = 50;
  const auto p = OverscanKernel::placement(*format, state.overscan, 64, 32);
  EXPECT_EQ(p.cover_zoom, 1.0f);
  EXPECT_EQ(p.x, 0.0f);
  EXPECT_EQ(p.y, 0.0f);
  const Image picture = gradient(64, 32);
  const StageRun r = run(state, std::make_shared<TestGates>(format), picture);
  for (const float v : r.out.pixels) ASSERT_TRUE(std::isfinite(v));
  expect_framed(r.out, r.mask, picture, reference::place_gate(*format, state.overscan, 64, 32),
                GateModel{64, 32, kBandHeight, true, true, 0.0});
}

// A window narrower than a pixel still gives finite zooms.
TEST(OverscanStage, ADegenerateWindowStaysFinite) {
  auto format = bundle({256, 128}, {64, 32}, {64.5f, 96});
  const auto p = OverscanKernel::placement(*format, overscan_on().overscan, 64, 32);
  for (const float v : {p.cover_zoom, p.scale, p.lens_zoom, p.x, p.y}) EXPECT_TRUE(std::isfinite(v)) << v;
}

// The host's out-of-memory report must reach the render call.
TEST(OverscanStage, OutOfMemoryPropagates) {
  auto gates = std::make_shared<TestGates>(off_centre_format());
  gates->throw_memory = true;
  EXPECT_THROW(run(overscan_on(), gates, gradient(16, 16)), texture::memory_exception);
}

// The lens zoom compares the frame's width with the window's (window first):
// at the default format and lens zoom 50 a UHD frame keeps more of the
// picture than an HD one. With the order swapped both would give 0.98015.
TEST(OverscanPlacement, LensZoomFollowsTheFrameWidth) {
  const auto format = GateRepository::find("film_gates_academy_super_35mm_137");
  ASSERT_TRUE(format);
  states::Overscan overscan;
  overscan.lens_zoom.value = 50;
  struct Case {
    std::size_t width, height;
    double lens_zoom;
  };
  for (const Case& c : {Case{1920, 1080, 0.8483227}, Case{3840, 2160, 0.8588626}}) {
    SCOPED_TRACE(c.width);
    const auto p = OverscanKernel::placement(*format, overscan, c.width, c.height);
    EXPECT_NEAR(p.lens_zoom, c.lens_zoom, 1e-6);
    EXPECT_NEAR(p.cover_zoom, 1.04134, 1e-5);
  }
}

}  // namespace
}  // namespace velmarin
