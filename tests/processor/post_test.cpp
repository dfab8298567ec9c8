// The Post chain: output blend, gate weave and the monitors between their
// stream transforms, and how update_state switches them.

#include "velmarin/processor/post.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "opencl_test_support.h"
#include "product_state.h"
#include "velmarin/kernels/clipping_colors_kernel.h"
#include "velmarin/kernels/false_colors_kernel.h"
#include "velmarin/kernels/output_stages.h"
#include "velmarin/kernels/stream_transform.h"

namespace velmarin::processor {
namespace {

using testing::product_state;
using testing::shared_queue;

// Builds a Post on the shared queue and then runs update_state with the same State; update_state
// is what switches the items' enabled flags and passes the settings to the monitors, so every test
// here sees the chain as update_state left it.
std::shared_ptr<Post> make_post(const State& state, std::shared_ptr<TextureHolder> frame_source = nullptr) {
  auto post = std::make_shared<Post>(shared_queue(), state, nullptr, std::move(frame_source), nullptr, "", false, "");
  post->update_state(state);
  return post;
}

// Turns each filter item, in get_items order, into "name on|off[ in place]", so that a whole chain
// can be checked against one expected list.
std::vector<std::string> chain(const Filter& filter) {
  std::vector<std::string> entries;
  for (const Filter::Item& item : filter.get_items()) {
    // The false-colour stage launches as its legend overlay first.
    std::string entry = dynamic_cast<const FalseColorsKernel*>(item.kernel.get()) ? "false_colors"
                                                                                    : item.kernel->get_name();
    // The two stream transforms are told apart by direction: the inverse one becomes "st_in2" and
    // any other direction "st_out2", in place of the kernel's own name.
    if (const auto* stream = dynamic_cast<const StreamTransform*>(item.kernel.get()))
      entry = stream->get_direction() == VLMR_Inverse ? "st_in2" : "st_out2";
    // The suffix " in place" is added only when emplace is set, e.g. an enabled in-place inverse
    // transform reads "st_in2 on in place".
    entries.push_back(entry + (item.enabled ? " on" : " off") + (item.emplace ? " in place" : ""));
  }
  return entries;
}

// With false colours switched on, the product chain holds four items: the two monitors between the
// stream pair. Clipping is built but stays off.
TEST(Post, ProductStateBuildsBothMonitorsBetweenTheStreamTransforms) {
  State state = product_state();
  state.output.false_colors.enabled = true;
  const auto post = make_post(state);
  EXPECT_EQ(post->get_name(), "Post Filter");
  // The product includes neither the output blend nor gate weave.
  EXPECT_EQ(chain(*post), (std::vector<std::string>{"st_in2 on in place", "false_colors on",
                                                    "kernel_clipping_colors off in place", "st_out2 on in place"}));
}

// The pair follows either monitor, so both always judge the working space.
TEST(Post, StreamPairRunsWhenEitherMonitorIsOn) {
  // Each case gives both monitor switches and whether the stream pair is expected to run.
  struct Case {
    bool false_colors, clipping, pair;
  };
  for (const Case c : {Case{false, false, false}, Case{true, false, true}, Case{false, true, true},
                       Case{true, true, true}}) {
    SCOPED_TRACE(::testing::Message() << "false colours " << c.false_colors << ", clipping " << c.clipping);
    State state = product_state();
    state.output.false_colors.enabled = c.false_colors;
    state.output.clipping_colors.enabled = c.clipping;
    const std::vector<Filter::Item> items = make_post(state)->get_items();
    // The item count is four in every case: switching a monitor off only clears its enabled flag.
    // Items 0 and 3 are the stream pair, 1 and 2 the monitors.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].enabled, c.pair);
    EXPECT_EQ(items[1].enabled, c.false_colors);
    EXPECT_EQ(items[2].enabled, c.clipping);
    EXPECT_EQ(items[3].enabled, c.pair);
  }
  // False colours alone, with only their stage built, still convert.
  State state = product_state();
  // With clipping not included its item is not built at all, and the chain shrinks to three.
  state.output.clipping_colors.include = false;
  state.output.false_colors.enabled = true;
  EXPECT_EQ(chain(*make_post(state)),
            (std::vector<std::string>{"st_in2 on in place", "false_colors on", "st_out2 on in place"}));
}

// The settings reach the monitors only through update_state, which make_post calls; the getters
// then read back what was handed over.
TEST(Post, UpdateStateHandsTheSettingsToTheMonitors) {
  State state = product_state();
  state.output.false_colors.scale_enabled = false;
  state.output.clipping_colors.low = 0.1f;
  state.output.clipping_colors.high = 0.7f;
  const auto post = make_post(state);
  EXPECT_FALSE(post->get_false_colors()->get_scale_enabled());
  EXPECT_EQ(post->get_clipping_colors()->get_thresholds().low, 0.1f);
  EXPECT_EQ(post->get_clipping_colors()->get_thresholds().high, 0.7f);
}

// A default State with gate weave included and on builds all six items: output blend, gate weave,
// then the stream pair around both monitors.
TEST(Post, EveryIncludeGivesTheFullChainInOrder) {
  State state;
  state.gate_weave.include = true;
  state.gate_weave.enabled = true;
  state.output.clipping_colors.enabled = true;
  const auto frame_source = testing::make_texture(shared_queue(), 1, 1, {0.5f, 0.5f, 0.5f, 1.0f});
  const auto post = make_post(state, frame_source);
  EXPECT_EQ(chain(*post),
            (std::vector<std::string>{"kernel_velmarin_output_blend on in place", "kernel_gate_weave on",
                                      "st_in2 on in place", "false_colors off",
                                      "kernel_clipping_colors on in place", "st_out2 on in place"}));
  // The frame source passed at construction reaches the output blend, and set_frame_source
  // replaces it there.
  EXPECT_EQ(post->get_output_blend()->get_frame_source(), frame_source);
  const auto other = testing::make_texture(shared_queue(), 1, 1, {0.0f, 0.0f, 0.0f, 1.0f});
  post->set_frame_source(other);
  EXPECT_EQ(post->get_output_blend()->get_frame_source(), other);
}

// Without the input sub-state there is no stream to convert: the monitors
// work on the picture as it is. Without any monitor there is no pair.
TEST(Post, StreamPairNeedsAMonitorAndAnInput) {
  // Clearing both the input and camera include flags drops the pair; the monitors stay, each with
  // its usual enabled flag and in-place setting.
  State state = product_state();
  state.input.include = false;
  state.input.camera.include = false;
  EXPECT_EQ(chain(*make_post(state)),
            (std::vector<std::string>{"false_colors off", "kernel_clipping_colors off in place"}));
  // With nothing included, and also with the input but no monitor included, the chain is empty.
  EXPECT_TRUE(make_post(testing::nothing_included())->get_items().empty());
  State no_monitor = product_state();
  no_monitor.output.false_colors.include = false;
  no_monitor.output.clipping_colors.include = false;
  EXPECT_TRUE(make_post(no_monitor)->get_items().empty());
}

}  // namespace
}  // namespace velmarin::processor
