#pragma once
// A back end made of host memory, linked into the neutral library's tests in
// place of OpenCL or CUDA. It records what a launch bound, so the neutral
// classes can be checked without a device, and shows that the seam of
// velmarin/gpu/backend.h is all a back end has to implement.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "velmarin/gpu/encoder.h"
#include "velmarin/gpu/texture.h"

namespace fake {

// What one launch bound and its geometry.
struct Launch {
  std::string kernel_name;
  std::map<std::uint32_t, std::vector<std::uint8_t>> bytes;
  std::map<std::uint32_t, const velmarin::TextureHolder*> textures;
  std::map<std::uint32_t, std::string> labels;  // of the textures, which may be gone after the launch
  std::map<std::uint32_t, const velmarin::MemoryHolder*> buffers;
  velmarin::CommandEncoder::ComputeSize compute_size;
};

// Settings and records of the fake back end; reset before each test.
struct State {
  std::size_t block_max_size = 256;
  velmarin::CommandEncoder::WireFormat wire_format{4, 16};
  // What make_texture_holder throws: 0 nothing, 1 and 3 texture::memory_exception
  // (two texts), 2 an int, 4 std::runtime_error (a refusal that is no memory
  // shortage).
  int texture_failure = 0;
  // What Command::get_max_texture_size reports, for every type.
  velmarin::CommandEncoder::Size max_texture_size{16384, 16384, 2048};
  // The device memory behind each queue; a queue not listed does not say (0).
  std::map<velmarin::CommandQueue, std::size_t> global_memory;
  // Reads of textures and buffers back to the host or to device buffers fail with 400.
  bool read_failure = false;
  std::vector<Launch> launches;
  std::vector<velmarin::TextureDesc> textures_made;
  // How each texture made was filled: 0 empty, 1 from host memory, 2 from a device buffer.
  std::vector<int> texture_fills;
  // What the textures copied out: "bytes" (to the host) or "contents" (to a device buffer).
  std::vector<std::string> texture_reads;
  // Textures and buffers made with contents (from host memory or a device
  // buffer), by address; the address may be reused once the object is gone.
  std::set<const void*> filled;
  // Buffers made with contents from the host (uploads).
  int buffer_uploads = 0;
  // The bytes each buffer was filled with from the host, by buffer address.
  std::map<const void*, std::vector<std::uint8_t>> buffer_contents;
  // Launches of this kernel throw std::runtime_error after binding, unrecorded.
  std::string failing_kernel;
  // References held on each queue through hold_command_queue.
  std::map<velmarin::CommandQueue, int> queue_holds;
};

State& state();
void reset();

// An encoder with the fake's settings that keeps the bytes it is given.
class RecordingEncoder : public velmarin::CommandEncoder {
 public:
  using velmarin::CommandEncoder::set;
  std::size_t get_block_max_size() const override { return state().block_max_size; }
  WireFormat wire_format() const override { return state().wire_format; }
  void set(const void* bytes, std::size_t length, std::uint32_t index) override;
  void set(const std::shared_ptr<velmarin::MemoryHolder>& buffer, std::uint32_t index) override;
  void set(const std::shared_ptr<velmarin::TextureHolder>& texture, std::uint32_t index) override;

  Launch launch;
};

}  // namespace fake
