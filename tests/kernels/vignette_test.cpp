// The vignette stage on the GPU (OpenCL) against a double-precision model of
// its binder and kernel, and the overscan mask hand-over.

#include "velmarin/kernels/vignette_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "opencl_test_support.h"
#include "stage_reference.h"

namespace velmarin {
namespace {

using testing::shared_queue;

// One frame as tightly packed RGBA floats in rows: texel (x, y) starts at float (y * width + x) *
// 4, which is how run uploads it and how the tests index the read-back.
struct Picture {
  std::size_t width;
  std::size_t height;
  std::vector<float> rgba;
};

// Colours over [-0.1, 1.1] that vary along both axes, alphas 1 and 0.3.
Picture picture(std::size_t width, std::size_t height) {
  Picture p{width, height, std::vector<float>(width * height * 4)};
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      float* texel = &p.rgba[(y * width + x) * 4];
      // Red rises with x from -0.1 and never reaches 1.1: for width 64, x = 32 gives -0.1 + 0.6 =
      // 0.5, and x = 63 gives about 1.081. Green does the same along y.
      texel[0] = -0.1f + 1.2f * static_cast<float>(x) / static_cast<float>(width);
      texel[1] = -0.1f + 1.2f * static_cast<float>(y) / static_cast<float>(height);
      // (x * 7 + y * 3) % 11 lies in 0..10, so blue steps through tenths from 0 to 1.
      texel[2] = static_cast<float>((x * 7 + y * 3) % 11) / 10.0f;
      // A checkerboard of alphas, so the opacity blend is checked against both opaque and
      // translucent texels.
      texel[3] = (x + y) % 2 == 0 ? 1.0f : 0.3f;
    }
  return p;
}

// The destination copies the source's description, so the read-back has the same size and layout
// as p.rgba.
std::vector<float> run(VignetteKernel& stage, const Picture& p) {
  const auto source = testing::make_texture(shared_queue(), p.width, p.height, p.rgba);
  const auto destination = TextureHolder::Make(shared_queue(), source->get_desc());
  stage.process(source, destination);
  return testing::read_floats(destination);
}

double smoothstep(double e0, double e1, double x) {
  // Equal or crossed edges give a hard step at e0 instead of dividing by zero or by a negative
  // width.
  if (e1 <= e0) return x < e0 ? 0.0 : 1.0;
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  // For example, e0 = 0.2, e1 = 0.4 and x = 0.3 give t = 0.5 and a result of 0.5.
  return t * t * (3.0 - 2.0 * t);
}

double scaled(const ScaledParam& p) {
  // A linear map of value from [min, max] onto [out_min, out_max]. For example, 25 in [0, 100]
  // onto [0, 2] gives 0.5.
  return p.out_min + (double(p.value) - p.min) / (double(p.max) - p.min) * (double(p.out_max) - p.out_min);
}

// What the binder binds, in double and then rounded to the kernel's floats.
struct Bound {
  // Kept as floats, so the model starts from the same rounded values the kernel receives.
  float cx, cy, start, end, exposure, ratio, opacity;
};

Bound bound(states::Vignette v, double width, double height) {
  // v is a copy, so this change, and the forced range below, stay within this call.
  if (height > width) v.gradient.value = static_cast<float>(v.gradient.value * width / height);
  const bool mask = v.mask_view.mode || v.position.in_progress;
  // Dragging the centre or viewing the mask shows a hard mask: the range drops to its minimum,
  // exposure becomes -3 and opacity 1.
  if (mask) v.gradient_range.value = v.gradient_range.min;
  const double range = scaled(v.gradient_range);
  // A range no wider than a float's epsilon falls back to the fixed feathers 0.0001 and 0.001,
  // which keeps start below end.
  const bool zero = std::fabs(range) <= 1.1920929e-7;
  const double size = scaled(v.gradient);
  // The centre is mapped from [-1, 1] to [0, 1]: a coordinate of 0.5 lands at 0.75.
  return Bound{static_cast<float>((v.position.coord.x + 1.0) * 0.5),
               static_cast<float>((v.position.coord.y + 1.0) * 0.5),
               static_cast<float>(size - (zero ? 0.0001 : range)),
               static_cast<float>(size + (zero ? 0.001 : range)),
               mask ? -3.0f : v.exposure.value,
               static_cast<float>((scaled(v.ratio) - 0.5) * 2.0),
               mask ? 1.0f : static_cast<float>(scaled(v.opacity))};
}

// The kernel at texel (x, y), and the slope of its edge there (the change of
// the result per unit of distance), which turns a float's rounding of the
// distance into an error.
reference::Rgba model(const Bound& b, double w, double h, double x, double y, const reference::Rgba& c,
                      double* slope) {
  // Scaling y by h / w and the edges by the same factor measures the distance in units of the
  // width for both axes.
  const double scale = h / w;
  // A positive ratio stretches the x distance by 1 + ratio, and a negative one stretches y by 1 -
  // ratio. The other axis keeps its plain scale.
  const double rx = b.ratio < 0 ? 1.0 : 1.0 + b.ratio;
  const double ry = b.ratio < 0 ? scale * (1.0 - b.ratio) : scale;
  const double start = b.start * scale;
  const double end = b.end * scale;
  const double d = std::hypot(x / w * rx - b.cx * rx, y / h * ry - b.cy * ry);
  const double p = smoothstep(start, end, d);
  *slope = end > start ? 1.5 / (end - start) : 0.0;
  reference::Rgba over = c;
  // p = 0 leaves the colour, and p = 1 gives it times 2^exposure. At exposure -1.5 that factor is
  // about 0.354.
  for (int i = 0; i < 3; ++i) over[i] = c[i] + (c[i] * std::exp2(b.exposure) - c[i]) * p;
  return reference::blend_normal(c, over, b.opacity);
}

TEST(VignetteKernel, MatchesTheModelOverShapesCentresFeathersAndMaskView) {
  struct Size {
    std::size_t w, h;
  };
  // Landscape and portrait, with three ratios, two centres, two ranges and mask view on or off: 48
  // settings in all.
  for (const Size& size : {Size{64, 36}, Size{36, 64}})
    for (const float ratio : {-100.0f, 0.0f, 100.0f})
      for (const math::float2& centre : {math::float2{0.0f, 0.0f}, math::float2{0.5f, -0.3f}})
        for (const float range : {0.0f, 20.0f})
          for (const bool mask_view : {false, true}) {
            SCOPED_TRACE(::testing::Message() << size.w << "x" << size.h << " ratio " << ratio << " centre "
                                              << centre.x << "," << centre.y << " range " << range
                                              << " mask view " << mask_view);
            State state;
            states::Vignette& v = state.vignette_options;
            v.enabled = true;
            v.ratio.value = ratio;
            v.position.coord = centre;
            v.gradient_range.value = range;
            v.mask_view.mode = mask_view;
            v.exposure.value = -1.5f;
            v.opacity.value = 80.0f;
            VignetteKernel stage(shared_queue(), state);
            const Picture in = picture(size.w, size.h);
            const std::vector<float> gpu = run(stage, in);
            const Bound b = bound(v, double(size.w), double(size.h));
            double worst = 0.0;
            for (std::size_t y = 0; y < size.h; ++y)
              for (std::size_t x = 0; x < size.w; ++x) {
                const std::size_t i = (y * size.w + x) * 4;
                const reference::Rgba c{in.rgba[i], in.rgba[i + 1], in.rgba[i + 2], in.rgba[i + 3]};
                double slope = 0.0;
                const reference::Rgba expected = model(b, double(size.w), double(size.h), double(x), double(y), c,
                                                       &slope);
                // The GPU's distance is a float: its rounding moves the edge.
                const double allowed = 1e-5 + slope * 3e-7 * 4.0;
                for (int k = 0; k < 4; ++k) {
                  const double error = std::fabs(gpu[i + k] - expected[k]);
                  // worst records the largest excess over the allowance. The ASSERT after the
                  // loops then stops the test at the first failing setting, so the remaining
                  // settings are not run.
                  worst = std::max(worst, error - allowed);
                  EXPECT_LE(error, allowed) << "texel " << x << "," << y << " channel " << k;
                }
              }
            ASSERT_LE(worst, 0.0);
          }
}

TEST(VignetteKernel, DraggingTheCentreShowsTheHardMaskWhateverTheSettings) {
  states::Vignette v;
  v.exposure.value = 1.0f;
  v.opacity.value = 10.0f;
  v.position.in_progress = true;
  const VignetteKernel::Arguments a = VignetteKernel::arguments(v, 1920, 1080);
  EXPECT_EQ(a.exposure, -3.0f);
  EXPECT_EQ(a.opacity, 1.0f);
  // With the default state, the size scales to 0.5, and the minimum range falls back to the fixed
  // feathers.
  EXPECT_FLOAT_EQ(a.start_point, 0.5f - 0.0001f);
  EXPECT_FLOAT_EQ(a.end_point, 0.5f + 0.001f);
  // A portrait frame shrinks the size by width / height.
  v.position.in_progress = false;
  const VignetteKernel::Arguments portrait = VignetteKernel::arguments(v, 1080, 1920);
  // The range cancels in start + end, which leaves twice the size: 2 * 0.5 * 1080 / 1920 = 0.5625.
  EXPECT_FLOAT_EQ(portrait.start_point + portrait.end_point, 2.0f * 0.5f * 1080.0f / 1920.0f);
}

// A negative feather crosses the edges; the guarded smoothstep keeps the
// result defined, and non-finite inputs come out finite.
TEST(VignetteKernel, CrossedEdgesAndNonFiniteInputsGiveFiniteOutput) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const float kNan = std::numeric_limits<float>::quiet_NaN();
  State state;
  state.vignette_options.gradient_range = {50.0f, 0.0f, 100.0f, -1.0f, 1.0f};
  state.vignette_options.opacity.value = 50.0f;
  Picture in = picture(16, 9);
  const float odd[] = {kInf, -kInf, kNan, 1e30f, -5.0f, 5.0f};
  // With a stride of 5 over 4 channels, the replaced floats cycle through red, green, blue and
  // alpha, so every channel meets every odd value.
  for (std::size_t i = 0; i < in.rgba.size(); ++i)
    if (i % 5 == 0) in.rgba[i] = odd[(i / 5) % 6];
  VignetteKernel stage(shared_queue(), state);
  for (const float value : run(stage, in)) EXPECT_TRUE(std::isfinite(value)) << value;
}

// ---- the overscan mask ------------------------------------------------------

struct Receiver {
  // Each delivery appends id to the shared order, so the test sees both the order of calls and how
  // many there were.
  explicit Receiver(std::vector<int>* order, int id) : order(order), id(id) {}
  void set_overscan_mask(std::shared_ptr<TextureHolder> texture) {
    order->push_back(id);
    mask = std::move(texture);
  }
  std::vector<int>* order;
  int id;
  std::shared_ptr<TextureHolder> mask;
};

TEST(OverscanMask, SubscribersRunOnceInOrderLateOnesGetNothingAndGoneOnesAreSkipped) {
  std::vector<int> order;
  auto publisher = std::make_shared<VignetteKernel>(shared_queue(), State{});
  auto first = std::make_shared<Receiver>(&order, 1);
  auto gone = std::make_shared<Receiver>(&order, 2);
  auto third = std::make_shared<Receiver>(&order, 3);
  subscribe_to_mask(publisher, first);
  subscribe_to_mask(publisher, gone);
  subscribe_to_mask(publisher, third);
  EXPECT_EQ(publisher->get_subscribers().size(), 3u);
  // The publisher still lists three subscribers, but this one is gone and must be skipped when the
  // mask is published.
  gone.reset();

  const auto mask = testing::make_texture(shared_queue(), 2, 2, std::vector<float>(16, 1.0f));
  publisher->set_mask(mask);
  // Created before the publication but subscribed only after it, so the first publish must not
  // reach it.
  auto late = std::make_shared<Receiver>(&order, 4);
  EXPECT_EQ(publisher->get_mask(), mask);
  publisher->publish();
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
  EXPECT_EQ(first->mask, mask);
  EXPECT_EQ(third->mask, mask);

  // Subscribed after the publication: nothing until the next one.
  subscribe_to_mask(publisher, late);
  EXPECT_EQ(late->mask, nullptr);
  publisher->publish();
  // The second publication reaches 1 and 3 again and then 4, in the order they subscribed.
  EXPECT_EQ(order, (std::vector<int>{1, 3, 1, 3, 4}));
  EXPECT_EQ(late->mask, mask);
}

}  // namespace
}  // namespace velmarin
