// The OpenCL bundle as a host sees it, through the ofx-host tool.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "image_file.h"
#include "test_support.h"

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

TEST(OpenClBundle, RenderWithoutTheFrameProcessorFailsWithOneClearMessage) {
  ofxhost::Frame frame;
  frame.width = 16;
  frame.height = 8;
  frame.has_alpha = true;
  frame.pixels.assign(16 * 8 * 4, 0.5f);
  const std::filesystem::path input = scratch("bundle_input.exr");
  ofxhost::write_image(input, frame, 32);
  const RunResult result = run(kOfxHostTool, {"render", kBundle.string(), "--input", input.string(), "--output",
                                              scratch("bundle_output.exr").string(), "--set", "falseColorEnabled=1"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(lines_of(result.out), (std::vector<std::string>{"OfxMessageError|GPU processing is not available in this "
                                                            "build|GPU processing is not available in this build"}));
  EXPECT_TRUE(contains(result.err, "kOfxStatFailed")) << result.err;
}

}  // namespace
}  // namespace velmarin::ofx
