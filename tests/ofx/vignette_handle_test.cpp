// The vignette-centre handle, driven through ofx-host's overlay host on the
// in-process test plug-ins: the all-features effect, whose Vignette group
// defines the two params, and the product, which has neither.

#include "velmarin/ofx/vignette_handle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "overlay.h"
#include "test_plugins.h"

namespace velmarin::ofx {
namespace {

using testing::InProcessPlugin;
using testing::kAllFeaturesId;
using testing::kProductId;

// The project is 8 x 4 (testing::make_frame).
struct Handle {
  InProcessPlugin plugin{kAllFeaturesId};
  std::unique_ptr<ofxhost::Instance> instance = plugin.instance();
  std::unique_ptr<ofxhost::Overlay> overlay;

  Handle() {
    instance->set_value_silently("vignettePosition", "0.25,0.5");
    overlay = instance->create_overlay();
    instance->events().clear();
  }
  std::vector<double> position() { return instance->param("vignettePosition").numbers; }
  bool dragging() { return instance->param("vignettePositionInteraction").numbers.at(0) != 0.0; }
  int open_blocks() { return instance->params().open_edit_blocks; }
};

TEST(VignetteHandle, PenPositionsBecomeTheCentreInProjectUnits) {
  struct Case {
    double x, y, cx, cy;
  };
  for (const Case& c : {Case{4, 2, 0, 0}, Case{0, 0, -1, -1}, Case{8, 4, 1, 1}, Case{12, -2, 2, -2}}) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    Handle h;
    ASSERT_NE(h.overlay, nullptr);
    EXPECT_EQ(h.overlay->pen_down(c.x, c.y), kOfxStatOK);
    EXPECT_TRUE(h.dragging());
    EXPECT_EQ(h.position(), (std::vector<double>{c.cx, c.cy}));
    EXPECT_EQ(h.overlay->pen_up(c.x, c.y), kOfxStatOK);
    EXPECT_FALSE(h.dragging());
    EXPECT_EQ(h.position(), (std::vector<double>{c.cx, c.cy}));
    EXPECT_EQ(h.open_blocks(), 0);
  }
}

TEST(VignetteHandle, OnlyADragWritesAndLosingFocusEndsItInPlace) {
  Handle h;
  // Motion before a pen-down: taken, nothing written.
  EXPECT_EQ(h.overlay->pen_motion(8, 4), kOfxStatOK);
  EXPECT_EQ(h.position(), (std::vector<double>{0.25, 0.5}));
  // A pen-up after a pen-down the handle never saw writes nothing.
  EXPECT_EQ(h.overlay->pen_up(0, 0), kOfxStatReplyDefault);
  EXPECT_EQ(h.position(), (std::vector<double>{0.25, 0.5}));
  const auto& events = h.instance->events();
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const std::string& e) { return e.starts_with("changed:"); }),
            0);

  ASSERT_EQ(h.overlay->pen_down(6, 3), kOfxStatOK);
  EXPECT_EQ(h.overlay->lose_focus(), kOfxStatOK);
  EXPECT_FALSE(h.dragging());
  EXPECT_EQ(h.position(), (std::vector<double>{0.5, 0.5}));
  EXPECT_GE(h.overlay->redraw_requests(), 1);
  // The drag is over: motion writes nothing more.
  EXPECT_EQ(h.overlay->pen_motion(8, 4), kOfxStatOK);
  EXPECT_EQ(h.position(), (std::vector<double>{0.5, 0.5}));
  EXPECT_EQ(h.open_blocks(), 0);
}

// A host draws its own handle only for a param that has one and asked for it;
// the group never asks, so a host that merely could draw one leaves this
// handle working.
TEST(VignetteHandle, OnlyAHandleTheHostReallyDrawsTakesThisOnesPlace) {
  struct Case {
    int has, use;
    bool host_draws;
  };
  for (const Case& c : {Case{0, 0, false}, Case{1, 0, false}, Case{0, 1, false}, Case{1, 1, true}}) {
    SCOPED_TRACE(::testing::Message() << "has " << c.has << ", use " << c.use);
    InProcessPlugin plugin{kAllFeaturesId};
    auto instance = plugin.instance();
    instance->param("vignettePosition").props.set_int(kOfxParamPropHasHostOverlayHandle, c.has);
    instance->param("vignettePosition").props.set_int(kOfxParamPropUseHostOverlayHandle, c.use);
    auto overlay = instance->create_overlay();
    const OfxStatus taken = c.host_draws ? kOfxStatReplyDefault : kOfxStatOK;
    EXPECT_EQ(overlay->pen_down(8, 4), taken);
    EXPECT_EQ(instance->param("vignettePositionInteraction").numbers.at(0) != 0.0, !c.host_draws);
    EXPECT_EQ(overlay->pen_motion(8, 4), taken);
    EXPECT_EQ(overlay->pen_up(8, 4), taken);
    const std::vector<double> centre = c.host_draws ? std::vector<double>{0.0, 0.0} : std::vector<double>{1.0, 1.0};
    EXPECT_EQ(instance->param("vignettePosition").numbers, centre);
    EXPECT_EQ(instance->param("vignettePositionInteraction").numbers.at(0), 0.0);
  }
}

TEST(VignetteHandle, ARefusedWriteLeavesTheEventAndNoOpenBlock) {
  Handle h;
  h.instance->param("vignettePosition").refuse_writes = true;
  EXPECT_EQ(h.overlay->pen_down(4, 2), kOfxStatReplyDefault);
  EXPECT_EQ(h.open_blocks(), 0);
  const auto& events = h.instance->events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "editEnd"),
            std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.starts_with("editBegin"); }));
  EXPECT_EQ(h.position(), (std::vector<double>{0.25, 0.5}));
}

TEST(VignetteHandle, AProjectWithoutExtentGetsNoWrite) {
  InProcessPlugin plugin{kAllFeaturesId};
  auto instance = plugin.instance(testing::make_frame(8, 4));
  instance->set_value_silently("vignettePosition", "0.25,0.5");
  instance->props().set_doubles(kOfxImageEffectPropProjectSize, {0.0, 0.0});
  auto overlay = instance->create_overlay();
  EXPECT_EQ(overlay->pen_down(4, 2), kOfxStatOK);
  EXPECT_EQ(instance->param("vignettePosition").numbers, (std::vector<double>{0.25, 0.5}));
  // Nothing was placed in this drag, so the pen-up puts nothing back.
  EXPECT_EQ(overlay->pen_up(4, 2), kOfxStatOK);
  EXPECT_EQ(instance->param("vignettePosition").numbers, (std::vector<double>{0.25, 0.5}));
}

// The product has no Vignette group: the host gets no interact.
TEST(VignetteHandle, TheProductRefusesTheHandle) {
  InProcessPlugin plugin{kProductId};
  auto instance = plugin.instance();
  EXPECT_THROW(instance->create_overlay(), ofxhost::HostError);
}

}  // namespace
}  // namespace velmarin::ofx
