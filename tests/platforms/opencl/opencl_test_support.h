#pragma once
// Shared set-up of the OpenCL back-end tests: a queue on the first device
// (PoCL's CPU device on these machines), fresh queues the caches have not seen,
// and small texture helpers.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "velmarin/gpu/encoder.h"
#include "velmarin/gpu/memory.h"
#include "velmarin/gpu/texture.h"
#include "velmarin/platforms/opencl/cl.h"

namespace velmarin::testing {

// The folder under the build tree that holds the tests' caches.
std::string cache_root();

// A pooled queue of the first device, lent for the whole test process.
CommandQueue shared_queue();
cl_device_id shared_device();

// A new queue on a new context of the first device, never pooled, so the
// program and kernel caches meet it for the first time.
cl_command_queue new_queue();

// An RGBA float texture filled from `pixels` (width x height x 4 floats).
std::shared_ptr<TextureHolder> make_texture(CommandQueue queue, std::size_t width, std::size_t height,
                                            const std::vector<float>& pixels);
// Texel (x, y) = (x, y, 0.5, 1).
std::shared_ptr<TextureHolder> make_coordinate_texture(CommandQueue queue, std::size_t width, std::size_t height);
std::vector<float> read_floats(const std::shared_ptr<TextureHolder>& texture);

// The named library of the echo kernels, which write their arguments back.
inline constexpr const char* kEchoLibrary = "tests/echo.cl";

// Runs an echo kernel on the shared queue with an output buffer at index 0
// and the arguments `bind` sets, and returns the buffer's first `words` words.
std::vector<std::uint32_t> echo(const char* kernel, std::size_t words,
                                const std::function<void(CommandEncoder&)>& bind);

// A plane of floats between guard bands of NaN in one buffer, and an output
// region of the plane's size between bands of its own: a kernel that reads
// past its plane brings NaN in, one that writes past its output changes a band.
class GuardedPlanes {
 public:
  explicit GuardedPlanes(const std::vector<float>& plane);
  ~GuardedPlanes();
  GuardedPlanes(const GuardedPlanes&) = delete;
  GuardedPlanes& operator=(const GuardedPlanes&) = delete;

  const std::shared_ptr<MemoryHolder>& input() const { return input_; }
  const std::shared_ptr<MemoryHolder>& output() const { return output_; }

  // The output region as the kernel left it (NaN where it wrote nothing).
  std::vector<float> output_values() const;
  // Whether every band is NaN still.
  bool bands_intact() const;

 private:
  std::vector<float> contents() const;

  std::size_t guard_;     // floats in each band
  std::size_t elements_;  // floats in the plane
  std::size_t span_;      // band, plane and band, rounded up to whole bands
  std::shared_ptr<MemoryHolder> buffer_;
  cl_mem from_;
  cl_mem to_;
  std::shared_ptr<MemoryHolder> input_;
  std::shared_ptr<MemoryHolder> output_;
};

std::uint32_t bits(float value);
float as_float(std::uint32_t bits);

}  // namespace velmarin::testing
