// The GPU step of a render, in process on OpenCL: the host's queue and a
// borrowed one, both precisions, program reuse, and the queue the host owes.

#include "velmarin/ofx/gpu_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "borrowed_devices.h"
#include "opencl_context.h"
#include "opencl_test_support.h"
#include "test_plugins.h"
#include "velmarin/gpu/device_cache.h"
#include "velmarin/platforms/opencl/program_cache.h"

namespace velmarin::ofx {
namespace {

using namespace testing;

// Every kind of value the transfers must carry: below 0, inside, above 1,
// distinct per channel, alpha included.
ofxhost::Frame varied_frame(int width, int height) {
  ofxhost::Frame frame = make_frame(width, height);
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
    frame.pixels[i] = -0.25f + 1.75f * static_cast<float>((i * 37) % 101) / 100.0f;
  }
  return frame;
}

// One product instance rendering `source` into an output frame, on the host's
// own OpenCL queue or, without one, on a queue it borrows.
class GpuRender {
 public:
  GpuRender(bool host_queue, const ofxhost::Frame& source)
      : plugin_(kProductId, options(host_queue)), source_(source), output_(make_frame(source.width, source.height, -7.0f)) {
    instance_ = plugin_.instance(source_);
    if (host_queue) opencl_ = std::make_unique<ofxhost::OpenClContext>();
  }
  ~GpuRender() {
    if (opencl_) {
      opencl_->release(source_device_);
      opencl_->release(output_device_);
    }
  }

  ofxhost::Instance& instance() { return *instance_; }

  OfxStatus render() {
    ofxhost::RenderTarget target{&source_, &output_};
    if (opencl_) {
      if (source_device_ == nullptr) {
        source_device_ = opencl_->upload(source_);
        output_device_ = opencl_->create_like(output_);
      }
      target = {&source_, &output_, source_device_, output_device_, opencl_->queue()};
    }
    const OfxStatus status = instance_->render({}, target);
    if (opencl_ && instance_->last_render_opencl()) opencl_->download(output_device_, output_);
    return status;
  }

  const ofxhost::Frame& output() const { return output_; }
  std::vector<ofxhost::HostMessage> messages() { return plugin_.host().messages(); }

 private:
  static ofxhost::HostOptions options(bool host_queue) {
    ofxhost::HostOptions options;
    options.opencl = host_queue;
    return options;
  }

  InProcessPlugin plugin_;
  ofxhost::Frame source_;
  ofxhost::Frame output_;
  std::unique_ptr<ofxhost::Instance> instance_;
  std::unique_ptr<ofxhost::OpenClContext> opencl_;
  void* source_device_ = nullptr;
  void* output_device_ = nullptr;
};

// With both monitors off the frame comes back as the always-on input stages
// leave it: colour clamped to [0, 1] and through the neutral white balance
// (which rounds its constants), alpha untouched; at "normal" precision in
// full float, at "half" rounded to 16-bit floats. On the host's queue (device
// buffers) and on a borrowed one (host memory) alike.
TEST(GpuFrame, WithTheMonitorsOffTheSourceComesBackAtTheChosenPrecision) {
  const BorrowedDeviceTypes any_device(device_type::gpu | device_type::cpu);
  struct Case {
    bool host_queue;
    const char* precision;
    float relative_tolerance;
  };
  const Case cases[] = {{true, "normal", 0.0f},
                        {false, "normal", 0.0f},
                        {true, "half", 1.0f / 1024},
                        {false, "half", 1.0f / 1024}};
  constexpr float kWhiteBalanceRounding = 1e-4f;
  const ofxhost::Frame source = varied_frame(24, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host_queue ? "host queue, " : "borrowed queue, ") + c.precision);
    GpuRender render(c.host_queue, source);
    ASSERT_EQ(render.instance().edit("precisionComputation", c.precision), kOfxStatOK);
    ASSERT_EQ(render.render(), kOfxStatOK);
    EXPECT_TRUE(render.messages().empty());
    ASSERT_EQ(render.output().pixels.size(), source.pixels.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < source.pixels.size(); ++i) {
      const bool alpha = i % 4 == 3;
      const float expected = alpha ? source.pixels[i] : std::clamp(source.pixels[i], 0.0f, 1.0f);
      const float tolerance = std::fabs(expected) * c.relative_tolerance + (alpha ? 0.0f : kWhiteBalanceRounding);
      differing += !(std::fabs(render.output().pixels[i] - expected) <= tolerance);
    }
    EXPECT_EQ(differing, 0u);
  }
}

// Every kernel of a frame is found in the programs the first frame built on
// that context (or loaded from the compiled-program folder).
TEST(GpuFrame, ASecondRenderLaunchesNoProgramBuild) {
  GpuRender render(true, varied_frame(32, 18));
  ASSERT_EQ(render.instance().edit("falseColorEnabled", "1"), kOfxStatOK);
  const auto made = [] {
    const opencl::ProgramCacheCounters counters = opencl::get_program_cache_counters();
    return counters.source_builds + counters.binary_loads;
  };
  const std::size_t before = made();
  ASSERT_EQ(render.render(), kOfxStatOK);
  const std::size_t after_first = made();
  EXPECT_GT(after_first, before);
  ASSERT_EQ(render.render(), kOfxStatOK);
  EXPECT_EQ(made(), after_first);
  EXPECT_TRUE(render.messages().empty());
}

// A frame wider than the device's images can be is no memory shortage: one
// error naming the size and the limit, no warning, whatever the warning
// interval. The limit is the device's own (the only OpenCL device here).
TEST(GpuFrame, AFrameWiderThanTheDeviceAllowsFailsWithOneMessageNamingTheLimit) {
  const BorrowedDeviceTypes any_device(device_type::gpu | device_type::cpu);
  const auto limit = [](cl_device_info info) {
    std::size_t value = 0;
    EXPECT_EQ(clGetDeviceInfo(velmarin::testing::shared_device(), info, sizeof value, &value, nullptr), CL_SUCCESS);
    return value;
  };
  const std::size_t width = limit(CL_DEVICE_IMAGE2D_MAX_WIDTH);
  const std::size_t height = limit(CL_DEVICE_IMAGE2D_MAX_HEIGHT);
  const std::string text = "Texture of " + std::to_string(width + 1) + "x2 exceeds the device's largest 2-D image of " +
                           std::to_string(width) + "x" + std::to_string(height);
  for (const bool host_queue : {true, false}) {
    SCOPED_TRACE(host_queue ? "host queue" : "borrowed queue");
    GpuRender render(host_queue, make_frame(static_cast<int>(width) + 1, 2));
    EXPECT_EQ(render.render(), kOfxStatFailed);
    const std::vector<ofxhost::HostMessage> messages = render.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, kOfxMessageError);
    EXPECT_EQ(messages[0].id, text);
    EXPECT_EQ(messages[0].text, text);
  }
}

// A host that switches OpenCL rendering on hands over device buffers; without
// its queue no other queue may read them, and nothing is touched.
TEST(GpuFrame, AHostThatEnablesOpenClWithoutAQueueGetsAClearFailure) {
  InProcessPlugin plugin(kProductId);
  OFX::RenderArguments args{};
  args.isEnabledOpenCLRender = true;
  const State state;
  const ImageHolder none;
  const FrameOutcome outcome = process_frame_on_gpu({args, state, none, none});
  EXPECT_EQ(outcome.kind, FrameOutcome::Kind::failed);
  EXPECT_EQ(outcome.message, "The host enabled OpenCL rendering without giving its command queue");
}

}  // namespace
}  // namespace velmarin::ofx
