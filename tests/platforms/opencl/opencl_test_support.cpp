/*
 * Support shared by the OpenCL tests. One command queue is made lazily on the first GPU-or-CPU
 * device from a device cache. A global gtest environment sets the compiled-program folder before
 * any test and drains that queue at exit. Helpers build textures, read them back as floats, and
 * run echo kernels into a buffer prefilled with 0xFFFFFFFF. GuardedPlanes puts an input and an
 * output plane as sub-buffers inside NaN-filled bands, so a write outside either plane shows up.
 */
#include "opencl_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "velmarin/common/text.h"
#include "velmarin/gpu/device_cache.h"
#include "velmarin/gpu/function.h"
#include "velmarin/gpu/memory.h"
#include "velmarin/platforms/opencl/cl_helper.h"
#include "velmarin/platforms/opencl/program_cache.h"

namespace velmarin::testing {

// An unset or empty VELMARIN_TEST_CACHE_ROOT gives "test_cache"; SetUp appends "/opencl" to the
// root.
std::string cache_root() {
  const std::string root = get_env("VELMARIN_TEST_CACHE_ROOT");
  return root.empty() ? std::string("test_cache") : root;
}

namespace {

// The shared queue, once a test has made it.
std::atomic<cl_command_queue> made_queue{nullptr};

// Every test process builds from the same compiled-program folder. A test may
// end with commands still queued (a launch it never reads back); the runtime
// compiles a kernel on its first launch in a worker thread, and if the process
// exits meanwhile the compiler's static state is torn down under that thread.
// So the queue is drained before the process begins to exit.
class CacheEnvironment : public ::testing::Environment {
 public:
  // This runs before any test, so every program build uses this folder; a failure is reported with
  // the library's message.
  void SetUp() override {
    const Error error = opencl::set_program_cache_folder(cache_root() + "/opencl");
    ASSERT_FALSE(error.is_error()) << error.message();
  }
  void TearDown() override {
    // The load is null if no test ever called shared_queue, so no queue is created just to be
    // drained.
    if (cl_command_queue queue = made_queue.load()) clFinish(queue);
  }
};

// gtest owns the environment; the unused pointer only makes the registration run during static
// initialization.
[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new CacheEnvironment);

gpu_device_cache& device_cache() {
  static gpu_device_cache cache;
  return cache;
}

}  // namespace

CommandQueue shared_queue() {
  // The initialiser runs once. If it throws (no device), the static stays uninitialised and the
  // next call tries again.
  static CommandQueue queue = [] {
    const std::vector<DeviceHandle> devices = device_cache().get_device_list(device_type::gpu | device_type::cpu);
    if (devices.empty()) throw std::runtime_error("no OpenCL device");
    const CommandQueue made = device_cache().get_command_queue(device_cache().get_device_id(devices.front()));
    // The raw handle is published for TearDown, which must not call shared_queue itself.
    made_queue = static_cast<cl_command_queue>(made);
    return made;
  }();
  return queue;
}

cl_device_id shared_device() {
  cl_device_id device = nullptr;
  clGetCommandQueueInfo(static_cast<cl_command_queue>(shared_queue()), CL_QUEUE_DEVICE, sizeof device, &device,
                        nullptr);
  return device;
}

cl_command_queue new_queue() {
  cl_device_id device = shared_device();
  cl_int status = CL_SUCCESS;
  cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
  if (status != CL_SUCCESS) throw std::runtime_error("clCreateContext failed");
  // If creating the queue fails, the context is still released before the throw; on success the
  // caller owns the returned queue and must release it.
  cl_command_queue queue = clCreateCommandQueue(context, device, 0, &status);
  clReleaseContext(context);  // the queue keeps it
  if (status != CL_SUCCESS) throw std::runtime_error("clCreateCommandQueue failed");
  return queue;
}

std::shared_ptr<TextureHolder> make_texture(CommandQueue queue, std::size_t width, std::size_t height,
                                            const std::vector<float>& pixels) {
  // Fields not set here keep TextureDesc's defaults; pixels.data() supplies the initial contents.
  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.type = TextureDesc::i2d;
  return TextureHolder::Make(queue, desc, pixels.data());
}

std::shared_ptr<TextureHolder> make_coordinate_texture(CommandQueue queue, std::size_t width, std::size_t height) {
  std::vector<float> pixels;
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      // Each texel holds (x, y, 0.5, 1); for example, column 1 of row 0 holds (1, 0, 0.5, 1), so a
      // read-back shows which texel ended up where.
      pixels.insert(pixels.end(), {static_cast<float>(x), static_cast<float>(y), 0.5f, 1.0f});
    }
  }
  return make_texture(queue, width, height, pixels);
}

std::vector<float> read_floats(const std::shared_ptr<TextureHolder>& texture) {
  std::vector<std::uint8_t> bytes;
  const Error error = texture->get_bytes(bytes);
  if (error.is_error()) throw std::runtime_error(error.message());
  // Only whole floats are kept; trailing bytes that do not fill a float are dropped.
  std::vector<float> floats(bytes.size() / sizeof(float));
  std::memcpy(floats.data(), bytes.data(), floats.size() * sizeof(float));
  return floats;
}

std::vector<std::uint32_t> echo(const char* kernel, std::size_t words,
                                const std::function<void(CommandEncoder&)>& bind) {
  const CommandQueue queue = shared_queue();
  Function function(queue, kernel, true, kEchoLibrary);
  // Words the kernel never writes stay 0xFFFFFFFF. The output takes argument 0, `bind` sets the
  // remaining arguments, and the grid is a single work item.
  const std::vector<std::uint32_t> filler(words, 0xFFFFFFFFu);
  const auto out = MemoryHolder::Make(queue, filler.data(), words * 4, 1);
  function.execute([&](CommandEncoder& encoder) {
    encoder.set(out, 0);
    bind(encoder);
    return CommandEncoder::Size{1, 1, 1};
  });
  std::vector<std::uint32_t> result(words);
  const Error error = out->get_contents(result.data(), words * 4);
  if (error.is_error()) throw std::runtime_error(error.message());
  return result;
}

namespace {

// A sub-buffer starts on the device's base address alignment, given in bits.
std::size_t band_floats() {
  cl_uint align_bits = 0;
  // The alignment is reported in bits, and dividing by 32 gives floats: 1024 bits gives a band of
  // 32 floats. The result is never below 16.
  clGetDeviceInfo(shared_device(), CL_DEVICE_MEM_BASE_ADDR_ALIGN, sizeof align_bits, &align_bits, nullptr);
  return std::max<std::size_t>(align_bits / 32, 16);
}

cl_mem sub_buffer(const MemoryHolder& buffer, std::size_t origin, std::size_t floats) {
  // The region is given in bytes, so float offsets and counts are multiplied by 4.
  const cl_buffer_region region{origin * 4, floats * 4};
  cl_int status = CL_SUCCESS;
  cl_mem sub = clCreateSubBuffer(static_cast<cl_mem>(const_cast<void*>(buffer.get_memory())), CL_MEM_READ_WRITE,
                                 CL_BUFFER_CREATE_TYPE_REGION, &region, &status);
  if (status != CL_SUCCESS) throw std::runtime_error("clCreateSubBuffer failed");
  return sub;
}

}  // namespace

// The buffer holds two spans of span_ floats each: a guard band, the plane, then NaN padding. The
// span is (2·guard+elements) rounded up to a multiple of guard. With guard 16 and 10 elements,
// (32+10+15)/16·16 = 48, so the input sits at 16..25 and the output at 64..73. Both origins are
// multiples of guard, as sub-buffers need.
GuardedPlanes::GuardedPlanes(const std::vector<float>& plane)
    : guard_(band_floats()),
      elements_(plane.size()),
      span_((2 * guard_ + elements_ + guard_ - 1) / guard_ * guard_) {
  // Only the input plane receives data; the output plane starts as NaN like the bands.
  std::vector<float> memory(2 * span_, std::numeric_limits<float>::quiet_NaN());
  std::copy(plane.begin(), plane.end(), memory.begin() + static_cast<std::ptrdiff_t>(guard_));
  buffer_ = MemoryHolder::Make(shared_queue(), memory.data(), memory.size() * 4, 1);
  from_ = sub_buffer(*buffer_, guard_, elements_);
  to_ = sub_buffer(*buffer_, span_ + guard_, elements_);
  // Wrapping the sub-buffers lets kernels bind them as ordinary memory holders.
  input_ = MemoryHolder::Make(shared_queue(), static_cast<void*>(from_));
  output_ = MemoryHolder::Make(shared_queue(), static_cast<void*>(to_));
}

GuardedPlanes::~GuardedPlanes() {
  // The holders over the sub-buffers never free them.
  input_.reset();
  output_.reset();
  // The holders are reset before the sub-buffers are released; buffer_ is released afterwards,
  // when the members are destroyed.
  clReleaseMemObject(from_);
  clReleaseMemObject(to_);
}

std::vector<float> GuardedPlanes::contents() const {
  std::vector<float> memory(2 * span_);
  // Reads back the whole parent buffer, both spans and their bands.
  const Error error = buffer_->get_contents(memory.data(), memory.size() * 4);
  if (error.is_error()) throw std::runtime_error(error.message());
  return memory;
}

std::vector<float> GuardedPlanes::output_values() const {
  const std::vector<float> memory = contents();
  // The output plane starts guard_ floats into the second span.
  const auto first = memory.begin() + static_cast<std::ptrdiff_t>(span_ + guard_);
  return {first, first + static_cast<std::ptrdiff_t>(elements_)};
}

bool GuardedPlanes::bands_intact() const {
  const std::vector<float> memory = contents();
  for (std::size_t i = 0; i < memory.size(); ++i) {
    // Taking i modulo span_ checks both spans at the same offsets. Any value outside a plane that
    // is not NaN means a kernel wrote past its plane.
    const std::size_t at = i % span_;
    const bool in_plane = at >= guard_ && at < guard_ + elements_;
    if (!in_plane && !std::isnan(memory[i])) return false;
  }
  return true;
}

std::uint32_t bits(float value) {
  std::uint32_t word;
  // Copying the bytes lets tests compare NaNs and signed zeros exactly; for example, bits(1.0f) is
  // 0x3F800000.
  std::memcpy(&word, &value, sizeof word);
  return word;
}

float as_float(std::uint32_t bits) {
  float value;
  // This is the inverse of bits: it turns a 32-bit word back into the float with that exact bit
  // pattern.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace velmarin::testing
