// velmarin-bench: the frame processor's product chains on a UHD (3840 x 2160)
// RGBA float frame, on the OpenCL device, as the render driver runs them: a new
// processor::Film per frame, the source set, a new destination, process, and
// the queue drained. After a warm-up (program builds, LUT and legend uploads)
// each chain runs several times; the figures are the median milliseconds per
// frame and the ratio to one plain copy kernel over the same frame on the same
// queue.
//
//   build/bin/velmarin-bench [frames]     (default 15)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "velmarin/gpu/device_cache.h"
#include "velmarin/gpu/pass_kernel.h"
#include "velmarin/ofx/tool_groups.h"
#include "velmarin/platforms/opencl/cl.h"
#include "velmarin/platforms/opencl/program_cache.h"
#include "velmarin/processor/film.h"
#include "velmarin/processor/stream_input.h"

namespace {

using namespace velmarin;

constexpr std::size_t kWidth = 3840;
constexpr std::size_t kHeight = 2160;
constexpr int kWarmUpFrames = 2;

struct Chain {
  const char* name;
  std::function<void(State&)> settings;
};

// The product's State: the include flags the plug-in sets for its feature
// mask (it makes the Input group and no Film Print group).
State product_state() {
  State state;
  ofx::apply_feature_mask(state, ofx::kProductFeatureMask, true, false);
  return state;
}

const StreamSpace& product_stream(const char* id) {
  static const processor::video::StreamInputPlugin list(
      {.host_type = 0, .extra_streams_enabled = true, .camera_stream_enabled = true});
  return list.get(list.find_by_id(id));
}

// A frame with every zone and some colour: a ramp along x, colour along y.
std::shared_ptr<TextureHolder> make_frame(CommandQueue queue) {
  std::vector<float> pixels;
  pixels.reserve(kWidth * kHeight * 4);
  for (std::size_t y = 0; y < kHeight; ++y)
    for (std::size_t x = 0; x < kWidth; ++x) {
      const float v = -0.05f + 1.1f * static_cast<float>(x) / (kWidth - 1);
      const float t = static_cast<float>(y) / (kHeight - 1);
      pixels.insert(pixels.end(), {v, v * (1.0f - 0.3f * t), v * (0.7f + 0.3f * t), 1.0f});
    }
  TextureDesc desc;
  desc.width = kWidth;
  desc.height = kHeight;
  desc.label = "bench source frame";
  return TextureHolder::Make(queue, desc, pixels.data());
}

void drain(CommandQueue queue) {
  if (clFinish(static_cast<cl_command_queue>(queue)) != CL_SUCCESS) throw std::runtime_error("clFinish failed");
}

double median_ms(int frames, const std::function<void()>& frame) {
  std::vector<double> times;
  for (int i = 0; i < frames; ++i) {
    const auto start = std::chrono::steady_clock::now();
    frame();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

int run(int frames) {
  const std::filesystem::path cache = std::filesystem::temp_directory_path() / "velmarin-bench" / "opencl";
  if (Error error = opencl::set_program_cache_folder(cache.string()); error.is_error())
    std::fprintf(stderr, "no compiled-program cache: %s\n", error.message().c_str());

  gpu_device_cache devices;
  const std::vector<DeviceHandle> list = devices.get_device_list(device_type::gpu | device_type::cpu);
  if (list.empty()) {
    std::fprintf(stderr, "velmarin-bench: no OpenCL device\n");
    return 1;
  }
  const CommandQueue queue = devices.get_command_queue(devices.get_device_id(list.front()));
  const std::shared_ptr<TextureHolder> source = make_frame(queue);
  drain(queue);

  auto copy = [&] {
    const auto destination = TextureHolder::Make(queue, source->get_desc());
    PassKernel(queue, source, destination).process();
    drain(queue);
  };
  for (int i = 0; i < kWarmUpFrames; ++i) copy();
  const double copy_ms = median_ms(frames, copy);

  const Chain chains[] = {
      {"default stream + false colours", [](State& s) { s.output.false_colors.enabled = true; }},
      {"ACEScct + false colours",
       [](State& s) {
         s.input.space = product_stream("aces_cct_ap1");
         s.output.false_colors.enabled = true;
       }},
      {"clipping", [](State& s) { s.output.clipping_colors.enabled = true; }},
  };

  std::printf("UHD %zux%zu RGBA float, %d frames after %d warm-up frames, on one queue\n", kWidth, kHeight, frames,
              kWarmUpFrames);
  std::printf("%-34s %10s %8s\n", "chain", "median ms", "x copy");
  std::printf("%-34s %10.2f %8.2f\n", "plain copy kernel", copy_ms, 1.0);
  for (const Chain& chain : chains) {
    State state = product_state();
    chain.settings(state);
    auto frame = [&] {
      auto film = std::make_shared<processor::Film>(queue, state, false, nullptr, nullptr, nullptr, "",
                                                    kDefaultWaitUntilCompleted, "");
      film->set_source(source);
      film->set_destination(TextureHolder::Make(queue, source->get_desc()));
      film->process(false);
      drain(queue);
    };
    for (int i = 0; i < kWarmUpFrames; ++i) frame();
    const opencl::ProgramCacheCounters before = opencl::get_program_cache_counters();
    const double ms = median_ms(frames, frame);
    const opencl::ProgramCacheCounters after = opencl::get_program_cache_counters();
    const std::size_t builds =
        after.source_builds - before.source_builds + after.binary_loads - before.binary_loads;
    std::printf("%-34s %10.2f %8.2f%s\n", chain.name, ms, ms / copy_ms,
                builds == 0 ? "" : "   (programs were built during the timed frames)");
  }
  devices.return_command_queue(queue);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  try {
    return run(frames);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmarin-bench: %s\n", e.what());
    return 1;
  }
}
