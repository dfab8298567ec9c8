// The support layer and the host together, through the fixture plug-in.

#include <gtest/gtest.h>

#include <cmath>

#include "overlay.h"
#include "plugin.h"
#include "test_support.h"

namespace velmarin::ofxhost {
namespace {

using namespace testing;

class Fixture : public ::testing::Test {
 protected:
  // Forces echo_messages off whatever the caller passed, then builds the host and loads the
  // fixture bundle against it. Every test that uses host, bundle or instance() has to call this
  // first, because those pointers stay null until it runs.
  void start(HostOptions options = {}) {
    options.echo_messages = false;
    host = std::make_unique<Host>(options);
    bundle = std::make_unique<Bundle>(*host, kFixtureBundle);
  }

  // Creates a fresh instance of the bundle's first plug-in against the 8x4 project frame. It
  // dereferences bundle, so it is only valid after start().
  std::unique_ptr<Instance> instance() { return bundle->first_plugin().create_instance(project); }

  // Texts of the fixture's log messages with this id.
  std::vector<std::string> logged(const std::string& id) const {
    // Keeps only log-type messages whose id matches, in the order the host recorded them. An id
    // that never occurred gives an empty vector.
    std::vector<std::string> texts;
    for (const HostMessage& m : host->messages()) {
      if (m.type == kOfxMessageLog && m.id == id) texts.push_back(m.text);
    }
    return texts;
  }

  // An 8 wide, 4 high frame. This is why the report shows project=8x4, and why the render test
  // indexes pixels as (y * 8 + x) * 4.
  Frame project = ramp(8, 4);
  std::unique_ptr<Host> host;
  // Declared after host, so it is destroyed before host when the fixture is torn down.
  std::unique_ptr<Bundle> bundle;
};

// Does not call start(). It inspects the built plug-in binary on disk with nm, listing only the
// dynamic symbols it defines.
TEST_F(Fixture, BundleExportsOnlyTheOfxEntryPointsAndCarriesItsResources) {
  const std::filesystem::path binary = kFixtureBundle / "Contents" / "Linux-x86-64" / "VelmarinOfxFixture.ofx";
  const RunResult nm = run("nm", {"-D", "--defined-only", binary.string()});
  ASSERT_EQ(nm.exit_code, 0) << nm.err;
  std::vector<std::string> symbols;
  for (const std::string& line : lines_of(nm.out)) {
    // The symbol name is the last space-separated field of each nm line. A line with no space
    // yields npos + 1 == 0, so the whole line is kept.
    symbols.push_back(line.substr(line.find_last_of(' ') + 1));
  }
  // Sorting makes the comparison independent of the order nm prints symbols in.
  std::sort(symbols.begin(), symbols.end());
  EXPECT_EQ(symbols, (std::vector<std::string>{"OfxGetNumberOfPlugins", "OfxGetPlugin"}));
  EXPECT_TRUE(std::filesystem::is_regular_file(kFixtureBundle / "Contents" / "Resources" / "fixture_readme.txt"));
}

TEST_F(Fixture, DescribeDeclaresTheEffectAndItsClips) {
  start();
  ASSERT_EQ(bundle->offered().size(), 1u);
  EXPECT_EQ(bundle->offered()[0].api, "OfxImageEffectPluginAPI");
  EXPECT_EQ(bundle->offered()[0].version_major, 1u);
  EXPECT_EQ(bundle->offered()[0].version_minor, 2u);
  const PropertyStore& props = bundle->first_plugin().context_descriptor().props();
  const auto all = props.snapshot();
  // The descriptor's version property holds four integers, read from the snapshot rather than
  // through a single-value getter.
  EXPECT_EQ(all.at(kOfxPropVersion).ints, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(props.get_string(kOfxImageEffectPropOpenCLRenderSupported), "true");
  EXPECT_EQ(props.get_string(kOfxImageEffectPluginRenderThreadSafety), kOfxImageEffectRenderInstanceSafe);
  EXPECT_NE(props.get_pointer(kOfxImageEffectPluginPropOverlayInteractV1), nullptr);
  EXPECT_EQ(all.at(kOfxImageEffectPropSupportedPixelDepths).strings, (std::vector<std::string>{kOfxBitDepthFloat}));
  const HostClip* source = bundle->first_plugin().context_descriptor().clip("Source");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->props.get_string(kOfxImageEffectPropSupportedComponents), kOfxImageComponentRGBA);
}

// The host pretends not to know four newer properties. The effect must still load, and its report
// then shows strChoice=0, where the default host in the report test shows strChoice=1.
TEST_F(Fixture, AHostWithoutLaterPropertiesStillLoadsTheEffect) {
  HostOptions options;
  options.lacking_properties = {kOfxImageEffectPropNoSpatialAwareness, kOfxImageEffectPropOpenCLRenderSupported,
                                kOfxParamPropUseHostOverlayHandle, kOfxParamHostPropSupportsStrChoice};
  start(options);
  auto effect = instance();
  EXPECT_EQ(effect->press("fixtureReport"), kOfxStatOK);
  ASSERT_EQ(logged("report").size(), 1u);
  EXPECT_TRUE(contains(logged("report")[0], "strChoice=0"));
}

TEST_F(Fixture, InstanceStartsAtTheDescribedDefaults) {
  start();
  auto effect = instance();
  EXPECT_EQ(effect->param("fixtureDouble").numbers, (std::vector<double>{0.5}));
  EXPECT_EQ(effect->param("fixturePoint").numbers, (std::vector<double>{0.25, -0.5}));
  EXPECT_EQ(effect->param("fixtureInt").numbers, (std::vector<double>{3}));
  EXPECT_EQ(effect->param("fixtureChoice").numbers, (std::vector<double>{1}));
  EXPECT_EQ(effect->param("fixtureStrChoice").text, "beta");
  EXPECT_EQ(effect->param("fixtureString").text, "text");
  // Unknown parameter names throw HostError instead of returning an empty value.
  EXPECT_THROW(effect->param("noSuchParam"), HostError);
  // Setting a string choice to an option it does not offer, or an integer parameter to a
  // non-integer text, is rejected with HostError.
  EXPECT_THROW(effect->set_value_silently("fixtureStrChoice", "delta"), HostError);
  EXPECT_THROW(effect->set_value_silently("fixtureInt", "1.5"), HostError);
}

TEST_F(Fixture, PluginEditComesBackAsAPluginEditedChange) {
  start();
  auto effect = instance();
  // The user edit of fixtureBool makes the plug-in set fixtureInt itself, from its default of 3 to
  // 4. So the change log holds the user edit first and the plug-in's own edit second.
  ASSERT_EQ(effect->edit("fixtureBool", "true"), kOfxStatOK);
  EXPECT_EQ(effect->param("fixtureInt").numbers, (std::vector<double>{4}));
  EXPECT_EQ(logged("changed"), (std::vector<std::string>{"fixtureBool|OfxChangeUserEdited",
                                                         "fixtureInt|OfxChangePluginEdited"}));
  // A silent set tells the plug-in nothing.
  effect->set_value_silently("fixtureBool", "0");
  // Still two entries: the silent set added nothing to the change log.
  EXPECT_EQ(logged("changed").size(), 2u);
}

TEST_F(Fixture, ExceptionsInActionsBecomeStatuses) {
  start();
  auto effect = instance();
  // Each button makes the fixture throw a different kind of exception, and the expected status
  // shows how the host's action wrapper maps it. fixtureReport is the control case that throws
  // nothing.
  const std::pair<const char*, OfxStatus> cases[] = {{"fixtureThrowRuntime", kOfxStatFailed},
                                                     {"fixtureThrowBadAlloc", kOfxStatErrMemory},
                                                     {"fixtureThrowSuite", kOfxStatErrValue},
                                                     {"fixtureReport", kOfxStatOK}};
  for (const auto& [button, status] : cases) {
    EXPECT_EQ(effect->press(button), status) << button;
  }
}

TEST_F(Fixture, MessageTextArrivesUnchanged) {
  start();
  auto effect = instance();
  // The text holds printf-style sequences, and they must reach the host's message list literally,
  // with no formatting applied.
  ASSERT_EQ(effect->press("fixtureMessage"), kOfxStatOK);
  const std::vector<HostMessage> messages = host->messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().type, kOfxMessageMessage);
  EXPECT_EQ(messages.back().id, "percent");
  EXPECT_EQ(messages.back().text, "100% done, %s %d %n stay as written");
}

TEST_F(Fixture, HostNameProjectAndProgressReachThePlugin) {
  HostOptions options;
  options.name = "Grading Host 2";
  start(options);
  auto effect = instance();
  ASSERT_EQ(effect->press("fixtureReport"), kOfxStatOK);
  // A single report line combining the host name from the options, string-choice support, the
  // project size and a choice value.
  EXPECT_EQ(logged("report"),
            (std::vector<std::string>{"host=Grading Host 2 strChoice=1 project=8x4 choice=beta exists=10"}));
  const auto& events = effect->events();
  // The report action also opens and closes a progress bar, recorded in the instance's event list.
  EXPECT_NE(std::find(events.begin(), events.end(), "progressStart:fixture report"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "progressEnd"), events.end());
}

TEST_F(Fixture, OverlayTurnsPenPositionsIntoParameterEdits) {
  start();
  auto effect = instance();
  std::unique_ptr<Overlay> overlay = effect->create_overlay();
  ASSERT_NE(overlay, nullptr);
  // Motion before any pen_down is not consumed and gets the default reply.
  EXPECT_EQ(overlay->pen_motion(8.0, 4.0), kOfxStatReplyDefault);  // not dragging yet
  ASSERT_EQ(overlay->pen_down(4.0, 2.0), kOfxStatOK);
  // On the 8x4 project, pen_down at (4, 2) is expected to set the point to (0, 0), and motion to
  // (8, 4) to set it to (1, 1).
  EXPECT_EQ(effect->param("fixturePoint").numbers, (std::vector<double>{0.0, 0.0}));
  ASSERT_EQ(overlay->pen_motion(8.0, 4.0), kOfxStatOK);
  EXPECT_EQ(effect->param("fixturePoint").numbers, (std::vector<double>{1.0, 1.0}));
  EXPECT_EQ(overlay->pen_up(8.0, 4.0), kOfxStatOK);
  // A second pen_up, with no drag in progress, is left to the host's default handling.
  EXPECT_EQ(overlay->pen_up(8.0, 4.0), kOfxStatReplyDefault);

  // The pen_down and the pen_motion each produce their own edit block around one plug-in change.
  // After pen_up, no block may remain open.
  const std::vector<std::string> expected = {"editBegin:fixturePoint", "changed:fixturePoint:OfxChangePluginEdited",
                                             "editEnd",
                                             "editBegin:fixturePoint", "changed:fixturePoint:OfxChangePluginEdited",
                                             "editEnd"};
  EXPECT_EQ(effect->events(), expected);
  EXPECT_EQ(effect->params().open_edit_blocks, 0);

  // Only a key-down of 'r' is handled, and it requests one redraw. Other keys, key-ups and draw
  // fall through to the default reply.
  EXPECT_EQ(overlay->key_down('r', "r"), kOfxStatOK);
  EXPECT_EQ(overlay->redraw_requests(), 1);
  EXPECT_EQ(overlay->key_down('x', "x"), kOfxStatReplyDefault);
  EXPECT_EQ(overlay->key_up('r', "r"), kOfxStatReplyDefault);
  EXPECT_EQ(overlay->draw(), kOfxStatReplyDefault);
  EXPECT_EQ(overlay->gain_focus(), kOfxStatOK);
  EXPECT_EQ(overlay->lose_focus(), kOfxStatOK);
  EXPECT_EQ(logged("focus"), (std::vector<std::string>{"gain", "lose"}));
}

TEST_F(Fixture, CpuRenderCopiesTheRenderWindowOnly) {
  start();
  auto effect = instance();
  Frame output = project;
  // Prefilling with -1 makes any pixel the render did not touch detectable.
  std::fill(output.pixels.begin(), output.pixels.end(), -1.0f);
  RenderRequest request;
  // The window is x from 2 to 7 and y from 1 to 3, upper bounds exclusive, so 5x2 pixels. The
  // render log reports exactly that size.
  request.window = OfxRectI{2, 1, 7, 3};
  ASSERT_EQ(effect->render(request, {&project, &output}), kOfxStatOK);
  EXPECT_FALSE(effect->last_render_opencl());
  // Every image the plug-in fetched during the render must have been released again.
  EXPECT_EQ(unreleased_images(*effect), 0);
  for (int y = 0; y < project.height; ++y) {
    for (int x = 0; x < project.width; ++x) {
      const bool inside = x >= 2 && x < 7 && y >= 1 && y < 3;
      const std::size_t i = (static_cast<std::size_t>(y) * 8 + static_cast<std::size_t>(x)) * 4;
      // Only the green sample (offset 1) of each pixel is compared: inside the window it must
      // equal the source, outside it must still be -1.
      EXPECT_EQ(output.pixels[i + 1], inside ? project.pixels[i + 1] : -1.0f) << x << "," << y;
    }
  }
  EXPECT_EQ(logged("render"),
            (std::vector<std::string>{"opencl=0 queue=0 window=5x2 thumbnailRender=0 clipThumbnail=absent"}));
}

TEST_F(Fixture, ThumbnailFlagsAreSetOnlyWhenAskedFor) {
  start();
  auto effect = instance();
  Frame output = project;
  RenderRequest request;
  // Covers the three states of the optional thumbnail flag. With no window set, each render covers
  // the full 8x4 frame.
  for (std::optional<bool> thumbnail : {std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>()}) {
    request.thumbnail = thumbnail;
    ASSERT_EQ(effect->render(request, {&project, &output}), kOfxStatOK);
  }
  // True sets both flags to 1 and false sets both to 0. Unset leaves the render flag at 0 and the
  // clip property absent altogether.
  EXPECT_EQ(logged("render"),
            (std::vector<std::string>{"opencl=0 queue=0 window=8x4 thumbnailRender=1 clipThumbnail=1",
                                      "opencl=0 queue=0 window=8x4 thumbnailRender=0 clipThumbnail=0",
                                      "opencl=0 queue=0 window=8x4 thumbnailRender=0 clipThumbnail=absent"}));
}

}  // namespace
}  // namespace velmarin::ofxhost
