// The factory: its groups, its load action and what it describes.

#include "velmarin/ofx/factory.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "test_plugins.h"
#include "velmarin/ofx/input_context.h"
#include "velmarin/ofx/monitor_colors_context.h"
#include "velmarin/platform/user.h"
#include "velmarin/states/constants.h"

namespace velmarin::ofx {
namespace {

using namespace testing;

std::vector<std::string> page_children(InProcessPlugin& plugin) {
  return plugin.described("main_page").props.snapshot().at(kOfxParamPropPageChild).strings;
}

TEST(Factory, ProductMaskMakesExactlyTheInputAndMonitorColorsGroups) {
  const Factory factory{FactoryArgs{}};
  const ToolGroupSlots& groups = factory.get_describe_groups();
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const auto id = static_cast<ToolGroupId>(i);
    if (id == ToolGroupId::input) {
      EXPECT_NE(dynamic_cast<InputContext*>(groups[i].get()), nullptr);
    } else if (id == ToolGroupId::monitor_colors) {
      EXPECT_NE(dynamic_cast<MonitorColorsContext*>(groups[i].get()), nullptr);
    } else {
      EXPECT_EQ(groups[i], nullptr) << i;
    }
  }
  EXPECT_EQ(factory.get_user()->get_identifier(), kPluginIdentifier);
  EXPECT_EQ(factory.get_user()->get_flags(), 12);
}

TEST(Factory, DescribesTheEffectOnceWithItsVersionAndRenderSupport) {
  InProcessPlugin plugin(kProductId);
  const auto props = plugin.plugin().context_descriptor().props().snapshot();
  EXPECT_EQ(props.at(kOfxPropVersion).ints, (std::vector<int>{7, 3, 3, 614}));
  EXPECT_EQ(props.at(kOfxPropVersionLabel).strings.at(0), kProductId);
  EXPECT_EQ(props.at(kOfxPropLabel).strings.at(0), "Velmarin Monitor 7.3.3");
  EXPECT_EQ(props.at(kOfxPropLongLabel).strings.at(0), kPluginDescription);
  EXPECT_EQ(props.at(kOfxImageEffectPluginPropGrouping).strings.at(0), "Film Emulation");
  EXPECT_EQ(props.at(kOfxImageEffectPropSupportedContexts).strings,
            (std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
  EXPECT_EQ(props.at(kOfxImageEffectPropOpenCLRenderSupported).strings.at(0), "true");
  EXPECT_EQ(props.at(kOfxImageEffectPropCudaRenderSupported).strings.at(0), "false");
  EXPECT_EQ(props.at(kOfxImageEffectPluginRenderThreadSafety).strings.at(0), kOfxImageEffectRenderInstanceSafe);
  EXPECT_EQ(props.at(kOfxImageEffectPropSupportsTiles).ints.at(0), 0);
  EXPECT_EQ(plugin.plugin().ofx_plugin().pluginVersionMajor, 7u);
  EXPECT_EQ(plugin.plugin().ofx_plugin().pluginVersionMinor, 3u);
}

TEST(Factory, DescribesInputThenMonitorColorsThenTheCommonOptions) {
  InProcessPlugin plugin(kProductId);
  EXPECT_EQ(plugin.param_names(),
            (std::vector<std::string>{"main_page", "inputGroup", "inputSource", "cameraExposureComp",
                                      "inputTemperature", "inputTint", "inputVendorId", "inputModelId",
                                      "inputFormatId", "falseColorGroup", "falseColorEnabled",
                                      "clippingColorsEnabled", "propertiesGroup", "precisionComputation",
                                      "allDisableButton"}));
  // Groups are shown through their children, not listed on the page.
  EXPECT_EQ(page_children(plugin),
            (std::vector<std::string>{"inputSource", "cameraExposureComp", "inputTemperature", "inputTint",
                                      "inputVendorId", "inputModelId", "inputFormatId", "falseColorEnabled",
                                      "clippingColorsEnabled", "precisionComputation", "allDisableButton"}));

  const ofxhost::PropertyStore& precision = plugin.described("precisionComputation").props;
  EXPECT_EQ(precision.get_string(kOfxParamPropDefault), "half");
  EXPECT_EQ(precision.snapshot().at(kOfxParamPropChoiceEnum).strings, (std::vector<std::string>{"half", "normal"}));
  EXPECT_EQ(precision.snapshot().at(kOfxParamPropChoiceOption).strings,
            (std::vector<std::string>{"Normal - fast", "High - slow"}));
  EXPECT_EQ(precision.get_int(kOfxParamPropPersistant), 1);
  EXPECT_EQ(precision.get_string(kOfxParamPropParent), "propertiesGroup");
  const ofxhost::PropertyStore& options = plugin.described("propertiesGroup").props;
  EXPECT_EQ(options.get_string(kOfxPropLongLabel), "Velmarin Common Options");
  EXPECT_EQ(plugin.described("allDisableButton").props.get_string(kOfxPropLabel), "Disable All Tools");
}

TEST(Factory, WithoutAnInputGroupThePrecisionDefaultsToNormal) {
  InProcessPlugin plugin(kMonitorOnlyId);
  EXPECT_EQ(plugin.described("precisionComputation").props.get_string(kOfxParamPropDefault), "normal");
  EXPECT_EQ(plugin.param_names().at(1), "falseColorGroup");
}

TEST(Factory, LoadPreparesTheProgramCacheInTheContainerAndReadsTheHostName) {
  set_camera_stream_enabled(true);
  prepared_program_cache_folders().clear();
  ofxhost::HostOptions options;
  options.name = "DaVinciResolve Studio";
  InProcessPlugin plugin(kProductId, options);
  const std::string container = platform::make_container_dir(platform::get_user_local_dir(), kProductId);
  EXPECT_EQ(prepared_program_cache_folders(), (std::vector<std::string>{container + "/opencl_cache"}));
  EXPECT_FALSE(get_camera_stream_enabled());
  EXPECT_TRUE(get_extra_streams_enabled());
  EXPECT_EQ(get_false_colors_overlay_type(), 1000);
  EXPECT_EQ(get_host_type(), 0);
  // The describe-time list follows the settings of this load: no camera stream.
  const auto streams = plugin.described("inputSource").props.snapshot().at(kOfxParamPropChoiceEnum).strings;
  EXPECT_EQ(std::find(streams.begin(), streams.end(), "camera"), streams.end());
  set_camera_stream_enabled(true);
}

// A host loading the product and creating one instance: what failed (the
// host's account, naming the action and its status) and what was posted.
struct HostView {
  std::string failure;
  std::vector<ofxhost::HostMessage> messages;
};

HostView load_and_create(ofxhost::HostOptions options) {
  options.echo_messages = false;
  ofxhost::Host host(options);
  HostView view;
  {
    ofxhost::Plugin plugin(host, offered_plugin(kProductId, host), "in-process");
    try {
      plugin.load_and_describe();
      plugin.create_instance(make_frame(8, 4));
    } catch (const ofxhost::HostError& e) {
      view.failure = e.what();
    }
  }
  view.messages = host.messages();
  return view;
}

// A failure the user could not otherwise see posts one error, on the handle
// of the action that failed, and the action's status stays as it was. A host
// that takes no messages sees the same statuses and nothing else.
TEST(Factory, ARefusedInstanceOrAHostWithoutStringChoicesPostsOneErrorWhereMessagesAreTaken) {
  using Suite = ofxhost::HostOptions::MessageSuite;
  constexpr const char* kRefusedInstance = "OfxActionCreateInstance returned kOfxStatFailed";
  constexpr const char* kRefusedDescribe = "OfxImageEffectActionDescribeInContext returned kOfxStatErrUnsupported";
  const ofxhost::HostMessage kInstanceError{
      kOfxMessageError, "",
      "Velmarin Monitor could not be created: the host does not know the property OfxParamPropType.",
      ofxhost::MessageTarget::instance};
  const ofxhost::HostMessage kStringChoicesError{
      kOfxMessageError, "", "The host lacks OFX 1.5 string-choice parameters, which this effect needs.",
      ofxhost::MessageTarget::descriptor};
  struct Case {
    const char* what;
    bool string_choices;
    bool param_types;  // without, every param fetch and so the instance's creation fails
    Suite messages;
    const char* failure;
    std::optional<ofxhost::HostMessage> posted;
  };
  const Case cases[] = {
      {"an able host", true, true, Suite::offered, "", std::nullopt},
      {"a refused instance", true, false, Suite::offered, kRefusedInstance, kInstanceError},
      {"a refused instance, messages refused", true, false, Suite::refused, kRefusedInstance, std::nullopt},
      {"a refused instance, no message suite", true, false, Suite::absent, kRefusedInstance, std::nullopt},
      {"no string choices", false, true, Suite::offered, kRefusedDescribe, kStringChoicesError},
      {"no string choices, messages refused", false, true, Suite::refused, kRefusedDescribe, std::nullopt},
      {"no string choices, no message suite", false, true, Suite::absent, kRefusedDescribe, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ofxhost::HostOptions options;
    options.string_choices = c.string_choices;
    if (!c.param_types) options.lacking_properties = {kOfxParamPropType};
    options.message_suite = c.messages;
    const HostView view = load_and_create(options);
    EXPECT_EQ(view.failure.empty(), std::string_view(c.failure).empty()) << view.failure;
    EXPECT_TRUE(view.failure.ends_with(c.failure)) << view.failure;
    ASSERT_EQ(view.messages.size(), c.posted ? 1u : 0u);
    if (!c.posted) continue;
    const ofxhost::HostMessage& posted = view.messages.front();
    EXPECT_EQ(posted.type, c.posted->type);
    EXPECT_EQ(posted.text, c.posted->text);
    EXPECT_EQ(posted.target, c.posted->target);
  }
}

// Whether another thread could take `mutex` now: a message posted under it
// would leave a host that calls back into the plug-in from its dialog
// waiting on itself.
bool free_elsewhere(std::mutex& mutex) {
  return std::async(std::launch::async, [&mutex] {
           const std::unique_lock lock(mutex, std::try_to_lock);
           return lock.owns_lock();
         }).get();
}

// A host whose message dialog calls back into the factory: each message
// arrives with the factory's lock released, so the call it makes from there
// (describing the other context, as hosts do for every context) runs rather
// than waiting on itself; and a host that describes both contexts is told of
// its missing string choices once.
TEST(Factory, MessagesArePostedWithTheLockReleasedAndMissingStringChoicesOnce) {
  struct Case {
    const char* what;
    bool string_choices;
    bool param_types;
  };
  const Case cases[] = {
      {"a refused instance", true, false},
      {"no string choices", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ofxhost::HostOptions options;
    options.echo_messages = false;
    options.string_choices = c.string_choices;
    if (!c.param_types) options.lacking_properties = {kOfxParamPropType};
    ofxhost::Plugin* plugin = nullptr;
    std::vector<bool> lock_free;
    std::vector<OfxStatus> callbacks;
    const auto describe_general = [&plugin] {
      ofxhost::EffectObject descriptor(false);
      descriptor.props() = plugin->descriptor().props();
      ofxhost::PropertyStore in;
      in.set_string(kOfxImageEffectPropContext, kOfxImageEffectContextGeneral);
      return plugin->call(kOfxImageEffectActionDescribeInContext, descriptor.handle(), &in);
    };
    options.on_message = [&](const ofxhost::HostMessage&) {
      lock_free.push_back(free_elsewhere(factory_mutex()));
      // Only called back when it cannot wait on itself, so that a lock held
      // fails the test instead of hanging it.
      if (lock_free.back()) callbacks.push_back(describe_general());
    };
    ofxhost::Host host(options);
    ofxhost::Plugin loaded(host, offered_plugin(kProductId, host), "in-process");
    plugin = &loaded;
    try {
      loaded.load_and_describe();
      loaded.create_instance(make_frame(8, 4));
    } catch (const ofxhost::HostError&) {
      // Each case fails one action; the messages tell the rest.
    }
    // Described apart from the dialog too, a second context tells nothing new.
    if (!c.string_choices) {
      EXPECT_EQ(describe_general(), kOfxStatErrUnsupported);
    }
    EXPECT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(lock_free, std::vector<bool>{true});
    const OfxStatus expected = c.string_choices ? kOfxStatOK : kOfxStatErrUnsupported;
    EXPECT_EQ(callbacks, std::vector<OfxStatus>{expected});
  }
}

}  // namespace
}  // namespace velmarin::ofx
