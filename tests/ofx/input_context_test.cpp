// The Input group, bound to a real instance of the product and its variants.

#include "velmarin/ofx/input_context.h"

#include <gtest/gtest.h>

#include "test_plugins.h"
#include "velmarin/platform/user.h"
#include "velmarin/states/constants.h"

namespace velmarin::ofx {
namespace {

using namespace testing;

// Loads one variant in process, makes an instance and takes the first tool group of its effect,
// which must be the InputContext. update runs only that group's update_state, with empty render
// arguments, on the State it is given.
class InputGroup : public ::testing::Test {
 protected:
  void load(const char* identifier) {
    // The camera stream setting is process-wide, so it is set before each load and every test
    // starts from the same value whatever earlier tests left.
    set_camera_stream_enabled(true);
    plugin = std::make_unique<InProcessPlugin>(identifier);
    instance = plugin->instance();
    group = dynamic_cast<InputContext*>(effect_of(*instance).get_tool_groups().front().get());
    ASSERT_NE(group, nullptr);
  }

  State update(State incoming = {}) { return group->update_state(std::move(incoming), OFX::RenderArguments{}); }

  std::unique_ptr<InProcessPlugin> plugin;
  std::unique_ptr<ofxhost::Instance> instance;
  InputContext* group = nullptr;
};

// The slider value is stored divided by four: 3 gives 0.75 and -1.25 gives -0.3125. The slider is
// described from -3 to 3 in steps of 0.25, so the stored value stays within -0.75 to 0.75.
TEST_F(InputGroup, ExposureSliderIsStoredInStopsOverTheDelim) {
  load(kProductId);
  const std::pair<const char*, float> cases[] = {{"3", 0.75f}, {"-1.25", -0.3125f}, {"0", 0.0f}, {"-3", -0.75f}};
  for (const auto& [slider, compensation] : cases) {
    instance->set_value_silently("cameraExposureComp", slider);
    EXPECT_EQ(update().input.camera.exposure.compensation, compensation) << slider;
  }
  const ofxhost::PropertyStore& described = plugin->described("cameraExposureComp").props;
  EXPECT_EQ(described.get_double(kOfxParamPropIncrement), 0.25);
  EXPECT_EQ(described.get_double(kOfxParamPropMin), -3.0);
  EXPECT_EQ(described.get_double(kOfxParamPropMax), 3.0);
}

TEST_F(InputGroup, TemperatureAndTintPassThroughUnscaled) {
  load(kProductId);
  instance->set_value_silently("inputTemperature", "-40");
  instance->set_value_silently("inputTint", "12.5");
  const State state = update();
  EXPECT_EQ(state.input.wb.temperature.value, -40.0f);
  EXPECT_EQ(state.input.wb.tint.value, 12.5f);
  // The mapping onto the stage's range stays the State's.
  EXPECT_EQ(state.input.wb.temperature.out_min, -0.8f);
  EXPECT_EQ(state.input.wb.tint.max, 100.0f);
}

TEST_F(InputGroup, SourceChoiceSelectsItsStreamAndAnUnknownIdFallsBackToTheDefault) {
  load(kProductId);
  instance->set_value_silently("inputSource", "rec_2020_g22");
  State state = update();
  EXPECT_EQ(state.input.space.id, "rec_2020_g22");
  EXPECT_EQ(state.input.space.name, "Rec.2020");
  EXPECT_EQ(state.input.default_space.id, "rec_709_g22");

  // A project saved with a stream this build no longer lists.
  instance->param("inputSource").text = "retired_stream";
  state = update();
  EXPECT_EQ(state.input.space.id, "rec_709_g22");
  EXPECT_EQ(state.input.space.name, "Rec.709");
  EXPECT_EQ(plugin->described("inputSource").props.get_string(kOfxParamPropDefault), "rec_709_g22");
  // The chosen stream is saved with the project.
  EXPECT_EQ(plugin->described("inputSource").props.get_int(kOfxParamPropPersistant), 1);
}

TEST_F(InputGroup, CameraStreamResolvesTheChosenProfileOnlyWhenOneIsChosen) {
  load(kProductId);
  // The incoming State still names the file of a profile found earlier.
  State incoming;
  incoming.film.compression_enabled = false;
  incoming.input.camera.profile.is_exist = true;
  incoming.input.camera.profile.local_path = "/LUTs/camera/earlier.clut";
  incoming.input.camera.profile.id_hash = 42;

  instance->set_value_silently("inputSource", "camera");
  State state = update(incoming);
  // With no format id chosen, the profile is cleared: not found, empty path and an id_hash of
  // UINT64_MAX. Compression is switched back on.
  EXPECT_EQ(state.input.space.type, VLMR_Camera);
  EXPECT_FALSE(state.input.camera.profile.is_exist);
  EXPECT_EQ(state.input.camera.profile.local_path, "");
  EXPECT_EQ(state.input.camera.profile.id_hash, UINT64_MAX);
  EXPECT_TRUE(state.film.compression_enabled);

  // The catalogue does not know the profile: the reference names it and its
  // folders, and nothing is switched.
  instance->set_value_silently("inputFormatId", "arri-alexa-logc3");
  // The incoming State has both compression and the camera switched off. The next checks show the
  // group keeps these when the profile is unknown.
  incoming.input.camera.enabled = false;
  state = update(incoming);
  EXPECT_EQ(state.input.camera.profile.id, "arri-alexa-logc3");
  // The storage folder is the product's container under the user's local folder.
  EXPECT_EQ(state.input.camera.profile.storage_dir_path,
            platform::make_container_dir(platform::get_user_local_dir(), kProductId));
  EXPECT_FALSE(state.film.compression_enabled);
  EXPECT_FALSE(state.input.camera.enabled);
  EXPECT_FALSE(state.input.camera.profile.is_exist);
  EXPECT_EQ(state.input.camera.profile.local_path, "");

  // Any other stream leaves the profile alone and always allows compression.
  instance->set_value_silently("inputSource", "rec_709_g22");
  state = update(incoming);
  // Compression is on although the incoming State had it off. The profile id stays empty because
  // this stream never resolves one.
  EXPECT_TRUE(state.film.compression_enabled);
  EXPECT_EQ(state.input.camera.profile.id, "");
}

// The base product has no defringe controls. Each update forces the reduction off and its amount
// to 0, but keeps the incoming details of 33. Its inputEnabled param is never described, so asking
// for it throws.
TEST_F(InputGroup, WithoutDefringeControlsEveryFrameHasTheReductionOff) {
  load(kProductId);
  State incoming;
  incoming.input.ca_reduction.enabled = true;
  incoming.input.ca_reduction.amount.value = 80.0f;
  incoming.input.ca_reduction.details.value = 33.0f;
  const State state = update(incoming);
  EXPECT_FALSE(state.input.ca_reduction.enabled);
  EXPECT_EQ(state.input.ca_reduction.amount.value, 0.0f);
  EXPECT_EQ(state.input.ca_reduction.details.value, 33.0f);
  EXPECT_THROW(plugin->described("inputEnabled"), ofxhost::HostError);
}

TEST_F(InputGroup, DefringeControlsAreReadAndDisableAllTurnsOnlyThemOff) {
  load(kDefringeId);
  // The defringe variant describes inputEnabled with a default of 1, and reads amount and details
  // from their sliders.
  EXPECT_EQ(plugin->described("inputEnabled").props.get_int(kOfxParamPropDefault), 1);
  instance->set_value_silently("cameraCAReductionAmount", "20");
  instance->set_value_silently("cameraCAReductionDetails", "70");
  instance->set_value_silently("inputTemperature", "15");
  State state = update();
  EXPECT_TRUE(state.input.ca_reduction.enabled);
  EXPECT_EQ(state.input.ca_reduction.amount.value, 20.0f);
  EXPECT_EQ(state.input.ca_reduction.details.value, 70.0f);

  // A user edit of the disable-all button writes 0 into inputEnabled only. The temperature param
  // keeps 15, and the next update still reads 15 from it.
  state = group->disable(state, {OFX::eChangeUserEdit, 0.0, {1.0, 1.0}}, "allDisableButton");
  EXPECT_FALSE(state.input.ca_reduction.enabled);
  EXPECT_EQ(instance->param("inputEnabled").numbers, (std::vector<double>{0.0}));
  EXPECT_EQ(instance->param("inputTemperature").numbers, (std::vector<double>{15.0}));
  EXPECT_EQ(update().input.wb.temperature.value, 15.0f);
}

}  // namespace
}  // namespace velmarin::ofx
