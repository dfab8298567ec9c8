/*
 * Implements the velmarin::impl factory functions over host objects that record into one
 * process-wide State instead of touching a device. Commands, functions, textures and buffers read
 * their settings from state() at call time, so a test sets fields after reset() and before the
 * calls it checks. Function::execute runs the binder against a RecordingEncoder and appends the
 * bound launch to state().launches. The texture and buffer factories log each description, fill
 * kind and upload, and reads back log their kind through read(). hold_command_queue counts
 * references per queue handle.
 */
#include "fake_backend.h"

#include <stdexcept>

#include "velmarin/gpu/backend.h"
#include "velmarin/gpu/memory.h"
#include "velmarin/gpu/queue_pool.h"

namespace fake {

// A function-local static, so every fake object and every caller share the one State created on
// first use.
State& state() {
  static State value;
  return value;
}

// Assigns a default State over the existing object rather than replacing it, so references
// returned by state() earlier stay valid.
void reset() { state() = State{}; }

void RecordingEncoder::set(const void* bytes, std::size_t length, std::uint32_t index) {
  const auto* begin = static_cast<const std::uint8_t*>(bytes);
  // Copies the bytes, so the recorded launch keeps them after the caller's storage is gone; a
  // later set at the same index replaces them.
  launch.bytes[index].assign(begin, begin + length);
}

void RecordingEncoder::set(const std::shared_ptr<velmarin::MemoryHolder>& buffer, std::uint32_t index) {
  // Empties any bytes set earlier at this index, so the slot records a buffer and no stale bytes;
  // the buffer is kept only by address.
  launch.bytes[index] = {};
  launch.buffers[index] = buffer.get();
}

void RecordingEncoder::set(const std::shared_ptr<velmarin::TextureHolder>& texture, std::uint32_t index) {
  launch.textures[index] = texture.get();
  // The label is copied here because the recorded texture pointer may dangle once the launch's
  // textures are released.
  launch.labels[index] = texture->get_desc().label;
}

namespace {

using velmarin::CommandEncoder;
using velmarin::CommandQueue;
using velmarin::TextureDesc;

class Command final : public velmarin::impl::Command {
 public:
  Command(CommandQueue queue, bool wait) : velmarin::impl::Command(queue, wait) {}
  CommandEncoder::Size get_max_texture_size(TextureDesc::Type) const override { return state().max_texture_size; }
  std::size_t get_global_memory_size() const override {
    // Memory is looked up by the queue handle; a queue absent from global_memory reports 0.
    const auto found = state().global_memory.find(get_command_queue());
    return found == state().global_memory.end() ? 0 : found->second;
  }
};

class Function final : public velmarin::impl::Function {
 public:
  explicit Function(std::string name) : name_(std::move(name)) {}

  void execute(const velmarin::Binder& binder) override {
    RecordingEncoder encoder;
    // The binder fills the encoder and returns the launch size, which is turned into the compute
    // size below.
    const CommandEncoder::Size size = binder(encoder);
    // The throw comes after binding but before the push, so a failing kernel leaves no launch
    // recorded; an empty failing_kernel matches no kernel.
    if (!state().failing_kernel.empty() && state().failing_kernel == name_)
      throw std::runtime_error("launch failed: " + name_);
    encoder.launch.kernel_name = name_;
    encoder.launch.compute_size = encoder.get_compute_size(size);
    state().launches.push_back(encoder.launch);
  }
  std::size_t get_block_max_size() const override { return state().block_max_size; }
  CommandEncoder::ComputeSize get_compute_size(std::size_t w, std::size_t h, std::size_t d) const override {
    // Delegates to a fresh RecordingEncoder, so it agrees with the compute size execute records
    // under the same block_max_size.
    return RecordingEncoder().get_compute_size(w, h, d);
  }

 private:
  std::string name_;
};

velmarin::Error read(const char* what) {
  state().texture_reads.push_back(what);
  // Every read is logged with its kind whether or not it fails; read_failure makes each read
  // return error 400.
  return state().read_failure ? velmarin::Error(400, "read failed") : velmarin::Error();
}

class TextureHolder final : public velmarin::TextureHolder {
 public:
  TextureHolder(CommandQueue queue, const TextureDesc& desc) : velmarin::TextureHolder(desc), queue_(queue) {}
  CommandQueue get_command_queue() const override { return queue_; }
  // The holder's own address serves as its memory handle; nothing is allocated.
  void* get_memory() override { return this; }
  const void* get_memory() const override { return this; }
  velmarin::Error get_bytes(void*, std::size_t) const override { return read("bytes"); }
  velmarin::Error get_bytes(std::vector<std::uint8_t>&) const override { return read("bytes"); }
  velmarin::Error get_contents(void*) const override { return read("contents"); }
  // Sixteen bytes per texel whatever the pixel format, e.g. 64 x 32 x 1 gives 32768.
  std::size_t get_length() const override { return desc_.width * desc_.height * desc_.depth * 16; }

 private:
  CommandQueue queue_;
};

class MemoryHolder final : public velmarin::MemoryHolder {
 public:
  explicit MemoryHolder(std::size_t length) : length_(length) {}
  std::size_t get_length() const override { return length_; }
  void* get_memory() override { return this; }
  const void* get_memory() const override { return this; }
  void* get_pointer() override { return this; }
  const void* get_pointer() const override { return this; }
  velmarin::Error get_contents(void*, std::size_t) const override { return read("buffer"); }
  velmarin::Error get_contents(std::vector<std::uint8_t>&) const override { return read("buffer"); }

 private:
  std::size_t length_;
};

}  // namespace
}  // namespace fake

namespace velmarin::impl {

std::shared_ptr<Command> make_command(CommandQueue command_queue, bool wait_until_completed) {
  return std::make_shared<fake::Command>(command_queue, wait_until_completed);
}

std::shared_ptr<Function> make_function(const std::shared_ptr<Command>&, const std::string& kernel_name,
                                        const std::string&) {
  if (kernel_name.empty()) throw std::runtime_error("no kernel");
  return std::make_shared<fake::Function>(kernel_name);
}

std::shared_ptr<TextureHolder> make_texture_holder(CommandQueue command_queue, const TextureDesc& desc,
                                                   const void* from_memory, bool is_device_buffer) {
  // texture_failure picks the exception; only other values reach the default case, which records
  // the description and fill kind before making the texture.
  switch (fake::state().texture_failure) {
    case 1: throw texture::memory_exception("out of device memory");
    case 2: throw 42;
    case 3: throw texture::memory_exception("texture too large");
    case 4: throw std::runtime_error("the device refuses the format");
    default:
      fake::state().textures_made.push_back(desc);
      // Fill kind 0 when from_memory is null, otherwise 2 for a device buffer and 1 for host
      // memory.
      fake::state().texture_fills.push_back(from_memory == nullptr ? 0 : is_device_buffer ? 2 : 1);
      auto texture = std::make_shared<fake::TextureHolder>(command_queue, desc);
      if (from_memory != nullptr) fake::state().filled.insert(texture.get());
      return texture;
  }
}

std::shared_ptr<MemoryHolder> make_memory_holder(CommandQueue, const void* buffer, std::size_t length,
                                                 std::uint32_t) {
  auto holder = std::make_shared<fake::MemoryHolder>(length);
  if (buffer != nullptr) {
    fake::state().filled.insert(holder.get());
    ++fake::state().buffer_uploads;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // Keeps a copy of the length uploaded bytes by holder address, so tests can compare contents
    // after the caller's buffer changes.
    fake::state().buffer_contents[holder.get()].assign(bytes, bytes + length);
  }
  return holder;
}

// Wrapped memory is neither recorded nor measured: the pointer is ignored and the length is 0.
std::shared_ptr<MemoryHolder> wrap_memory_holder(CommandQueue, void*) { return std::make_shared<fake::MemoryHolder>(0); }

std::shared_ptr<gpu_device_cache> make_device_cache() { throw std::runtime_error("not in the fake back end"); }

std::shared_ptr<void> hold_command_queue(CommandQueue command_queue) {
  ++fake::state().queue_holds[command_queue];
  // The returned pointer carries the queue handle, but its deleter never releases the queue; it
  // only counts the hold down and erases the entry at zero.
  return std::shared_ptr<void>(command_queue, [](void* queue) {
    // A hold may outlive a test's reset; only the holds counted since count down.
    auto& holds = fake::state().queue_holds;
    if (auto found = holds.find(queue); found != holds.end() && --found->second == 0) holds.erase(found);
  });
}

}  // namespace velmarin::impl
