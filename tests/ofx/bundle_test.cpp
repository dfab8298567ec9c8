// The OpenCL bundle as a host sees it, through the ofx-host tool: its
// description, and frames of the demo's chart rendered on PoCL.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cmath>

#include "image_file.h"
#include "test_plugins.h"
#include "test_support.h"
#include "velmarin/gpu/device_cache.h"
#include "velmarin/states/constants.h"

namespace velmarin::ofx {
namespace {

using namespace ofxhost::testing;

const std::filesystem::path kBundle = VELMARIN_OPENCL_BUNDLE;

nlohmann::json describe(std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"describe", kBundle.string(), "--json"};
  args.insert(args.end(), extra.begin(), extra.end());
  const RunResult result = run(kOfxHostTool, args);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return nlohmann::json::parse(result.out).at("plugins").at(0);
}

std::vector<std::string> option_ids(const nlohmann::json& plugin, const std::string& name) {
  for (const nlohmann::json& param : plugin.at("parameters")) {
    if (param.at("name") == name) {
      std::vector<std::string> ids;
      for (const nlohmann::json& option : param.at("options")) ids.push_back(option.at("id"));
      return ids;
    }
  }
  return {};
}

TEST(OpenClBundle, ExportsOnlyTheOfxEntryPoints) {
  const std::filesystem::path binary =
      kBundle / "Contents" / "Linux-x86-64" / "VelmarinMonitorOpenCL_x86_64_v7.ofx";
  const RunResult nm = run("nm", {"-D", "--defined-only", binary.string()});
  ASSERT_EQ(nm.exit_code, 0) << nm.err;
  std::vector<std::string> symbols;
  for (const std::string& line : lines_of(nm.out)) symbols.push_back(line.substr(line.find_last_of(' ') + 1));
  std::ranges::sort(symbols);
  EXPECT_EQ(symbols, (std::vector<std::string>{"OfxGetNumberOfPlugins", "OfxGetPlugin"}));
}

TEST(OpenClBundle, DescribesTheMonitorEffectWithItsGroupsInOrder) {
  const nlohmann::json plugin = describe();
  const std::string id = plugin.at("identifier");
  EXPECT_TRUE(id.ends_with(".monitor.v7")) << id;
  EXPECT_EQ(plugin.at("version"), nlohmann::json::array({7, 3}));
  EXPECT_TRUE(plugin.at("properties").at(kOfxPropLabel).at(0).get<std::string>().starts_with("Velmarin Monitor"));
  EXPECT_EQ(plugin.at("properties").at(kOfxImageEffectPropOpenCLRenderSupported), nlohmann::json::array({"true"}));

  std::vector<std::string> names;
  for (const nlohmann::json& param : plugin.at("parameters")) names.push_back(param.at("name"));
  EXPECT_EQ(names, (std::vector<std::string>{"main_page", "inputGroup", "inputSource", "cameraExposureComp",
                                             "inputTemperature", "inputTint", "inputVendorId", "inputModelId",
                                             "inputFormatId", "falseColorGroup", "falseColorEnabled",
                                             "clippingColorsEnabled", "propertiesGroup", "precisionComputation",
                                             "allDisableButton"}));
  EXPECT_EQ(option_ids(plugin, "inputSource"),
            (std::vector<std::string>{"rec_709_g22", "rec_2020_g22", "apple_gamma", "aces_cct_ap1", "dvr_wg_rec709",
                                      "dvr_wg_intermediate", "cineon_log", "camera"}));
}

TEST(OpenClBundle, ResolveOffersNoCameraStream) {
  const std::vector<std::string> ids = option_ids(describe({"--host-name", "DaVinciResolve"}), "inputSource");
  EXPECT_EQ(std::ranges::find(ids, "camera"), ids.end());
  EXPECT_EQ(ids.size(), 7u);
}

// The demo's exposure chart (1920 x 1080), written once per test process.
const std::filesystem::path& chart() {
  static const std::filesystem::path path = [] {
    const std::filesystem::path file = scratch("exposure_chart.exr");
    const RunResult result = run(VELMARIN_EXPOSURE_CHART_TOOL, {file.string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return file;
  }();
  return path;
}

// One frame of the chart through a bundle on ofx-host's own OpenCL queue.
ofxhost::Frame render_chart(const std::vector<std::string>& settings,
                            const std::filesystem::path& bundle = kBundle) {
  const std::filesystem::path output = scratch("chart_output.exr");
  std::vector<std::string> args = {"render", bundle.string(), "--opencl", "--input", chart().string(), "--output",
                                   output.string()};
  args.insert(args.end(), settings.begin(), settings.end());
  const RunResult result = run(kOfxHostTool, args);
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "");
  return ofxhost::read_image(output);
}

// The picture reaches the monitors through the always-on input stages, which
// clamp its colour to [0, 1].
float clamped(float value) { return std::clamp(value, 0.0f, 1.0f); }

// The false-colour zone of a source pixel, in double precision; -1 near the
// boundaries between zones 1 and 15, which the 16-bit float upload of the
// default precision may move a pixel across.
int reference_zone(const float* rgb) {
  const double zones =
      15.0 * (0.2125 * clamped(rgb[0]) + 0.7154 * clamped(rgb[1]) + 0.0721 * clamped(rgb[2]));
  if (zones >= 15.0 - 1e-9) return 15;
  const double nearest = std::round(zones);
  if (nearest >= 1.0 && std::fabs(zones - nearest) < 0.02) return -1;
  return static_cast<int>(std::floor(zones));
}

// The palette zone of an output pixel, to 16-bit float precision; -1 off the palette.
int palette_zone(const float* rgb) {
  for (std::size_t k = 0; k < false_color_palette.size(); ++k) {
    const math::float3& c = false_color_palette[k];
    if (std::fabs(rgb[0] - c[0]) < 2e-3f && std::fabs(rgb[1] - c[1]) < 2e-3f && std::fabs(rgb[2] - c[2]) < 2e-3f) {
      return static_cast<int>(k);
    }
  }
  return -1;
}

// At the product's default precision.
TEST(OpenClBundle, FalseColoursOnTheChartGiveTheZonesOfACpuReference) {
  const ofxhost::Frame source = ofxhost::read_image(chart());
  const ofxhost::Frame output = render_chart({"--set", "falseColorEnabled=1"});
  ASSERT_EQ(output.width, source.width);
  ASSERT_EQ(output.height, source.height);
  const std::size_t width = static_cast<std::size_t>(source.width);
  const std::size_t height = static_cast<std::size_t>(source.height);
  // The legend takes the left sixteenth of the frame: the bar and its labels.
  const std::size_t legend_right = width / 16;
  std::size_t compared = 0;
  std::size_t differing = 0;
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = legend_right; x < width; ++x) {
      const std::size_t at = (y * width + x) * 4;
      const int zone = reference_zone(&source.pixels[at]);
      if (zone < 0) continue;
      ++compared;
      differing += palette_zone(&output.pixels[at]) != zone || output.pixels[at + 3] != 1.0f;
    }
  }
  EXPECT_GT(compared, width * height * 9 / 10);
  EXPECT_EQ(differing, 0u);

  // The legend bar (rows 151 to 2008, columns 163 to 222 of the 3840 x 2160
  // legend, fitted at half size) shows zone 15 at the top of the picture and
  // zone 0 at its bottom; frames are stored bottom-up.
  const auto displayed = [&](std::size_t x, std::size_t row) { return &output.pixels[((height - 1 - row) * width + x) * 4]; };
  EXPECT_EQ(palette_zone(displayed(96, 80)), 15);
  EXPECT_EQ(palette_zone(displayed(96, 995)), 0);
}

// At "normal" precision: full float through the transfers.
TEST(OpenClBundle, WithBothMonitorsOffTheChartComesBackAsTheInputStagesLeaveIt) {
  const ofxhost::Frame source = ofxhost::read_image(chart());
  const ofxhost::Frame output = render_chart({"--edit", "precisionComputation=normal"});
  ASSERT_EQ(output.pixels.size(), source.pixels.size());
  // The neutral white balance rounds its constants.
  constexpr float kWhiteBalanceRounding = 1e-4f;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < source.pixels.size(); ++i) {
    const bool alpha = i % 4 == 3;
    const float expected = alpha ? source.pixels[i] : clamped(source.pixels[i]);
    differing += !(std::fabs(output.pixels[i] - expected) <= (alpha ? 0.0f : kWhiteBalanceRounding));
  }
  EXPECT_EQ(differing, 0u);
}

// The instance reads the Quality choice when it is made: a value restored
// with --set must be there by then, as much as a user's --edit afterwards.
// Red 0.4 through the monitors-off chain comes back full float at "normal"
// (a few float steps off, from the neutral white balance's rounded
// constants), rounded to 16 bits at the default "half": 1e-4 apart, so a
// tolerance of 1e-6 leaves the device's last bits free.
TEST(OpenClBundle, QualityTakesEffectRestoredOrEdited) {
  ofxhost::Frame frame;
  frame.width = 1;
  frame.height = 1;
  frame.has_alpha = true;
  frame.pixels = {0.4f, 0.5f, 0.6f, 1.0f};
  const std::filesystem::path input = scratch("quality_input.exr");
  const std::filesystem::path output = scratch("quality_output.exr");
  ofxhost::write_image(input, frame, 32);
  struct Case {
    std::vector<std::string> quality;
    float red;
  };
  const Case cases[] = {{{}, 0.39990234f},
                        {{"--set", "precisionComputation=normal"}, 0.39999992f},
                        {{"--edit", "precisionComputation=normal"}, 0.39999992f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quality.empty() ? "default" : c.quality[0]);
    std::vector<std::string> args = {"render", kBundle.string(), "--opencl", "--input", input.string(), "--output",
                                     output.string(), "--set", "falseColorEnabled=0", "--set",
                                     "clippingColorsEnabled=0"};
    args.insert(args.end(), c.quality.begin(), c.quality.end());
    const RunResult result = run(kOfxHostTool, args);
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    const ofxhost::Frame back = ofxhost::read_image(output);
    ASSERT_EQ(back.pixels.size(), 4u);
    EXPECT_NEAR(back.pixels[0], c.red, 1e-6f);
  }
}

// ofx-host --cpu offers no queue: only a GPU device could lend one.
TEST(OpenClBundle, WithoutAHostQueueOrAGpuAFrameFailsWithOneClearMessage) {
  const bool has_gpu = !gpu_device_cache().get_device_list(device_type::gpu).empty();
  ofxhost::Frame frame;
  frame.width = 16;
  frame.height = 8;
  frame.has_alpha = true;
  frame.pixels.assign(16 * 8 * 4, 0.5f);
  const std::filesystem::path input = scratch("bundle_input.exr");
  ofxhost::write_image(input, frame, 32);
  const RunResult result = run(kOfxHostTool, {"render", kBundle.string(), "--cpu", "--input", input.string(),
                                              "--output", scratch("bundle_output.exr").string()});
  if (has_gpu) {
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    return;
  }
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(lines_of(result.out), (std::vector<std::string>{"OfxMessageError|GPU processing mode should be enabled "
                                                            "with OpenCL|GPU processing mode should be enabled with "
                                                            "OpenCL"}));
  EXPECT_TRUE(contains(result.err, "kOfxStatFailed")) << result.err;
}

// A host that cannot have the effect is told why in one message, posted while
// describing it or while creating an instance, and the tool prints it: on
// standard error beside a description, on standard output beside a render.
TEST(OpenClBundle, AHostThatCannotHaveTheEffectIsToldWhyInOneMessage) {
  const std::filesystem::path input = scratch("refused_input.exr");
  ofxhost::write_image(input, ofx::testing::make_frame(4, 4, 0.5f), 32);
  struct Case {
    std::vector<std::string> args;
    bool on_error_stream;
    std::string message;
    const char* failure;
  };
  const std::string strings = "The host lacks OFX 1.5 string-choice parameters, which this effect needs.";
  const std::string instance = "Velmarin Monitor could not be created: the host does not know the property "
                               "OfxParamPropType.";
  const Case cases[] = {
      {{"describe", kBundle.string(), "--no-string-choices"}, true, strings,
       "OfxImageEffectActionDescribeInContext returned kOfxStatErrUnsupported"},
      {{"render", kBundle.string(), "--cpu", "--input", input.string(), "--output",
        scratch("refused_output.exr").string(), "--lack-property", kOfxParamPropType},
       false, instance, "OfxActionCreateInstance returned kOfxStatFailed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const RunResult result = run(kOfxHostTool, c.args);
    EXPECT_EQ(result.exit_code, 2);
    const std::string posted = "OfxMessageError|" + c.message + "|" + c.message;
    const std::vector<std::string> lines = lines_of(c.on_error_stream ? result.err : result.out);
    EXPECT_EQ(std::ranges::count(lines, posted), 1) << result.out << result.err;
    EXPECT_TRUE(contains(result.err, c.failure)) << result.err;
  }
}

// The test bundle with every feature bit describes the Input group with its
// defringe controls, and with every film tool off (each is by default but the
// grain) renders the product's frame to the bit: a film stage whose group is
// not built never runs.
TEST(AllFeaturesBundle, WithItsFilmToolsOffRendersTheProductsFrame) {
  const RunResult described =
      run(kOfxHostTool, {"describe", std::string(VELMARIN_ALL_FEATURES_BUNDLE), "--json"});
  ASSERT_EQ(described.exit_code, 0) << described.err;
  const nlohmann::json plugin = nlohmann::json::parse(described.out).at("plugins").at(0);
  std::vector<std::string> names;
  for (const nlohmann::json& param : plugin.at("parameters")) names.push_back(param.at("name"));
  for (const char* defringe : {"cameraCAReductionAmount", "cameraCAReductionDetails"}) {
    SCOPED_TRACE(defringe);
    EXPECT_NE(std::ranges::find(names, defringe), names.end());
  }

  for (const std::vector<std::string>& settings :
       {std::vector<std::string>{}, std::vector<std::string>{"--set", "falseColorEnabled=1"}}) {
    SCOPED_TRACE(settings.empty() ? "monitors off" : "false colours");
    const ofxhost::Frame product = render_chart(settings);
    std::vector<std::string> off = settings;
    off.insert(off.end(), {"--set", "grainEnabled=0"});
    const ofxhost::Frame all_features = render_chart(off, VELMARIN_ALL_FEATURES_BUNDLE);
    ASSERT_EQ(all_features.pixels.size(), product.pixels.size());
    EXPECT_TRUE(std::ranges::equal(all_features.pixels, product.pixels, [](float a, float b) {
      return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
    }));
  }
}

}  // namespace
}  // namespace velmarin::ofx
