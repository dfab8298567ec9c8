/*
 * Loads CUDA kernels, binds their arguments and launches them on a command's stream. Function
 * resolves its kernel through two process-wide caches: modules keyed by stream and library, and
 * kernels keyed by stream, library and name. So each module is loaded, and each function looked
 * up, once per stream. CommandEncoder keeps a byte copy of each argument at its index, turns them
 * into the pointer array cuLaunchKernel expects, and derives a square block size from the device
 * and kernel limits. execute makes the command's context current, lets the caller's binder fill
 * the encoder, then launches, waiting on an event when the command asks for completion.
 */
#include "velmarin/platforms/cuda/function.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <tuple>

#include "velmarin/common/text.h"
#include "velmarin/gpu/keyed_cache.h"
#include "velmarin/gpu/memory.h"
#include "velmarin/platforms/cuda/api.h"
#include "velmarin/platforms/cuda/library_path.h"
#include "velmarin/platforms/cuda/texture.h"

namespace velmarin::cuda {

namespace {

// Text shown in launch failure messages in place of the call expression.
constexpr const char* kLaunchCall =
    "cuLaunchKernel( kernel_, compute_size.grid.width, compute_size.grid.height, compute_size.grid.depth, "
    "compute_size.block.width, compute_size.block.height, compute_size.block.depth, 0, "
    "command_->get_cu_command_queue(), encoder->args_.data(), nullptr)";

// Modules are keyed per stream as well as per library, because a module belongs to the context
// that was current when it was loaded.
struct ModuleKey {
  CommandQueue command_queue;
  std::uint64_t library_key;  // FNV-1a of the library path, or of the built-in module's bytes

  bool operator==(const ModuleKey&) const = default;
  auto fields() const { return std::tie(command_queue, library_key); }
};

// Unloaded in its context when the cache and the last kernel let go of it.
struct Module {
  // Keeps the context the module was loaded in, because unloading needs that context current.
  Module(CUmodule loaded, CUcontext owner) : module(loaded), context(owner) {}
  ~Module() {
    // A destructor cannot report: a context already destroyed took the module with it.
    if (api().cu_ctx_push_current(context) != CUDA_SUCCESS) return;
    (void)api().cu_module_unload(module);
    CUcontext popped = nullptr;
    (void)api().cu_ctx_pop_current(&popped);
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  // Const members and deleted copies keep each loaded module with a single owner.
  const CUmodule module;
  const CUcontext context;
};

// Functions naming the same kernel of the same library on the same stream share one cached entry.
struct KernelKey {
  CommandQueue command_queue;
  std::uint64_t library_key;
  std::string kernel_name;

  bool operator==(const KernelKey&) const = default;
  auto fields() const { return std::tie(command_queue, library_key, kernel_name); }
};

using Modules = KeyedCache<ModuleKey, Module>;
using Kernels = KeyedCache<KernelKey, const Function::CachedKernel>;

// Runs `call_status` through the status test and appends `suffix` to its text.
template <typename Status>
void check_with_suffix(Status status, std::string_view call_text, const std::string& suffix,
                       const std::source_location& where = std::source_location::current()) {
  // Only the std::runtime_error from check is rewrapped. The caller's location is passed through,
  // so the message points at the caller.
  try {
    check(status, call_text, {}, where);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(e.what() + suffix);
  }
}

// A CUDA event destroyed on every exit.
struct Event {
  // The destructor ignores failures, since it may run while an exception is in flight.
  cudaEvent_t event = nullptr;
  ~Event() {
    if (event != nullptr) (void)api().event_destroy(event);
  }
};

// Narrows to the unsigned int that the driver launch call takes.
unsigned int launch_extent(std::size_t value) { return static_cast<unsigned int>(value); }

}  // namespace

// ---- CommandEncoder --------------------------------------------------------

CommandEncoder::CommandEncoder(const Function& function) : function_(function) {}

std::size_t CommandEncoder::get_block_max_size() const { return function_.get_block_max_size(); }

CommandEncoder::ComputeSize CommandEncoder::get_compute_size(std::size_t width, std::size_t height,
                                                             std::size_t depth) const {
  const DeviceRecord& device = function_.get_command().get_device_record();
  // Starts from the device's blocks-per-multiprocessor count, at least 1, and shrinks the side
  // until side*side threads fit the function's block limit.
  std::size_t side = static_cast<std::size_t>(std::max(device.max_blocks_per_multiprocessor, 1));
  const std::size_t limit = std::max<std::size_t>(get_block_max_size(), 1);
  while (side > 1 && side * side > limit) --side;
  ComputeSize result;
  result.block = {side, side, 1};
  // The grid rounds up so partial blocks cover the edges: width 1920 and height 1080 with side 16
  // give 120 by 68 blocks. Depth passes through unchanged.
  result.grid = {(width + side - 1) / side, (height + side - 1) / side, depth};
  // The product of the grid's width and height, leaving out depth.
  result.threads_in_grid = result.grid.width * result.grid.height;
  return result;
}

void CommandEncoder::store(std::vector<std::byte> bytes, std::uint32_t index) {
  // Growing the vector fills gaps with empty entries, which get_launch_arguments rejects until
  // they are bound.
  if (arguments_.size() <= index) arguments_.resize(static_cast<std::size_t>(index) + 1);
  arguments_[index] = std::move(bytes);
}

void CommandEncoder::set(const void* bytes, std::size_t length, std::uint32_t index) {
  // Null or empty data is refused, so an empty entry always means an unbound argument.
  if (bytes == nullptr || length == 0)
    throw std::runtime_error("Unable to pass to kernel " + function_.get_kernel_name() +
                             " bytes at index: " + std::to_string(index));
  const auto* first = static_cast<const std::byte*>(bytes);
  store(std::vector<std::byte>(first, first + length), index);
}

void CommandEncoder::set(const std::shared_ptr<velmarin::MemoryHolder>& buffer, std::uint32_t index) {
  // A missing buffer or a null pointer stores an empty entry, which fails at launch as unbound.
  const void* pointer = buffer ? buffer->get_pointer() : nullptr;
  if (pointer == nullptr) {
    store({}, index);
    return;
  }
  const auto* first = static_cast<const std::byte*>(pointer);
  // Copies the first sizeof(CUdeviceptr) bytes found at the address get_pointer returns.
  store(std::vector<std::byte>(first, first + sizeof(CUdeviceptr)), index);
}

void CommandEncoder::set(const std::shared_ptr<velmarin::TextureHolder>& texture, std::uint32_t index) {
  if (!texture) {
    store({}, index);
    return;
  }
  // Only CUDA textures carry a kernel argument record; a texture from any other back end is
  // refused.
  const auto* holder = dynamic_cast<const cuda::TextureHolder*>(texture.get());
  if (holder == nullptr)
    throw std::runtime_error("Unable to pass to kernel " + function_.get_kernel_name() +
                             " the texture buffer at index: " + std::to_string(index));
  const std::span<const std::byte> record = holder->get_storage().get_kernel_argument();
  store(std::vector<std::byte>(record.begin(), record.end()), index);
}

std::span<const std::byte> CommandEncoder::get_argument(std::uint32_t index) const {
  // An index past the end reads as an empty span.
  if (index >= arguments_.size()) return {};
  return arguments_[index];
}

std::vector<void*> CommandEncoder::get_launch_arguments() const {
  std::vector<void*> pointers;
  pointers.reserve(arguments_.size());
  for (std::size_t i = 0; i < arguments_.size(); ++i) {
    if (arguments_[i].empty())
      throw std::runtime_error("Unable to launch kernel " + function_.get_kernel_name() + ": argument " +
                               std::to_string(i) + " is not bound");
    // cuLaunchKernel takes non-const pointers to each argument value. The stored vectors must stay
    // alive and unchanged until the launch call returns.
    pointers.push_back(const_cast<std::byte*>(arguments_[i].data()));
  }
  return pointers;
}

// ---- Function --------------------------------------------------------------

Function::Function(std::shared_ptr<Command> command, const std::string& kernel_name, const std::string& library_path)
    : command_(std::move(command)),
      kernel_name_(kernel_name),
      library_path_(library_path),
      cached_(acquire_kernel(*command_, kernel_name, library_path)),
      kernel_(cached_->kernel),
      max_threads_per_block_(cached_->max_threads_per_block) {}

std::shared_ptr<const Function::CachedKernel> Function::acquire_kernel(const Command& command,
                                                                       const std::string& kernel_name,
                                                                       const std::string& library_path) {
  // Example: an empty library_path with no configured path leaves p_path empty, so the built-in
  // module's bytes are loaded and their key is used.
  const std::string p_path = library_path.empty() ? ofx::get_gpu_lib_path() : library_path;
  std::string library_source;
  std::uint64_t key = fnv1a64(p_path);
  if (p_path.empty()) {
    // Replaces the FNV-1a hash of the empty path with the key returned for the built-in source.
    key = get_default_library_source(library_source);
    if (library_source.empty()) throw std::runtime_error("Could not find path to CUDA module for '" + kernel_name + "'");
  }
  const CommandQueue queue = command.get_cu_command_queue();

  const Made<const CachedKernel> cached =
      process_wide<Kernels>().get(KernelKey{queue, key, kernel_name}, [&]() -> Made<const CachedKernel> {
        // The stream's context is current while the module loads and the function is looked up, so
        // both belong to it.
        ContextScope scope(command);
        const Made<Module> module = process_wide<Modules>().get(ModuleKey{queue, key}, [&]() -> Made<Module> {
          CUmodule loaded = nullptr;
          if (p_path.empty()) {
            check_with_suffix(api().cu_module_load_data(&loaded, library_source.data()),
                              "cuModuleLoadData(&module, library_source.data())", " module: " + p_path);
          } else {
            check_with_suffix(api().cu_module_load(&loaded, p_path.c_str()), "cuModuleLoad(&module, p_path.c_str())",
                              " module: " + p_path);
          }
          // The module keeps the command's context so it can be unloaded there.
          return std::make_shared<Module>(loaded, command.get_command_context());
        });

        auto made = std::make_shared<CachedKernel>();
        made->module = *module;  // a failed load threw
        check_with_suffix(api().cu_module_get_function(&made->kernel, (*module)->module, kernel_name.c_str()),
                          "cuModuleGetFunction(&kernel_, module, kernel_name_.c_str())", " kernel: " + kernel_name);
        // Launch geometry keeps blocks within what this function may run with.
        int max_threads = 0;
        check_with_suffix(
            api().cu_func_get_attribute(&max_threads, CU_FUNC_ATTRIBUTE_MAX_THREADS_PER_BLOCK, made->kernel),
            "cuFuncGetAttribute(&max_threads, CU_FUNC_ATTRIBUTE_MAX_THREADS_PER_BLOCK, kernel_)",
            " kernel: " + kernel_name);
        // The kernel's own limit is capped by the device's: 1024 from the kernel and 768 from the
        // device give 768. A non-positive attribute falls back to the device limit.
        const std::size_t device_limit = command.get_max_threads_per_block();
        made->max_threads_per_block =
            max_threads > 0 ? std::min(static_cast<std::size_t>(max_threads), device_limit) : device_limit;
        return made;
      });
  return *cached;  // a failed lookup threw
}

CommandEncoder::ComputeSize Function::get_compute_size(std::size_t width, std::size_t height,
                                                       std::size_t depth) const {
  return CommandEncoder(*this).get_compute_size(width, height, depth);
}

void Function::execute(const Binder& binder) {
  ContextScope scope(*command_);
  CommandEncoder encoder(*this);
  // The binder binds the arguments and returns the work size, from which the launch geometry is
  // derived.
  const velmarin::CommandEncoder::Size size = binder(encoder);
  launch(encoder, encoder.get_compute_size(size));
}

void Function::execute(const CommandEncoder::ComputeSize& compute_size,
                       const std::function<void(velmarin::CommandEncoder&)>& binder) {
  ContextScope scope(*command_);
  CommandEncoder encoder(*this);
  binder(encoder);
  launch(encoder, compute_size);
}

void Function::launch(const CommandEncoder& encoder, const CommandEncoder::ComputeSize& compute_size) const {
  // Building the pointer array first makes an unbound argument fail before any event is created or
  // launch is made.
  std::vector<void*> arguments = encoder.get_launch_arguments();
  const bool wait = command_->get_wait_completed();
  Event stop;
  // The event is made only when waiting, and Event destroys it on every exit, including a check
  // that throws.
  if (wait) check(api().event_create(&stop.event), "cudaEventCreate(&stop)", kernel_name_);

  const CUstream stream = command_->get_cu_command_queue();
  // No dynamic shared memory and no extra parameters are passed; a kernel with no arguments gets a
  // null parameter array.
  check(api().cu_launch_kernel(kernel_, launch_extent(compute_size.grid.width),
                               launch_extent(compute_size.grid.height), launch_extent(compute_size.grid.depth),
                               launch_extent(compute_size.block.width), launch_extent(compute_size.block.height),
                               launch_extent(compute_size.block.depth), 0, stream,
                               arguments.empty() ? nullptr : arguments.data(), nullptr),
        kLaunchCall, kernel_name_);
  if (!wait) return;
  // On the command's own stream: waits for this kernel and the stream's
  // earlier work, whatever kind of stream it is.
  check(api().event_record(stop.event, stream), "cudaEventRecord(stop, nullptr)", kernel_name_);
  // Blocks the host until the stream reaches the recorded point.
  check(api().event_synchronize(stop.event), "cudaEventSynchronize(stop)", kernel_name_);
}

}  // namespace velmarin::cuda
