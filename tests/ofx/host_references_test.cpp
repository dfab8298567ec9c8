// What the plug-in keeps of a host's OpenCL objects: references to its queue
// and context while they are in use, a bounded number of queues when the host
// makes a queue per frame, and nothing once the plug-in is unloaded.

#include <CL/cl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "opencl_context.h"
#include "test_plugins.h"
#include "velmarin/gpu/keyed_cache.h"

namespace velmarin::ofx {
namespace {

using namespace testing;

struct References {
  cl_uint context = 0;
  cl_uint queue = 0;
  bool operator==(const References&) const = default;
};

std::ostream& operator<<(std::ostream& out, const References& r) {
  return out << "{context " << r.context << ", queue " << r.queue << "}";
}

References read_references(cl_command_queue queue) {
  cl_context context = nullptr;
  References counts;
  EXPECT_EQ(clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof context, &context, nullptr), CL_SUCCESS);
  EXPECT_EQ(clGetContextInfo(context, CL_CONTEXT_REFERENCE_COUNT, sizeof counts.context, &counts.context, nullptr),
            CL_SUCCESS);
  EXPECT_EQ(clGetCommandQueueInfo(queue, CL_QUEUE_REFERENCE_COUNT, sizeof counts.queue, &counts.queue, nullptr),
            CL_SUCCESS);
  return counts;
}

// The counts once the queue is idle. The runtime's own commands hold the queue
// until its worker threads retire them, which may be a moment after clFinish
// returns, so the counts are read until they stay put.
References references_of(const ofxhost::OpenClContext& host) {
  auto queue = static_cast<cl_command_queue>(host.queue());
  EXPECT_EQ(clFinish(queue), CL_SUCCESS);
  References last = read_references(queue);
  for (int stable = 0, tries = 0; stable < 3 && tries < 200; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const References now = read_references(queue);
    stable = now == last ? stable + 1 : 0;
    last = now;
  }
  return last;
}

// One false-colour frame on the host's queue, its buffers released after it.
void render_on(ofxhost::Instance& instance, ofxhost::OpenClContext& host) {
  ofxhost::Frame source = make_frame(16, 8, 0.4f);
  ofxhost::Frame output = make_frame(16, 8, -1.0f);
  void* source_device = host.upload(source);
  void* output_device = host.create_like(output);
  const OfxStatus status = instance.render({}, {&source, &output, source_device, output_device, host.queue()});
  host.download(output_device, output);
  host.release(source_device);
  host.release(output_device);
  ASSERT_EQ(status, kOfxStatOK);
  ASSERT_TRUE(instance.last_render_opencl());
}

std::size_t resident_bytes() {
  long pages = 0;
  long resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Frames keep what they cached, not more with every frame; the unload gives
// the host's context and queue back exactly the counts the host holds itself.
TEST(HostReferences, RepeatedFramesHoldNoMoreAndUnloadGivesEverythingBack) {
  ofxhost::OpenClContext host;
  const References own = references_of(host);
  {
    ofxhost::HostOptions options;
    options.opencl = true;
    InProcessPlugin plugin(kProductId, options);
    auto instance = plugin.instance(make_frame(16, 8));
    ASSERT_EQ(instance->edit("falseColorEnabled", "1"), kOfxStatOK);
    render_on(*instance, host);
    const References after_first = references_of(host);
    EXPECT_GT(after_first.queue, own.queue) << "the caches hold the queue they are keyed by";
    for (int frame = 0; frame < 3; ++frame) render_on(*instance, host);
    EXPECT_EQ(references_of(host), after_first);
  }  // the plug-in is unloaded here
  EXPECT_EQ(references_of(host), own);
}

// A host that makes a new context and queue for every frame: the caches keep
// the objects of the most recent queues only, so memory levels off, and a
// queue that fell out of them is held by its host alone.
TEST(HostReferences, AQueuePerFrameKeepsMemoryBounded) {
  ofxhost::HostOptions options;
  options.opencl = true;
  InProcessPlugin plugin(kProductId, options);
  auto instance = plugin.instance(make_frame(16, 8));
  ASSERT_EQ(instance->edit("falseColorEnabled", "1"), kOfxStatOK);

  auto first = std::make_unique<ofxhost::OpenClContext>();  // kept by the host to look at later
  const References first_own = references_of(*first);
  render_on(*instance, *first);

  constexpr std::size_t kSettled = KeyedCache<int, int>::kQueueBound;
  constexpr int kFrames = 60;
  std::size_t settled_bytes = 0;
  for (int frame = 1; frame < kFrames; ++frame) {
    ofxhost::OpenClContext host;
    render_on(*instance, host);
    if (static_cast<std::size_t>(frame) == kSettled) settled_bytes = resident_bytes();
  }
  const std::size_t final_bytes = resident_bytes();
  EXPECT_LE(final_bytes, settled_bytes + settled_bytes / 2)
      << "resident " << final_bytes / 1048576 << " MiB after " << kFrames << " frames, "
      << settled_bytes / 1048576 << " MiB after " << kSettled;
  EXPECT_EQ(references_of(*first), first_own);
}

}  // namespace
}  // namespace velmarin::ofx
