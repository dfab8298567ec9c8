// The all-features plug-in in process, on the host's OpenCL queue, at values
// a host may hand over unchecked: a restored project can hold NaN, infinities
// or numbers far beyond a parameter's range. Every numeric parameter of the
// description at each such value, with its own tool switched on, renders a
// finite frame; a hang would show as the suite's timeout. Narrow frames render
// with the overscan on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "opencl_context.h"
#include "test_plugins.h"

namespace velmarin::ofx {
namespace {

using namespace testing;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Settings a group needs besides its switches so that its values drive work
// a test can afford: the film grain draws a 5200 x 3100 canvas whatever the
// frame (seconds a frame on a CPU device); the scan grain reads the same
// controls at the frame's size.
const std::map<std::string, ofxhost::SavedValues> kAlso = {{"grainGroup", {{"grainTypeGenerator", "Noise"}}}};

bool is_switch(const ofxhost::HostParam& param) {
  return param.type == kOfxParamTypeBoolean && param.name.ends_with("Enabled");
}

bool offers_custom(const ofxhost::HostParam& param) {
  if (param.type != kOfxParamTypeStrChoice) return false;
  const auto props = param.props.snapshot();
  const auto found = props.find(kOfxParamPropChoiceEnum);
  if (found == props.end()) return false;
  const std::vector<std::string>& ids = found->second.strings;
  return std::find(ids.begin(), ids.end(), "custom") != ids.end();
}

std::string parent_of(const ofxhost::HostParam& param) { return param.props.get_string(kOfxParamPropParent); }

// NaN, both infinities, +-1e30 and ten ranges beyond either end; an integer
// takes what an int can hold of them.
std::vector<double> wild_values(const ofxhost::HostParam& param) {
  const double low = param.props.get_double(kOfxParamPropMin);
  const double high = param.props.get_double(kOfxParamPropMax);
  const std::vector<double> all = {kNaN, kInf, -kInf, 1e30, -1e30, low - 10 * (high - low), high + 10 * (high - low)};
  if (param.type != kOfxParamTypeInteger) return all;
  std::vector<double> ints;
  for (const double v : all) {
    if (std::isnan(v)) continue;
    const double i = std::clamp(v, double{std::numeric_limits<int>::min()}, double{std::numeric_limits<int>::max()});
    if (std::find(ints.begin(), ints.end(), i) == ints.end()) ints.push_back(i);
  }
  return ints;
}

// A host that renders on its own OpenCL queue.
ofxhost::HostOptions with_opencl() {
  ofxhost::HostOptions options;
  options.opencl = true;
  return options;
}

// One instance rendering a source on the host's own queue, its device
// buffers kept between renders.
class QueueRender {
 public:
  QueueRender(const ofxhost::Frame& source, const ofxhost::SavedValues& saved)
      : plugin_(kAllFeaturesId, with_opencl()), source_(source), output_(source) {
    instance_ = plugin_.instance(source_, saved);
    source_device_ = opencl_.upload(source_);
    output_device_ = opencl_.create_like(output_);
  }
  ~QueueRender() {
    opencl_.release(source_device_);
    opencl_.release(output_device_);
  }

  ofxhost::Instance& instance() { return *instance_; }
  InProcessPlugin& plugin() { return plugin_; }

  // Empty when the render succeeded with every pixel finite; else what went wrong.
  std::string render_problem() {
    std::fill(output_.pixels.begin(), output_.pixels.end(), -7.0f);
    const std::size_t messages = plugin_.host().messages().size();
    const OfxStatus status = instance_->render({}, {&source_, &output_, source_device_, output_device_,
                                                    opencl_.queue()});
    if (status != kOfxStatOK) {
      const auto all = plugin_.host().messages();
      return ofxhost::status_name(status) + (all.size() > messages ? ": " + all.back().text : "");
    }
    opencl_.download(output_device_, output_);
    const auto bad = std::count_if(output_.pixels.begin(), output_.pixels.end(),
                                   [](float v) { return !std::isfinite(v); });
    return bad == 0 ? "" : std::to_string(bad) + " values not finite";
  }

 private:
  InProcessPlugin plugin_;
  ofxhost::OpenClContext opencl_;
  ofxhost::Frame source_;
  ofxhost::Frame output_;
  std::unique_ptr<ofxhost::Instance> instance_;
  void* source_device_ = nullptr;
  void* output_device_ = nullptr;
};

// Every tool off but the group of the parameter at hand; there its switches
// go on and its preset selector to "custom", so the controls are read.
TEST(AllFeaturesWildValues, EveryNumericParameterRendersFiniteAtAnyValue) {
  QueueRender run(ramp_frame(16, 9, false), {});
  ofxhost::Instance& instance = run.instance();
  for (const auto& param : instance.params().params) {
    if (is_switch(*param)) instance.set_value_silently(param->name, "0");
  }
  ASSERT_EQ(run.render_problem(), "");

  std::size_t renders = 0;
  for (const auto& knob : instance.params().params) {
    const bool numeric = knob->type == kOfxParamTypeDouble || knob->type == kOfxParamTypeInteger ||
                         knob->type == kOfxParamTypeDouble2D;
    if (!numeric) continue;
    const std::string group = parent_of(*knob);
    ofxhost::SavedValues on;
    for (const auto& other : instance.params().params) {
      if (group.empty() || parent_of(*other) != group) continue;
      if (is_switch(*other)) on.emplace_back(other->name, "1");
      if (offers_custom(*other)) on.emplace_back(other->name, "custom");
    }
    if (const auto also = kAlso.find(group); also != kAlso.end()) {
      on.insert(on.end(), also->second.begin(), also->second.end());
    }
    ofxhost::SavedValues before;
    for (const auto& [name, value] : on) {
      ofxhost::HostParam& p = instance.param(name);
      before.emplace_back(name, p.is_text() ? p.text : std::to_string(static_cast<int>(p.numbers.at(0))));
      instance.set_value_silently(name, value);
    }

    const std::vector<double> kept = knob->numbers;
    for (const double value : wild_values(*knob)) {
      SCOPED_TRACE(knob->name + " = " + std::to_string(value));
      knob->numbers.assign(kept.size(), value);
      EXPECT_EQ(run.render_problem(), "");
      ++renders;
    }
    knob->numbers = kept;
    for (const auto& [name, value] : before) instance.set_value_silently(name, value);
  }
  EXPECT_NE(renders, 0u) << "the description offered no numeric parameter";
}

// Frames a few texels across, with the gate drawn over them (grain off: see
// kAlso): the gate pieces keep at least a texel, or the stage falls back.
TEST(AllFeaturesWildValues, NarrowFramesRenderWithTheOverscanOn) {
  struct Case {
    int width;
    int height;
  };
  for (const Case& c : {Case{1, 1}, Case{1, 64}, Case{4, 64}, Case{64, 1}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    QueueRender run(ramp_frame(c.width, c.height, false),
                    {{"grainEnabled", "0"}, {"overscanEnabled", "1"}, {"overscanScale", "100"}});
    EXPECT_EQ(run.render_problem(), "");
  }
}

}  // namespace
}  // namespace velmarin::ofx
