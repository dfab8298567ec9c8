// velmarin-bench: UHD (3840 x 2160) RGBA float frames on the OpenCL device.
//
//   build/bin/velmarin-bench [frames]          the frame processor's product chains
//   build/bin/velmarin-bench plugin [frames]   the whole plug-in against the processor
//   build/bin/velmarin-bench filter [frames]   GaussianBlur and FastBlur against the CPU
//   build/bin/velmarin-bench gates [frames]    the gate texture cache: a hit and a miss
//   build/bin/velmarin-bench stages [frames] [name]
//                                              single stages of the Base chain;
//                                              with a name, only the optical
//                                              stages and film damage whose
//                                              name contains it
//   build/bin/velmarin-bench film-stages [frames] [name]
//                                              the film colour stages alone;
//                                              with a name, those whose name
//                                              contains it
//   build/bin/velmarin-bench describe [runs]   the start-up of the OpenCL and
//                                              the all-features bundle
//
// Chains: as the render driver runs them, a new processor::Film per frame, the
// source set, a new destination, process, and the queue drained; the figures
// are the median milliseconds per frame and the ratio to one plain copy kernel
// over the same frame on the same queue.
//
// Plug-in: the OpenCL bundle loaded in process by ofx-host's host library,
// rendering false colours on the host's own queue with the frame in device
// buffers, as grading hosts hand it over (upload, frame processor and
// download included, the host's queue drained); against the processor alone on
// a texture of the same precision. Both at the two precisions of the
// "Quality" choice.
//
// The camera-profile chain reads a level-8 fixture profile (a 64-point cube)
// made in a temporary folder under a fixture key, as a user's camera stream
// with a downloaded profile would.
//
// Filters: GaussianBlur (three channels) and FastBlur at radii 4, 16 and 64
// over the frame, each with its ratio to the copy kernel and to its own time at
// radius 4, and OpenCV's cv::GaussianBlur of the same frame on the CPU (sigma
// r / 2, as GaussianBlur). Targets: FastBlur t(64) / t(4) <= 1.5, GaussianBlur
// t(r) / t(4) <= r / 4.
//
// Gates: the default gate's Neat Normal frame (4096 x 2254) asked for over a
// UHD frame; a miss decodes, fits and cuts it (the cache reset before each
// run), a hit finds it stored. Both against the copy kernel. Target: a hit
// below 1 % of a copy.
//
// Stages: each optical stage alone from the frame into a new texture, with
// its ratio to the copy kernel: the median of each frame's own ratio to a copy
// run right before it. Targets (x copy): vignette <= 2, scan grain
// <= 60, film grain <= 170 (four noise evaluations per texel of a canvas
// twice UHD), halation <= 18, bloom <= 30, mixer (both on) <= 50, overscan
// with the vignette on <= 12 (the move and its copy, the vignette, the gate's
// assembly and two overlays; the default gate cached after the warm-up); film
// damage (dust, hairs and scratches, 12 sprites each) <= 2 per launch.
//
// Film colour stages (in the same mode): each made, updated and run as the
// Base does for one frame (the print cube built once per update, the film
// profile from a level-8 fixture .mlut), against its target from what a pass
// costs on this device (a plain pass about 1-2 copies, a cube read about 2.5,
// a CIELAB conversion of every texel about 4); beside it, the launches alone
// of a stage made once. Ratios are paired frame by frame, as for the stages.
//
// Base chain (in the same mode, last): every stage built and on, run as the
// filter runs it, against the sum of its stages and stream transforms each run
// alone. Target: within 10 % of that sum.
//
// Describe: what a host scanning its plug-ins pays per bundle, the library
// loaded and the effect described, and then the first instance made; each
// run in a new process (forked before the bench touches any device), since
// only a library's first use costs. The all-features bundle is built with
// the tests; without it only the product's bundle is timed.
//
// After a warm-up (program builds, LUT and legend uploads) each figure is the
// median of [frames] runs (default 15).

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "host.h"
#include "opencl_context.h"
#include "plugin.h"
#include <opencv2/imgproc.hpp>

#include "profile_fixture.h"
#include "velmarin/assets/gate_cache.h"
#include "velmarin/clut/profile_cache.h"
#include "velmarin/gpu/convolution.h"
#include "velmarin/gpu/device_cache.h"
#include "velmarin/gpu/fast_blur.h"
#include "velmarin/gpu/pass_kernel.h"
#include "velmarin/gpu/rgba_transfer.h"
#include "velmarin/kernels/bloom_kernels.h"
#include "velmarin/kernels/ca_reduction.h"
#include "velmarin/kernels/film_damage_kernel.h"
#include "velmarin/kernels/film_stages.h"
#include "velmarin/kernels/grain_kernels.h"
#include "velmarin/kernels/halation_kernel.h"
#include "velmarin/kernels/overscan_kernel.h"
#include "velmarin/kernels/vignette_kernel.h"
#include "velmarin/ofx/tool_groups.h"
#include "velmarin/platforms/opencl/cl.h"
#include "velmarin/platforms/opencl/program_cache.h"
#include "velmarin/processor/base.h"
#include "velmarin/processor/film.h"
#include "velmarin/processor/stream_input.h"
#include "velmarin/states/profile_lut_key.h"

namespace {

using namespace velmarin;

constexpr std::size_t kWidth = 3840;
constexpr std::size_t kHeight = 2160;
constexpr int kWarmUpFrames = 2;
// Frames of the overscan stage before its timing: its strips are drawn at
// random, two a frame, from a few frames each.
constexpr int kStripWarmUpFrames = 12;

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

// A stage against the copy kernel on a shared machine, whose load drifts
// even within one stage's frames: each frame of the stage is timed right after
// a copy, and the ratio is the median of the frames' own ratios.
struct Paired {
  double ms;     // the stage's median
  double ratio;  // the median of stage / copy, frame by frame
};

Paired paired_median(CommandQueue queue, int frames, const std::function<void()>& copy,
                     const std::function<void()>& pass) {
  const auto timed = [&](const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    drain(queue);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  for (int i = 0; i < kWarmUpFrames; ++i) {
    timed(copy);
    timed(pass);
  }
  std::vector<double> times;
  std::vector<double> ratios;
  for (int i = 0; i < frames; ++i) {
    const double copy_ms = timed(copy);
    const double ms = timed(pass);
    times.push_back(ms);
    ratios.push_back(ms / copy_ms);
  }
  std::sort(times.begin(), times.end());
  std::sort(ratios.begin(), ratios.end());
  return {times[times.size() / 2], ratios[ratios.size() / 2]};
}

// The median time of `pass` with the queue drained after it, over `frames`
// runs after the warm-up runs.
double drained_median_ms(CommandQueue queue, int frames, const std::function<void()>& pass) {
  const auto frame = [&] {
    pass();
    drain(queue);
  };
  for (int i = 0; i < kWarmUpFrames; ++i) frame();
  return median_ms(frames, frame);
}

// A frame with every zone and some colour: a ramp along x, colour along y.
std::vector<float> draw_frame() {
  std::vector<float> values(kWidth * kHeight * 4);
  for (std::size_t y = 0; y < kHeight; ++y)
    for (std::size_t x = 0; x < kWidth; ++x) {
      const float v = -0.05f + 1.1f * static_cast<float>(x) / (kWidth - 1);
      const float t = static_cast<float>(y) / (kHeight - 1);
      float* pixel = &values[(y * kWidth + x) * 4];
      pixel[0] = v;
      pixel[1] = v * (1.0f - 0.3f * t);
      pixel[2] = v * (0.7f + 0.3f * t);
      pixel[3] = 1.0f;
    }
  return values;
}

const std::vector<float>& frame_pixels() {
  static const std::vector<float> pixels = draw_frame();
  return pixels;
}

// The frame as the render driver uploads it: float or 16-bit float texels.
std::shared_ptr<TextureHolder> make_frame(CommandQueue queue, bool half_float = false) {
  return Rgba2Texture(queue, frame_pixels().data(), kWidth, kHeight, false, half_float).get_texture();
}

std::size_t programs_made() {
  const opencl::ProgramCacheCounters counters = opencl::get_program_cache_counters();
  return counters.source_builds + counters.binary_loads;
}

struct Timing {
  double ms = 0.0;
  // Programs were built while timing: the warm-up missed some kernel.
  bool built = false;
};

// The processor's time per frame for `state`, as the render driver runs it.
Timing film_ms(CommandQueue queue, const State& state, const std::shared_ptr<TextureHolder>& source, int frames) {
  auto frame = [&] {
    auto film = std::make_shared<processor::Film>(queue, state, false, nullptr, nullptr, nullptr, "",
                                                  kDefaultWaitUntilCompleted, "");
    film->set_source(source);
    film->set_destination(TextureHolder::Make(queue, source->get_desc()));
    film->process(false);
    drain(queue);
  };
  for (int i = 0; i < kWarmUpFrames; ++i) frame();
  const std::size_t before = programs_made();
  const double ms = median_ms(frames, frame);
  return {ms, programs_made() != before};
}

const char* built_note(bool built) { return built ? "   (programs were built during the timed frames)" : ""; }

// A queue of the first OpenCL device, lent for the whole run.
class BenchQueue {
 public:
  BenchQueue() {
    const std::filesystem::path cache = std::filesystem::temp_directory_path() / "velmarin-bench" / "opencl";
    if (Error error = opencl::set_program_cache_folder(cache.string()); error.is_error())
      std::fprintf(stderr, "no compiled-program cache: %s\n", error.message().c_str());
    const std::vector<DeviceHandle> list = devices_.get_device_list(device_type::gpu | device_type::cpu);
    if (list.empty()) throw std::runtime_error("no OpenCL device");
    queue_ = devices_.get_command_queue(devices_.get_device_id(list.front()));
  }
  ~BenchQueue() { devices_.return_command_queue(queue_); }
  BenchQueue(const BenchQueue&) = delete;
  BenchQueue& operator=(const BenchQueue&) = delete;

  CommandQueue get() const { return queue_; }

 private:
  gpu_device_cache devices_;
  CommandQueue queue_ = nullptr;
};

// A level-8 camera profile in a fresh temporary folder, its key installed for
// this process; removed at the end.
class BenchProfile {
 public:
  BenchProfile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmarin-bench-profile-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder for the profile");
    folder_ = pattern;
    const profile_fixture::Key key = profile_fixture::random_key();
    std::string hex;
    for (const std::uint8_t byte : key) hex += {"0123456789abcdef"[byte >> 4], "0123456789abcdef"[byte & 15]};
    ::setenv(kProfileLutKeyVariable, hex.c_str(), 1);
    const std::string text = profile_fixture::profile_document(
        false, key, {profile_fixture::lut_png(profile_fixture::LutPattern::invert, 8)}, {});
    if (!profile_fixture::write_file(folder_ + "/camera.clut", text.data(), text.size()))
      throw std::runtime_error("the profile could not be written");
    using profile_fixture::LutPattern;
    const std::string film = profile_fixture::profile_document(
        true, key,
        {profile_fixture::lut_png(LutPattern::invert, 8), profile_fixture::lut_png(LutPattern::identity, 8),
         profile_fixture::lut_png(LutPattern::swap_rb, 8)},
        {});
    if (!profile_fixture::write_file(folder_ + "/film.mlut", film.data(), film.size()))
      throw std::runtime_error("the film profile could not be written");
  }
  ~BenchProfile() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  void apply(State& state) const {
    state.input.space = product_stream("camera");
    state.input.camera.enabled = true;
    state.input.camera.profile.storage_dir_path = folder_ + "/";
    state.input.camera.profile.local_path = "camera.clut";
    state.input.camera.profile.cache_dir_path = folder_ + "/cache";
  }
  void apply_film(State& state) const {
    state.film.profile.storage_dir_path = folder_ + "/";
    state.film.profile.local_path = "film.mlut";
    state.film.profile.cache_dir_path = folder_ + "/cache";
  }

 private:
  std::string folder_;
};

int run_chains(int frames) {
  const BenchQueue bench_queue;
  const CommandQueue queue = bench_queue.get();
  const BenchProfile profile;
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
      {"camera stream + level-8 profile", [&](State& s) { profile.apply(s); }},
  };
  {
    // The profile must really be applied, or the figure times a copy.
    State state = product_state();
    profile.apply(state);
    const auto& file = state.input.camera.profile;
    const Expected<ProfileLutKey> key = profile_lut_key();
    const auto made = CameraProfileCache::instance().load(queue, file.get_file_path(), file.get_cache_dir_path(),
                                                          key ? std::span<const std::uint8_t>(*key)
                                                              : std::span<const std::uint8_t>(),
                                                          state.input.space, 2);
    if (!made) throw std::runtime_error("the bench profile cannot be had: " + made.error().message());
  }

  std::printf("UHD %zux%zu RGBA float, %d frames after %d warm-up frames, on one queue\n", kWidth, kHeight, frames,
              kWarmUpFrames);
  std::printf("%-34s %10s %8s\n", "chain", "median ms", "x copy");
  std::printf("%-34s %10.2f %8.2f\n", "plain copy kernel", copy_ms, 1.0);
  for (const Chain& chain : chains) {
    State state = product_state();
    chain.settings(state);
    const Timing timing = film_ms(queue, state, source, frames);
    std::printf("%-34s %10.2f %8.2f%s\n", chain.name, timing.ms, timing.ms / copy_ms, built_note(timing.built));
  }
  return 0;
}

// The whole plug-in on the host's queue against the processor alone.
int run_plugin(int frames) {
  const BenchQueue bench_queue;
  const CommandQueue queue = bench_queue.get();

  ofxhost::Frame source;
  source.width = static_cast<int>(kWidth);
  source.height = static_cast<int>(kHeight);
  source.has_alpha = true;
  source.pixels = frame_pixels();
  ofxhost::Frame output = source;

  // Destroyed in reverse: the instance, the bundle, the host, then the host's
  // OpenCL context, which the plug-in uses until it is unloaded.
  ofxhost::OpenClContext opencl;
  ofxhost::HostOptions options;
  options.opencl = true;
  options.echo_messages = false;
  ofxhost::Host host(options);
  ofxhost::Bundle bundle(host, VELMARIN_OPENCL_BUNDLE);
  std::unique_ptr<ofxhost::Instance> instance =
      bundle.first_plugin().create_instance(source, {{"falseColorEnabled", "1"}});

  void* source_buffer = opencl.upload(source);
  void* output_buffer = opencl.create_like(output);
  const ofxhost::RenderTarget target{&source, &output, source_buffer, output_buffer, opencl.queue()};

  std::printf("UHD %zux%zu RGBA float, false colours, %d frames after %d warm-up frames\n", kWidth, kHeight, frames,
              kWarmUpFrames);
  std::printf("plug-in: %s on ofx-host's OpenCL queue (%s), frame in device buffers\n", bundle.binary_path().filename().c_str(),
              opencl.device_name().c_str());
  std::printf("%-16s %14s %12s %10s\n", "precision", "processor ms", "plug-in ms", "ratio");
  int status = 0;
  for (const char* precision : {"half", "normal"}) {
    if (instance->edit("precisionComputation", precision) != kOfxStatOK) throw std::runtime_error("precision refused");
    auto render = [&] {
      if (instance->render({}, target) != kOfxStatOK) throw std::runtime_error("the plug-in failed a frame");
      drain(opencl.queue());
    };
    for (int i = 0; i < kWarmUpFrames; ++i) render();
    const double plugin_ms = median_ms(frames, render);

    State state = product_state();
    state.output.false_colors.enabled = true;
    state.input.precision_half = std::string(precision) == "half";
    const Timing processor = film_ms(queue, state, make_frame(queue, state.input.precision_half), frames);
    std::printf("%-16s %14.2f %12.2f %10.2f%s\n", precision, processor.ms, plugin_ms, plugin_ms / processor.ms,
                built_note(processor.built));
  }
  if (host.has_error_message()) {
    for (const ofxhost::HostMessage& message : host.messages()) std::fprintf(stderr, "%s: %s\n", message.type.c_str(), message.text.c_str());
    status = 1;
  }
  opencl.release(source_buffer);
  opencl.release(output_buffer);
  return status;
}

// The filters per pass over the frame, against the copy kernel and the CPU.
int run_filters(int frames) {
  const BenchQueue bench_queue;
  const CommandQueue queue = bench_queue.get();
  const std::shared_ptr<TextureHolder> source = make_frame(queue);
  const std::shared_ptr<TextureHolder> destination = TextureHolder::Make(queue, source->get_desc());
  drain(queue);
  const auto timed = [&](const std::function<void()>& pass) { return drained_median_ms(queue, frames, pass); };
  const double copy_ms = timed([&] { PassKernel(queue, source, destination).process(); });

  std::printf("UHD %zux%zu RGBA float, median of %d passes after %d warm-up passes, on one queue\n", kWidth, kHeight,
              frames, kWarmUpFrames);
  std::printf("%-28s %10s %8s %8s\n", "filter", "median ms", "x copy", "x r=4");
  std::printf("%-28s %10.2f %8.2f\n", "plain copy kernel", copy_ms, 1.0);
  const float radii[] = {4.0f, 16.0f, 64.0f};
  const auto row = [&](const char* name, float radius, double ms, double base) {
    char label[64];
    std::snprintf(label, sizeof label, "%s r=%g", name, static_cast<double>(radius));
    std::printf("%-28s %10.2f %8.2f %8.2f\n", label, ms, ms / copy_ms, ms / base);
  };
  double base = 0.0;
  for (const float radius : radii) {
    GaussianBlur blur(queue, source, destination, radius);
    const double ms = timed([&] { blur.process(); });
    if (radius == radii[0]) base = ms;
    row("GaussianBlur", radius, ms, base);
  }
  for (const float radius : radii) {
    FastBlur blur(queue, source, destination, radius);
    const double ms = timed([&] { blur.process(); });
    if (radius == radii[0]) base = ms;
    row("FastBlur", radius, ms, base);
  }
  // The CPU is slow at wide radii: a few passes give its median.
  const cv::Mat frame(static_cast<int>(kHeight), static_cast<int>(kWidth), CV_32FC4,
                      const_cast<float*>(frame_pixels().data()));
  cv::Mat blurred;
  const int cpu_frames = std::min(frames, 5);
  for (const float radius : radii) {
    const double sigma = radius / 2.0;
    cv::GaussianBlur(frame, blurred, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
    const double ms = median_ms(cpu_frames, [&] {
      cv::GaussianBlur(frame, blurred, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
    });
    if (radius == radii[0]) base = ms;
    row("CPU cv::GaussianBlur", radius, ms, base);
  }
  std::printf("targets: FastBlur x r=4 at r=64 <= 1.5; GaussianBlur x r=4 at r <= r / 4\n");
  return 0;
}

// A gate-cache hit and miss against the copy kernel, in the same run.
int run_gates(int frames) {
  const BenchQueue bench_queue;
  const CommandQueue queue = bench_queue.get();
  const std::shared_ptr<TextureHolder> source = make_frame(queue);
  const std::shared_ptr<TextureHolder> destination = TextureHolder::Make(queue, source->get_desc());
  drain(queue);
  const auto timed = [&](int runs, const std::function<void()>& pass) {
    const auto frame = [&] {
      pass();
      drain(queue);
    };
    for (int i = 0; i < kWarmUpFrames; ++i) frame();
    return median_ms(runs, frame);
  };
  const double copy_ms = timed(frames, [&] { PassKernel(queue, source, destination).process(); });

  GateCache& cache = get_gates_cache();
  const auto bundle = GateRepository::find("film_gates_academy_super_35mm_137");
  const states::Overscan settings;  // Neat Normal, static gate
  const TextureDesc target = source->get_desc();
  const auto ask = [&] {
    if (!cache.get_gate(queue, target, false, *bundle, settings)) throw std::runtime_error("no gate prepared");
  };
  // Misses are slow (a PNG decode each): a few runs give the median.
  const double miss_ms = timed(std::min(frames, 5), [&] {
    cache.reset();
    ask();
  });
  ask();
  const double hit_ms = timed(frames, ask);

  std::printf("UHD %zux%zu RGBA float; gate 4096x2254 fitted to it; median of %d runs after %d warm-up runs\n",
              kWidth, kHeight, frames, kWarmUpFrames);
  std::printf("%-28s %10s %10s\n", "gate cache", "median ms", "x copy");
  std::printf("%-28s %10.4f %10.4f\n", "plain copy kernel", copy_ms, 1.0);
  std::printf("%-28s %10.4f %10.4f\n", "miss (decode, fit, cut)", miss_ms, miss_ms / copy_ms);
  std::printf("%-28s %10.4f %10.6f\n", "hit", hit_ms, hit_ms / copy_ms);
  std::printf("target: a hit below 0.01 x copy\n");
  return 0;
}

// The film colour stages, after the optical ones.
int run_film_stages(int frames, const std::string& only) {
  const BenchQueue bench_queue;
  const CommandQueue queue = bench_queue.get();
  const BenchProfile profile;
  const std::shared_ptr<TextureHolder> source = make_frame(queue);
  const std::shared_ptr<TextureHolder> destination = TextureHolder::Make(queue, source->get_desc());
  drain(queue);
  PassKernel copy(queue);
  const auto copy_frame = [&] { copy.process(source, destination); };
  const double copy_ms = drained_median_ms(queue, frames, copy_frame);

  State state;
  state.film_compression.enabled = true;
  profile.apply_film(state);
  state.film.iso_index = 0.5f;  // two cube reads
  state.print_options.exposure = 1.0f;
  state.print_options.tonal_contrast.value = 20.0f;
  state.print_options.color_head.enabled = true;
  state.print_options.color_head.cyan.value = 20.0f;
  state.print_options.toning.enabled = true;
  state.print_options.toning.midtones.value = 30.0f;
  state.input.ca_reduction.enabled = true;
  state.input.ca_reduction.amount.value = 100.0f;

  struct Times {
    Paired frame;  // made, updated and run, as the Base does for one frame
    Paired run;    // the launches of a stage made once
  };
  const auto stage_ms = [&]<class Stage>(std::type_identity<Stage>) {
    Stage made(queue, state);
    return Times{paired_median(queue, frames, copy_frame,
                               [&] {
                                 Stage stage(queue, state);
                                 stage.update(state);
                                 stage.process(source, destination);
                               }),
                 paired_median(queue, frames, copy_frame, [&] { made.process(source, destination); })};
  };
  struct Row {
    const char* name;
    Times ms;
    double target;
  };
  std::vector<Row> rows;
  const auto add = [&]<class Stage>(const char* name, std::type_identity<Stage> type, double target) {
    if (std::string(name).find(only) != std::string::npos) rows.push_back({name, stage_ms(type), target});
  };
  add("film compression", std::type_identity<FilmCompression>{}, 2.5);
  add("print saturation", std::type_identity<FilmSaturationKernel>{}, 2.0);
  add("print (cube + pass)", std::type_identity<FilmPrintKernel>{}, 3.5);
  add("film profile", std::type_identity<FilmProfileKernel>{}, 8.0);
  add("colour head", std::type_identity<ColorHeadKernel>{}, 32.0);
  add("fringe reduction", std::type_identity<CAReductionKernel>{}, 14.0);
  std::printf("UHD %zux%zu RGBA float, median of %d frames after %d warm-up frames, on one queue\n", kWidth,
              kHeight, frames, kWarmUpFrames);
  std::printf("%-24s %10s %8s %8s %10s %8s\n", "stage", "median ms", "x copy", "target", "run ms", "x copy");
  std::printf("%-24s %10.2f %8.2f\n", "plain copy kernel", copy_ms, 1.0);
  for (const Row& row : rows)
    std::printf("%-24s %10.2f %8.2f %8.1f %10.2f %8.2f%s\n", row.name, row.ms.frame.ms, row.ms.frame.ratio,
                row.target, row.ms.run.ms, row.ms.run.ratio, row.ms.frame.ratio > row.target ? "   over target" : "");
  return 0;
}

// The Base chain with every stage on, run as one filter (intermediate
// textures, in-place stages), against the sum of its stages, stream
// transforms included, each run alone from the frame into a new texture.
// Every frame times the chain and then each stage, so that both see the same
// load of a shared machine; the figures are medians over the frames.
int run_base_chain(int frames) {
  const BenchQueue bench_queue;
  const CommandQueue queue = bench_queue.get();
  const BenchProfile profile;
  const std::shared_ptr<TextureHolder> source = make_frame(queue);
  const std::shared_ptr<TextureHolder> destination = TextureHolder::Make(queue, source->get_desc());
  drain(queue);
  const auto once = [&](const std::function<void()>& pass) {
    const auto start = std::chrono::steady_clock::now();
    pass();
    drain(queue);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  const auto median = [](std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  };

  State state;
  profile.apply(state);
  state.input.camera.profile.is_exist = true;
  profile.apply_film(state);
  state.film_breath.include = true;
  state.print_options.cineon_print_space = true;
  for (bool* enabled : {&state.input.enabled, &state.input.ca_reduction.enabled, &state.film_compression.enabled,
                        &state.halation_options.enabled, &state.bloom_options.enabled,
                        &state.vignette_options.enabled, &state.grain_options.enabled, &state.print_options.enabled,
                        &state.film.enabled, &state.expand.enabled, &state.print_options.color_head.enabled,
                        &state.film_damage.enabled, &state.overscan.enabled})
    *enabled = true;
  state.film_damage.amount_jitter = false;
  processor::Base base(queue, state, false, nullptr, nullptr, kDefaultWaitUntilCompleted, "");
  base.update_state(state);
  // The chain skips disabled and pass-through stages without a launch.
  std::vector<std::shared_ptr<Kernel>> stages;
  for (const Filter::Item& item : base.get_items())
    if (item.enabled && !item.kernel->is_pass_through()) stages.push_back(item.kernel);

  const auto copy = [&] { PassKernel(queue, source, destination).process(); };
  const auto chain = [&] { base.process(source, destination, false); };
  for (int i = 0; i < kWarmUpFrames; ++i) {
    once(copy);
    once(chain);
    for (const auto& stage : stages) once([&] { stage->process(source, destination); });
  }
  std::vector<double> copy_times;
  std::vector<double> chain_times;
  std::vector<double> sum_times;
  std::vector<std::vector<double>> stage_times(stages.size());
  for (int frame = 0; frame < frames; ++frame) {
    copy_times.push_back(once(copy));
    chain_times.push_back(once(chain));
    double sum = 0.0;
    for (std::size_t i = 0; i < stages.size(); ++i) {
      stage_times[i].push_back(once([&] { stages[i]->process(source, destination); }));
      sum += stage_times[i].back();
    }
    sum_times.push_back(sum);
  }

  const double copy_ms = median(copy_times);
  std::printf("UHD %zux%zu RGBA float, every Base stage on, median of %d frames after %d warm-up frames\n", kWidth,
              kHeight, frames, kWarmUpFrames);
  std::printf("%-34s %10s %8s\n", "stage (alone)", "median ms", "x copy");
  std::printf("%-34s %10.2f %8.2f\n", "plain copy kernel", copy_ms, 1.0);
  for (std::size_t i = 0; i < stages.size(); ++i) {
    const double ms = median(stage_times[i]);
    std::printf("%-34s %10.2f %8.2f\n", stages[i]->get_name().c_str(), ms, ms / copy_ms);
  }
  const double sum_ms = median(sum_times);
  const double chain_ms = median(chain_times);
  std::printf("%-34s %10.2f %8.2f\n", "sum of the stages", sum_ms, sum_ms / copy_ms);
  std::printf("%-34s %10.2f %8.2f   chain / sum %.3f%s\n", "Base chain", chain_ms, chain_ms / copy_ms,
              chain_ms / sum_ms, chain_ms > 1.1 * sum_ms ? "   over target" : "");
  std::printf("target: the chain within 10 %% of the sum of its stages\n");
  return 0;
}

int run_stages(int frames, const std::string& only) {
  const BenchQueue bench_queue;
  const CommandQueue queue = bench_queue.get();
  const std::shared_ptr<TextureHolder> source = make_frame(queue);
  const std::shared_ptr<TextureHolder> destination = TextureHolder::Make(queue, source->get_desc());
  drain(queue);
  const auto timed = [&](Kernel& stage) {
    return drained_median_ms(queue, frames, [&] { stage.process(source, destination); });
  };
  PassKernel copy(queue);
  const double copy_ms = timed(copy);
  std::printf("UHD %zux%zu RGBA float, median of %d frames after %d warm-up frames, on one queue\n", kWidth,
              kHeight, frames, kWarmUpFrames);
  std::printf("%-28s %10s %8s %8s\n", "stage", "median ms", "x copy", "target");
  std::printf("%-28s %10.2f %8.2f\n", "plain copy kernel", copy_ms, 1.0);
  const auto row = [&](const char* name, Kernel& stage, double target) {
    if (std::string(name).find(only) == std::string::npos) return;
    const Paired paired = paired_median(queue, frames, [&] { copy.process(source, destination); },
                                        [&] { stage.process(source, destination); });
    std::printf("%-28s %10.2f %8.2f %8.0f\n", name, paired.ms, paired.ratio, target);
  };
  State state;
  state.vignette_options.enabled = true;
  state.halation_options.enabled = true;
  state.bloom_options.enabled = true;
  VignetteKernel vignette(queue, state);
  row("vignette", vignette, 2);
  State scan = state;
  scan.grain_options.type = 1;
  ScanGrainKernel scan_grain(queue, scan);
  row("scan grain", scan_grain, 60);
  FilmGrainKernel film_grain(queue, state);
  row("film grain", film_grain, 170);
  HalationKernel halation(queue, state);
  row("halation", halation, 18);
  FilmBloomKernel bloom(queue, state);
  row("bloom", bloom, 30);
  HalationBloomMixer mixer(queue, state);
  row("halation-bloom mixer", mixer, 50);
  State gate = state;
  gate.overscan.enabled = true;
  OverscanKernel overscan(queue, gate);
  // A strip is drawn anew for every frame: enough frames first that every
  // strip frame is prepared, as over a clip.
  if (std::string("overscan (vignette on)").find(only) != std::string::npos)
    for (int i = 0; i < kStripWarmUpFrames; ++i) overscan.process(source, destination);
  row("overscan (vignette on)", overscan, 12);
  // Every built-in damage type at 12 sprites, two full launches each. Frozen,
  // so the same sprites come back and are cached after the warm-up: fresh
  // picks would time the sprites' decoding. The target is per launch.
  if (std::string("film damage").find(only) != std::string::npos) {
    State damaged;
    damaged.film_damage.enabled = true;
    damaged.film_damage.amount_jitter = false;
    damaged.film_damage.freeze = true;
    for (states::PatchState& type : damaged.film_damage.damage_types) type.amount.value = 12.0f;
    const int damage_launches = 2 * static_cast<int>(damaged.film_damage.damage_types.size());
    FilmDamageKernel damage(queue, damaged);
    const Paired paired = paired_median(queue, frames, [&] { copy.process(source, destination); },
                                        [&] { damage.process(source, destination); });
    std::printf("%-28s %10.2f %8.2f %8.0f   %d launches, %.2f x copy each (target 2)\n", "film damage", paired.ms,
                paired.ratio, 2.0 * damage_launches, damage_launches, paired.ratio / damage_launches);
  }
  if (!only.empty()) return 0;
  std::printf("\n");
  if (const int status = run_film_stages(frames, ""); status != 0) return status;
  std::printf("\n");
  return run_base_chain(frames);
}

struct StartUp {
  double describe_ms = 0.0;
  double instance_ms = 0.0;
};

// One bundle loaded and described, then its first instance made, in a child
// process of its own: the libraries' first use is what is timed.
std::optional<StartUp> time_start_up(const std::filesystem::path& bundle) {
  int channel[2];
  if (::pipe(channel) != 0) throw std::runtime_error("no pipe to the timing process");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("no timing process");
  if (child == 0) {
    ::close(channel[0]);
    StartUp times;
    bool timed = false;
    try {
      ofxhost::HostOptions options;
      options.echo_messages = false;
      ofxhost::Host host(options);
      ofxhost::Frame project;
      project.width = static_cast<int>(kWidth);
      project.height = static_cast<int>(kHeight);
      const auto start = std::chrono::steady_clock::now();
      ofxhost::Bundle loaded(host, bundle);
      const auto described = std::chrono::steady_clock::now();
      const std::unique_ptr<ofxhost::Instance> instance = loaded.first_plugin().create_instance(project);
      const auto created = std::chrono::steady_clock::now();
      times.describe_ms = std::chrono::duration<double, std::milli>(described - start).count();
      times.instance_ms = std::chrono::duration<double, std::milli>(created - described).count();
      timed = true;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "velmarin-bench: %s: %s\n", bundle.filename().c_str(), e.what());
    }
    const bool sent = timed && ::write(channel[1], &times, sizeof times) == static_cast<ssize_t>(sizeof times);
    ::_exit(sent ? 0 : 1);
  }
  ::close(channel[1]);
  StartUp times;
  const bool received = ::read(channel[0], &times, sizeof times) == static_cast<ssize_t>(sizeof times);
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return times;
}

// What a host pays for each bundle when it scans its plug-ins (load and
// describe) and when the effect is first applied (the first instance).
int run_describe(int runs) {
  const std::filesystem::path bundles[] = {VELMARIN_OPENCL_BUNDLE, VELMARIN_ALL_FEATURES_BUNDLE};
  std::printf("each bundle loaded, described and its first instance made in a new process; median of %d\n", runs);
  std::printf("%-44s %12s %18s\n", "bundle", "describe ms", "first instance ms");
  int status = 0;
  for (const std::filesystem::path& bundle : bundles) {
    const std::string name = bundle.filename().string();
    if (!std::filesystem::exists(bundle)) {
      std::printf("%-44s not built (the tests build it)\n", name.c_str());
      continue;
    }
    std::vector<double> describe;
    std::vector<double> instance;
    for (int i = 0; i < runs; ++i) {
      const std::optional<StartUp> times = time_start_up(bundle);
      if (!times) break;
      describe.push_back(times->describe_ms);
      instance.push_back(times->instance_ms);
    }
    if (describe.size() != static_cast<std::size_t>(runs)) {
      std::printf("%-44s failed\n", name.c_str());
      status = 1;
      continue;
    }
    std::sort(describe.begin(), describe.end());
    std::sort(instance.begin(), instance.end());
    std::printf("%-44s %12.1f %18.1f\n", name.c_str(), describe[describe.size() / 2],
                instance[instance.size() / 2]);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool plugin = mode == "plugin";
  const bool filter = mode == "filter";
  const bool gates = mode == "gates";
  const bool stages = mode == "stages";
  const bool film_stages = mode == "film-stages";
  const bool describe = mode == "describe";
  const int first_number = plugin || filter || gates || stages || film_stages || describe ? 2 : 1;
  const int frames = argc > first_number ? std::max(1, std::atoi(argv[first_number])) : 15;
  try {
    if (describe) return run_describe(frames);
    if (filter) return run_filters(frames);
    if (gates) return run_gates(frames);
    if (stages) return run_stages(frames, argc > first_number + 1 ? argv[first_number + 1] : "");
    if (film_stages) return run_film_stages(frames, argc > first_number + 1 ? argv[first_number + 1] : "");
    return plugin ? run_plugin(frames) : run_chains(frames);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmarin-bench: %s\n", e.what());
    return 1;
  }
}
