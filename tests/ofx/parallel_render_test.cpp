// Eight product instances rendering at once on the OpenCL path, as a host
// with frame threading drives them: over one host queue they all share, over
// eight queues of one context, and over eight contexts. Each run starts from
// an empty compiled-program folder and queues the caches have never seen, so
// the programs, kernels, stream tables and overlay images are all made while
// the other threads want them too. Every frame must come out as a render of
// the same job alone does, to the bit.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "opencl_context.h"
#include "test_plugins.h"
#include "velmarin/platforms/opencl/program_cache.h"

namespace velmarin::ofx {
namespace {

using namespace testing;

constexpr int kLanes = 8;
// Small, so the eight renders stay quick on two cores (and under the thread
// sanitizer); big enough for several work groups per kernel.
constexpr int kWidth = 40;
constexpr int kHeight = 18;
// Each lane renders this many frames; the later ones find every cache warm.
constexpr int kFramesPerLane = 2;
// Streams with conversion tables, so the table cache gets several entries per
// queue; the lanes alternate between them.
constexpr const char* kStreams[] = {"aces_cct_ap1", "dvr_wg_rec709"};

// A source that differs per lane: values below 0, inside and above 1.
ofxhost::Frame lane_source(int lane) {
  ofxhost::Frame frame = make_frame(kWidth, kHeight);
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
    frame.pixels[i] = -0.2f + 1.6f * static_cast<float>((i * 29 + static_cast<std::size_t>(lane) * 13) % 97) / 96.0f;
  }
  return frame;
}

// A compiled-program folder of its own, empty at the start; the previous
// folder is back, and this one gone, at the end.
class EmptyProgramFolder {
 public:
  EmptyProgramFolder()
      : previous_(opencl::get_opencl_cache_path()),
        folder_(std::filesystem::temp_directory_path() /
                ("velmarin_parallel_render_" + std::to_string(getpid()) + "_" + std::to_string(next_++))) {
    std::filesystem::remove_all(folder_);
    EXPECT_FALSE(opencl::set_program_cache_folder(folder_.string()).is_error());
  }
  ~EmptyProgramFolder() {
    (void)opencl::set_program_cache_folder(previous_);
    std::filesystem::remove_all(folder_);
  }
  EmptyProgramFolder(const EmptyProgramFolder&) = delete;
  EmptyProgramFolder& operator=(const EmptyProgramFolder&) = delete;

  bool holds_files() const { return !std::filesystem::is_empty(folder_); }

 private:
  static inline int next_ = 0;
  std::string previous_;
  std::filesystem::path folder_;
};

// Where a lane renders: a context of the host and one of its queues.
struct Placement {
  ofxhost::OpenClContext* context = nullptr;
  void* queue = nullptr;
};

// One lane's instance, frames and device buffers.
struct Lane {
  std::unique_ptr<ofxhost::Instance> instance;
  ofxhost::Frame source;
  ofxhost::Frame output;
  Placement place;
  void* source_buffer = nullptr;
  void* output_buffer = nullptr;
  std::vector<OfxStatus> statuses;
  std::vector<ofxhost::Frame> outputs;
};

class ParallelRender : public ::testing::Test {
 protected:
  static ofxhost::HostOptions opencl_host() {
    ofxhost::HostOptions options;
    options.opencl = true;
    return options;
  }

  // Every lane's frames, rendered lane after lane or all lanes at once, each
  // on its own thread; the outputs per lane, frame after frame.
  std::vector<std::vector<ofxhost::Frame>> render_lanes(const std::vector<Placement>& places, bool at_once) {
    std::vector<Lane> lanes(places.size());
    for (std::size_t i = 0; i < lanes.size(); ++i) {
      Lane& lane = lanes[i];
      const int index = static_cast<int>(i);
      lane.source = lane_source(index);
      lane.output = make_frame(kWidth, kHeight, -7.0f);
      lane.place = places[i];
      lane.instance = plugin.instance(lane.source);
      EXPECT_EQ(lane.instance->edit("falseColorEnabled", "1"), kOfxStatOK);
      EXPECT_EQ(lane.instance->edit("inputSource", kStreams[i % std::size(kStreams)]), kOfxStatOK);
      lane.source_buffer = lane.place.context->upload(lane.source);
      lane.output_buffer = lane.place.context->create_like(lane.output);
    }

    const auto run = [](Lane& lane) {
      for (int frame = 0; frame < kFramesPerLane; ++frame) {
        const ofxhost::RenderTarget target{&lane.source, &lane.output, lane.source_buffer, lane.output_buffer,
                                           lane.place.queue};
        lane.statuses.push_back(lane.instance->render({}, target));
        lane.place.context->download(lane.output_buffer, lane.output, lane.place.queue);
        lane.outputs.push_back(lane.output);
      }
    };
    if (at_once) {
      std::latch start(static_cast<std::ptrdiff_t>(lanes.size()));
      std::vector<std::jthread> threads;
      for (Lane& lane : lanes) {
        threads.emplace_back([&start, &lane, &run] {
          start.arrive_and_wait();
          run(lane);
        });
      }
    } else {
      for (Lane& lane : lanes) run(lane);
    }

    std::vector<std::vector<ofxhost::Frame>> outputs;
    for (Lane& lane : lanes) {
      EXPECT_EQ(lane.statuses, std::vector<OfxStatus>(kFramesPerLane, kOfxStatOK));
      lane.place.context->release(lane.source_buffer);
      lane.place.context->release(lane.output_buffer);
      outputs.push_back(std::move(lane.outputs));
    }
    return outputs;
  }

  // Each lane's frame rendered alone, on a context of its own.
  std::vector<ofxhost::Frame> serial_frames() {
    EmptyProgramFolder folder;
    ofxhost::OpenClContext context;
    const std::vector<Placement> places(kLanes, Placement{&context, context.queue()});
    std::vector<ofxhost::Frame> frames;
    for (std::vector<ofxhost::Frame>& lane : render_lanes(places, false)) frames.push_back(lane.front());
    return frames;
  }

  // All lanes at once from an empty compiled-program folder, against the
  // serial frames.
  void expect_serial_results(const std::vector<Placement>& places) {
    const std::vector<ofxhost::Frame> expected = serial_frames();
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kLanes));
    // The frame really went through the monitor: false colours replace the source.
    EXPECT_NE(expected.front().pixels, lane_source(0).pixels);

    EmptyProgramFolder folder;
    const std::vector<std::vector<ofxhost::Frame>> outputs = render_lanes(places, true);
    EXPECT_TRUE(folder.holds_files());
    for (std::size_t lane = 0; lane < outputs.size(); ++lane) {
      for (std::size_t frame = 0; frame < outputs[lane].size(); ++frame) {
        SCOPED_TRACE("lane " + std::to_string(lane) + ", frame " + std::to_string(frame));
        const std::vector<float>& got = outputs[lane][frame].pixels;
        const std::vector<float>& want = expected[lane].pixels;
        ASSERT_EQ(got.size(), want.size());
        EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0);
      }
    }
    EXPECT_TRUE(plugin.host().messages().empty());
  }

  InProcessPlugin plugin{kProductId, opencl_host()};
};

TEST_F(ParallelRender, EightInstancesOverOneSharedHostQueueMatchSerialFrames) {
  ofxhost::OpenClContext context;
  expect_serial_results(std::vector<Placement>(kLanes, Placement{&context, context.queue()}));
}

TEST_F(ParallelRender, EightInstancesOverEightQueuesOfOneContextMatchSerialFrames) {
  ofxhost::OpenClContext context;
  std::vector<Placement> places{{&context, context.queue()}};
  while (places.size() < kLanes) places.push_back({&context, context.add_queue()});
  expect_serial_results(places);
}

TEST_F(ParallelRender, EightInstancesOverEightContextsMatchSerialFrames) {
  std::vector<std::unique_ptr<ofxhost::OpenClContext>> contexts;
  std::vector<Placement> places;
  for (int i = 0; i < kLanes; ++i) {
    contexts.push_back(std::make_unique<ofxhost::OpenClContext>());
    places.push_back({contexts.back().get(), contexts.back()->queue()});
  }
  expect_serial_results(places);
}

}  // namespace
}  // namespace velmarin::ofx
