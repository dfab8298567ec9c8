/*
 * Attaches to a host-supplied CUDA stream the context and device it runs on, plus the device
 * limits used for launch geometry and texture sizes. The first Context for a stream asks the
 * driver for the stream's context and device, and caches a DeviceRecord in a process-wide
 * KeyedCache keyed by the stream. Later Contexts for the same stream copy that record. push, pop
 * and ContextScope make the stream's context current on the calling thread around driver calls.
 * Command combines the neutral impl::Command with this Context over the same stream.
 */
#include "velmarin/platforms/cuda/context.h"

#include <tuple>

#include "velmarin/gpu/keyed_cache.h"
#include "velmarin/platforms/cuda/api.h"

namespace velmarin::cuda {

namespace {

struct StreamKey {
  CommandQueue command_queue;

  bool operator==(const StreamKey&) const = default;
  auto fields() const { return std::tie(command_queue); }
};

// The device record of each stream, read once: a context query per command
// would cost more than most launches.
using StreamRecords = KeyedCache<StreamKey, const DeviceRecord>;

}  // namespace

DeviceRecord make_device_record(CUcontext context, int device_id, const cudaDeviceProp& properties) {
  DeviceRecord record;
  record.context = context;
  record.device_id = device_id;
  // Half-float support is taken as compute capability major 5 or above.
  record.half_float = properties.major >= 5;
  // A device that reports nothing keeps the record's small defaults, so
  // launch geometry never divides by zero.
  if (properties.maxThreadsPerBlock > 0)
    record.max_threads_per_block = static_cast<std::size_t>(properties.maxThreadsPerBlock);
  // Block dimensions and texture limits are copied as reported, zero included.
  record.max_block_dims = {properties.maxThreadsDim[0], properties.maxThreadsDim[1], properties.maxThreadsDim[2]};
  if (properties.maxBlocksPerMultiProcessor > 0)
    record.max_blocks_per_multiprocessor = properties.maxBlocksPerMultiProcessor;
  // Example: a maxTexture2D of {4096, 2048} becomes {4096, 2048, 1}. Unused dimensions are 1, so
  // every size has three parts.
  record.max_texture_1d = {properties.maxTexture1D, 1, 1};
  record.max_texture_2d = {properties.maxTexture2D[0], properties.maxTexture2D[1], 1};
  record.max_texture_3d = {properties.maxTexture3D[0], properties.maxTexture3D[1], properties.maxTexture3D[2]};
  record.global_memory = properties.totalGlobalMem;
  return record;
}

Context::Context(CUstream command_queue) : command_queue_(command_queue) {
  const Made<const DeviceRecord> record =
      process_wide<StreamRecords>().get(StreamKey{command_queue}, [this]() -> Made<const DeviceRecord> {
        check(api().cu_stream_get_ctx(get_cu_command_queue(), &device_ref_.context),
              "cuStreamGetCtx(get_cu_command_queue(), &device_ref_.context)");
        CUdevice device = 0;
        {
          // cuCtxGetDevice reports the device of the current context, so the stream's context is
          // made current just for this query.
          ContextScope scope(*this);
          check(api().cu_ctx_get_device(&device), "cuCtxGetDevice(&device_ref_.device_id)");
        }
        device_ref_.device_id = static_cast<int>(device);
        return std::make_shared<const DeviceRecord>(
            make_device_record(device_ref_.context, device_ref_.device_id, get_device_properties()));
      });
  // Replaces the fields the lambda set with the cached record, the one shared by every Context on
  // this stream.
  device_ref_ = **record;  // a failed query threw
}

void Context::push() const {
  check(api().cu_ctx_push_current(get_command_context()), "cuCtxPushCurrent(get_command_context())");
}

void Context::pop() const {
  CUcontext popped = nullptr;
  // The popped handle is discarded; pop is meant to follow a matching push on the same thread.
  check(api().cu_ctx_pop_current(&popped), "cuCtxPopCurrent(&(device_ref_.context))");
}

ContextScope::~ContextScope() {
  // A destructor cannot report; the context stack of this thread is balanced
  // whatever the status.
  CUcontext popped = nullptr;
  (void)api().cu_ctx_pop_current(&popped);
}

cudaDeviceProp Context::get_device_properties() const {
  cudaDeviceProp properties{};
  // A failed query yields an all-zero property set, which make_device_record turns into its
  // defaults wherever it guards against zero.
  if (api().get_device_properties(&properties, device_ref_.device_id) != cudaSuccess) properties = cudaDeviceProp{};
  return properties;
}

void Context::get_memory_info(std::size_t& free, std::size_t& total) const {
  free = 0;
  total = 0;
  // If the context cannot be pushed, both values stay zero and nothing is popped.
  if (api().cu_ctx_push_current(get_command_context()) != CUDA_SUCCESS) return;
  if (api().mem_get_info(&free, &total) != cudaSuccess) {
    free = 0;
    total = 0;
  }
  CUcontext popped = nullptr;
  (void)api().cu_ctx_pop_current(&popped);
}

CommandEncoder::Size Context::get_max_texture_size(TextureDesc::Type type) const {
  const auto size_of = [](const std::array<int, 3>& extents) {
    return CommandEncoder::Size{static_cast<std::size_t>(extents[0]), static_cast<std::size_t>(extents[1]),
                                static_cast<std::size_t>(extents[2])};
  };
  switch (type) {
    case TextureDesc::i1d: return size_of(device_ref_.max_texture_1d);
    case TextureDesc::i2d: return size_of(device_ref_.max_texture_2d);
    case TextureDesc::i3d: return size_of(device_ref_.max_texture_3d);
  }
  // Reached only for a type outside the three handled cases.
  return {1, 1, 1};
}

// Base order matters: impl::Command is built first, then Context runs its driver queries on the
// same stream.
Command::Command(CUstream command_queue, bool wait_until_completed)
    : impl::Command(command_queue, wait_until_completed), Context(command_queue) {}

CommandEncoder::Size Command::get_max_texture_size(TextureDesc::Type type) const {
  return Context::get_max_texture_size(type);
}

std::size_t Command::get_global_memory_size() const { return Context::get_global_memory_size(); }

}  // namespace velmarin::cuda
