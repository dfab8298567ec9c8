// The support layer's entry points on an effect whose object is missing: an
// instance the plug-in refused to create but the host kept, and an interact
// whose effect was destroyed first. Every action answers a bad handle;
// nothing reaches a null or freed object.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "overlay.h"
#include "test_plugins.h"

namespace velmarin::ofx {
namespace {

using testing::InProcessPlugin;
using testing::kAllFeaturesId;

// A host that lacks the param type property makes every param fetch, and so
// the instance's creation, fail; this host keeps the instance all the same.
ofxhost::HostOptions keeping_a_failed_instance() {
  ofxhost::HostOptions options;
  options.keep_failed_instances = true;
  options.lacking_properties = {kOfxParamPropType};
  return options;
}

TEST(EntryHandles, AnInstanceWithoutItsObjectAnswersBadHandleToEveryAction) {
  InProcessPlugin plugin{kAllFeaturesId, keeping_a_failed_instance()};
  const auto instance = plugin.instance();
  ASSERT_EQ(instance->props().get_pointer(kOfxPropInstanceData), nullptr);

  ofxhost::PropertyStore in;
  in.set_double(kOfxPropTime, 0.0);
  in.set_doubles(kOfxImageEffectPropRenderScale, {1.0, 1.0});
  in.set_ints(kOfxImageEffectPropRenderWindow, {0, 0, 8, 4});
  in.set_doubles(kOfxImageEffectPropFrameRange, {0.0, 0.0});
  in.set_string(kOfxPropChangeReason, kOfxChangeUserEdited);
  in.set_string(kOfxPropType, kOfxTypeParameter);
  in.set_string(kOfxPropName, "vignettePosition");
  for (const char* action :
       {kOfxImageEffectActionRender, kOfxActionInstanceChanged, kOfxActionBeginInstanceChanged,
        kOfxActionEndInstanceChanged, kOfxImageEffectActionBeginSequenceRender,
        kOfxImageEffectActionEndSequenceRender, kOfxActionPurgeCaches, kOfxActionSyncPrivateData,
        kOfxActionBeginInstanceEdit, kOfxActionEndInstanceEdit, kOfxActionDestroyInstance}) {
    SCOPED_TRACE(action);
    EXPECT_EQ(plugin.plugin().call(action, instance->handle(), &in), kOfxStatErrBadHandle);
  }
  try {
    instance->create_overlay();
    ADD_FAILURE() << "an overlay was created for an effect without its object";
  } catch (const ofxhost::HostError& e) {
    EXPECT_NE(std::string(e.what()).find("kOfxStatErrBadHandle"), std::string::npos) << e.what();
  }
}

TEST(EntryHandles, AnInteractOutlivingItsEffectAnswersBadHandle) {
  InProcessPlugin plugin{kAllFeaturesId};
  auto instance = plugin.instance();
  const auto overlay = instance->create_overlay();
  ASSERT_NE(overlay, nullptr);
  ASSERT_EQ(overlay->pen_motion(4, 2), kOfxStatOK);

  // The host destroys the effect first and keeps its interact a while.
  ASSERT_EQ(plugin.plugin().call(kOfxActionDestroyInstance, instance->handle()), kOfxStatOK);
  EXPECT_EQ(overlay->pen_down(4, 2), kOfxStatErrBadHandle);
  EXPECT_EQ(overlay->pen_motion(4, 2), kOfxStatErrBadHandle);
  EXPECT_EQ(overlay->key_down(32, " "), kOfxStatErrBadHandle);
  EXPECT_EQ(overlay->lose_focus(), kOfxStatErrBadHandle);
  EXPECT_EQ(overlay->draw(), kOfxStatErrBadHandle);
}

// Both entry points of the binary refuse a call without an action, as they
// refuse one without a usable handle.
TEST(EntryHandles, NoActionOrNoHandleIsABadHandle) {
  InProcessPlugin plugin{kAllFeaturesId};
  auto* overlay_entry = reinterpret_cast<OfxPluginEntryPoint*>(
      plugin.plugin().descriptor().props().get_pointer(kOfxImageEffectPluginPropOverlayInteractV1));
  ASSERT_NE(overlay_entry, nullptr);
  EXPECT_EQ(overlay_entry(nullptr, nullptr, nullptr, nullptr), kOfxStatErrBadHandle);
  EXPECT_EQ(overlay_entry(kOfxInteractActionPenDown, nullptr, nullptr, nullptr), kOfxStatErrBadHandle);
  EXPECT_EQ(plugin.plugin().call(nullptr, nullptr), kOfxStatErrBadHandle);
  EXPECT_EQ(plugin.plugin().call(kOfxImageEffectActionRender, nullptr), kOfxStatErrBadHandle);
}

}  // namespace
}  // namespace velmarin::ofx
