// The stream transform kernel on the GPU (OpenCL), against the
// double-precision model of the kernel.

#include "velmarin/kernels/stream_transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "opencl_test_support.h"
#include "stage_harness.h"
#include "stream_transform_reference.h"
#include "velmarin/processor/stream_input.h"
#include "velmarin/processor/stream_tables.h"

namespace velmarin {
namespace {

using processor::reference::Color;
using testing::as_float;
using testing::shared_queue;

const processor::video::StreamInputPlugin& product_list() {
  static const processor::video::StreamInputPlugin list(
      {.host_type = 0, .extra_streams_enabled = true, .camera_stream_enabled = true});
  return list;
}

const StreamSpace& stream(const std::string& id) {
  if (id == "cineon_print_log") return processor::cineon_print_log_space();
  const std::size_t index = product_list().find_by_id(id);
  if (index == processor::StreamInput::npos) throw std::runtime_error("no stream " + id);
  return product_list().get(index);
}

// Pixels through the kernel.
std::vector<Color> run(const StreamSpace& space, int direction, float impact, const std::vector<Color>& pixels) {
  StreamTransform transform(shared_queue(), nullptr, nullptr, space, direction, impact, true);
  return testing::run_stage(transform, pixels);
}

// Stream codes and working values from below the tables' domain to above it,
// with the domain's ends and the curves' breaks among the levels.
const testing::ProbeOptions kStreamProbe{
    .low = -0.3, .high = 1.4, .steps = 5, .levels = {-0.01, 0.0, 0.004, 0.18, 1.0, 1.009}};

const char* const kStreams[] = {"rec_709_g22",         "apple_gamma", "aces_cct_ap1", "dvr_wg_rec709",
                                "dvr_wg_intermediate", "cineon_log",  "cineon_print_log"};

TEST(StreamTransformKernel, MatchesTheModelInEveryDirection) {
  const std::vector<Color> pixels = testing::probe_image(kStreamProbe);
  for (const char* id : kStreams)
    for (const int direction : {VLMR_Forward, VLMR_Inverse, VLMR_None})
      for (const float impact : {1.0f, 0.4f, 0.0f}) {
        SCOPED_TRACE(::testing::Message() << id << " direction " << direction << " impact " << impact);
        StreamTransform transform(shared_queue(), nullptr, nullptr, stream(id), direction, impact, true);
        testing::expect_stage_matches(
            transform, pixels,
            [&](const Color& in) {
              // Alpha always passes through untouched; NaN has no defined
              // place in a table or a clamp.
              return testing::undefined_where_nan(
                  processor::reference::stream_transform(stream(id), direction, impact, in));
            },
            {2e-5, "single-precision curves and the sampler's fixed-point weights in the tables"});
      }
}

// Impact 0 gives the input clamped to [0, 1]; an identity stream at full
// impact gives the input itself.
TEST(StreamTransformKernel, ImpactMixesTheClampedInputWithTheResult) {
  const std::vector<Color> pixels = testing::probe_image(kStreamProbe);
  for (const char* id : {"aces_cct_ap1", "apple_gamma"}) {
    SCOPED_TRACE(id);
    StreamTransform untouched(shared_queue(), nullptr, nullptr, stream(id), VLMR_Inverse, 0.0f, true);
    testing::expect_stage_matches(
        untouched, pixels,
        [](const Color& in) {
          // The kernel mixes the clamped input with the transform's result by
          // the impact; for an input that is not finite that result is, and
          // 0 * inf leaves the mix undefined.
          testing::Expected expected{in[3], in[3], in[3], in[3]};
          for (int c = 0; c < 3; ++c)
            expected[c] = std::isfinite(in[c]) ? std::optional<double>(std::clamp(in[c], 0.0, 1.0)) : std::nullopt;
          return expected;
        },
        {0.0, "a clamp is exact"});
  }
  StreamTransform same(shared_queue(), nullptr, nullptr, stream("rec_709_g22"), VLMR_Forward, 1.0f, true);
  testing::expect_stage_matches(same, pixels, [](const Color& in) { return in; }, {0.0, "a copy"});
}

// Forward tables cover working values -0.01 .. 1.009; beyond, the read stops
// at the first or last lattice point.
TEST(StreamTransformKernel, ForwardInputsOutsideTheTableDomainReadTheEndNodes) {
  const LutDescriptor& table = stream("aces_cct_ap1").transform_lut.forward;
  struct Case {
    Color in;
    unsigned r, g, b;
  };
  const Case cases[] = {
      {{-0.5, 1.2, -0.0101, 1.0}, 0, 64, 0},
      {{1.0091, -3.0, 5.0, 1.0}, 64, 0, 64},
      {{-0.01, 1.009, -0.01, 1.0}, 0, 64, 0},
  };
  std::vector<Color> pixels;
  for (const Case& c : cases) pixels.push_back(as_float(c.in));
  const std::vector<Color> gpu = run(stream("aces_cct_ap1"), VLMR_Forward, 1.0f, pixels);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Color node = processor::reference::lut_node(table, cases[i].r, cases[i].g, cases[i].b);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(gpu[i][c], node[c], 1e-6) << "case " << i << " channel " << c;
  }
}

// Direction None has no table: a table stream passes the picture instead of
// reading the zero placeholder (which would turn it black).
TEST(StreamTransformKernel, DirectionNoneAndMissingTablesLeaveThePicture) {
  const std::vector<Color> pixels = {{0.1, 0.4, 0.9, 1.0}, {0.7, 0.2, 0.05, 0.5}};
  for (const char* id : {"aces_cct_ap1", "dvr_wg_intermediate", "cineon_print_log"})
    EXPECT_EQ(run(stream(id), VLMR_None, 1.0f, pixels), std::vector<Color>({as_float(pixels[0]), as_float(pixels[1])}))
        << id;
  // "cineon_log" carries its forward table only.
  EXPECT_EQ(run(stream("cineon_log"), VLMR_Inverse, 1.0f, pixels),
            std::vector<Color>({as_float(pixels[0]), as_float(pixels[1])}));
}

// Stream -> working -> stream through the GPU stays within 0.005 code values
// wherever the working values lie inside the forward tables' domain.
TEST(StreamTransformKernel, RoundTripKeepsTheCodeWithinHalfAPercent) {
  constexpr int kSteps = 40;
  std::vector<Color> codes;
  for (int b = 0; b < kSteps; ++b)
    for (int g = 0; g < kSteps; ++g)
      for (int r = 0; r < kSteps; ++r)
        codes.push_back(as_float({(r + 0.5) / kSteps, (g + 0.5) / kSteps, (b + 0.5) / kSteps, 1.0}));
  for (const char* id : {"aces_cct_ap1", "dvr_wg_rec709", "dvr_wg_intermediate", "cineon_print_log", "apple_gamma"}) {
    SCOPED_TRACE(id);
    const std::vector<Color> working = run(stream(id), VLMR_Inverse, 1.0f, codes);
    const std::vector<Color> back = run(stream(id), VLMR_Forward, 1.0f, working);
    double worst = 0.0;
    std::size_t checked = 0;
    for (std::size_t i = 0; i < codes.size(); ++i) {
      bool representable = true;
      for (int c = 0; c < 3; ++c)
        representable = representable && working[i][c] >= processor::kForwardDomainMin &&
                        working[i][c] <= processor::kForwardDomainMax;
      if (!representable) continue;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(back[i][c] - codes[i][c]));
      ++checked;
    }
    EXPECT_GT(checked, 1000u);
    EXPECT_LE(worst, 0.005);
    RecordProperty(std::string("largest_round_trip_error_") + id, std::to_string(worst));
  }
}

// Streams without curves and without a table for the direction change nothing
// at full impact, so a chain skips them.
TEST(StreamTransformKernel, KnowsWhenItChangesNothing) {
  struct Case {
    const char* id;
    int direction;
    float impact;
    bool identity;
  };
  const Case cases[] = {
      {"rec_709_g22", VLMR_Inverse, 1.0f, true},      {"rec_709_g22", VLMR_Forward, 1.0f, true},
      {"rec_709_g22", VLMR_Inverse, 0.5f, false},     {"rec_2020_g22", VLMR_Forward, 1.0f, true},
      {"apple_gamma", VLMR_Inverse, 1.0f, false},     {"aces_cct_ap1", VLMR_Inverse, 1.0f, false},
      {"aces_cct_ap1", VLMR_None, 1.0f, true},        {"cineon_log", VLMR_Inverse, 1.0f, true},
      {"cineon_log", VLMR_Forward, 1.0f, false},      {"cineon_print_log", VLMR_Inverse, 1.0f, false},
  };
  for (const Case& c : cases) {
    const StreamTransform transform(shared_queue(), nullptr, nullptr, stream(c.id), c.direction, c.impact);
    EXPECT_EQ(transform.is_pass_through(), c.identity) << c.id << " direction " << c.direction << " impact " << c.impact;
  }
}

// Without its table the stage must not run: the frame fails, naming the stream.
TEST(StreamTransformKernel, MissingTableFailsTheFrameNamingTheStream) {
  StreamSpace broken = stream("aces_cct_ap1");
  broken.transform_lut.inverse.table = nullptr;
  const auto source = testing::make_texture(shared_queue(), 1, 1, {0.5f, 0.5f, 0.5f, 1.0f});
  const auto destination = testing::make_texture(shared_queue(), 1, 1, {-7.0f, -7.0f, -7.0f, -7.0f});
  StreamTransform transform(shared_queue(), source, destination, broken, VLMR_Inverse, 1.0f, true);
  try {
    transform.process();
    FAIL() << "expected a failure";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "The look-up table of colour stream 'aces_cct_ap1' (ACEScct (AP1)) could not be uploaded");
  }
  EXPECT_EQ(testing::read_floats(destination), std::vector<float>(4, -7.0f));
}

}  // namespace
}  // namespace velmarin
