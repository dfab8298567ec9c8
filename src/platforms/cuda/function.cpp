#include "velmarin/platforms/cuda/function.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "velmarin/common/text.h"
#include "velmarin/gpu/memory.h"
#include "velmarin/platforms/cuda/api.h"
#include "velmarin/platforms/cuda/library_path.h"
#include "velmarin/platforms/cuda/texture.h"

namespace velmarin::cuda {

namespace {

constexpr const char* kLaunchCall =
    "cuLaunchKernel( kernel_, compute_size.grid.width, compute_size.grid.height, compute_size.grid.depth, "
    "compute_size.block.width, compute_size.block.height, compute_size.block.depth, 0, "
    "command_->get_cu_command_queue(), encoder->args_.data(), nullptr)";

// What one stream has loaded: modules by library key, and their functions by
// library key and kernel name.
struct StreamCache {
  std::unordered_map<std::uint64_t, CUmodule> modules;
  std::unordered_map<std::uint64_t, std::unordered_map<std::string, Function::CachedKernel>> kernels;
};

struct Caches {
  std::mutex mutex;  // the cache mutex: guards streams and every kernel lookup
  std::unordered_map<CUstream, StreamCache> streams;
};

// Never destroyed: modules live until the process ends.
Caches& caches() {
  static Caches* value = new Caches();
  return *value;
}

// Runs `call_status` through the status test and appends `suffix` to its text.
template <typename Status>
void check_with_suffix(Status status, std::string_view call_text, const std::string& suffix,
                       const std::source_location& where = std::source_location::current()) {
  try {
    check(status, call_text, {}, where);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(e.what() + suffix);
  }
}

// A CUDA event destroyed on every exit.
struct Event {
  cudaEvent_t event = nullptr;
  ~Event() {
    if (event != nullptr) (void)api().event_destroy(event);
  }
};

unsigned int launch_extent(std::size_t value) { return static_cast<unsigned int>(value); }

}  // namespace

// ---- CommandEncoder --------------------------------------------------------

CommandEncoder::CommandEncoder(const Function& function) : function_(function) {}

std::size_t CommandEncoder::get_block_max_size() const { return function_.get_block_max_size(); }

CommandEncoder::ComputeSize CommandEncoder::get_compute_size(std::size_t width, std::size_t height,
                                                             std::size_t depth) const {
  const DeviceRecord& device = function_.get_command().get_device_record();
  std::size_t side = static_cast<std::size_t>(std::max(device.max_blocks_per_multiprocessor, 1));
  const std::size_t limit = std::max<std::size_t>(get_block_max_size(), 1);
  while (side > 1 && side * side > limit) --side;
  ComputeSize result;
  result.block = {side, side, 1};
  result.grid = {(width + side - 1) / side, (height + side - 1) / side, depth};
  result.threads_in_grid = result.grid.width * result.grid.height;
  return result;
}

void CommandEncoder::store(std::vector<std::byte> bytes, std::uint32_t index) {
  if (arguments_.size() <= index) arguments_.resize(static_cast<std::size_t>(index) + 1);
  arguments_[index] = std::move(bytes);
}

void CommandEncoder::set(const void* bytes, std::size_t length, std::uint32_t index) {
  if (bytes == nullptr || length == 0)
    throw std::runtime_error("Unable to pass to kernel " + function_.get_kernel_name() +
                             " bytes at index: " + std::to_string(index));
  const auto* first = static_cast<const std::byte*>(bytes);
  store(std::vector<std::byte>(first, first + length), index);
}

void CommandEncoder::set(const std::shared_ptr<velmarin::MemoryHolder>& buffer, std::uint32_t index) {
  const void* pointer = buffer ? buffer->get_pointer() : nullptr;
  if (pointer == nullptr) {
    store({}, index);
    return;
  }
  const auto* first = static_cast<const std::byte*>(pointer);
  store(std::vector<std::byte>(first, first + sizeof(CUdeviceptr)), index);
}

void CommandEncoder::set(const std::shared_ptr<velmarin::TextureHolder>& texture, std::uint32_t index) {
  if (!texture) {
    store({}, index);
    return;
  }
  const auto* holder = dynamic_cast<const cuda::TextureHolder*>(texture.get());
  if (holder == nullptr)
    throw std::runtime_error("Unable to pass to kernel " + function_.get_kernel_name() +
                             " the texture buffer at index: " + std::to_string(index));
  const std::span<const std::byte> record = holder->get_storage().get_kernel_argument();
  store(std::vector<std::byte>(record.begin(), record.end()), index);
}

std::span<const std::byte> CommandEncoder::get_argument(std::uint32_t index) const {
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
    pointers.push_back(const_cast<std::byte*>(arguments_[i].data()));
  }
  return pointers;
}

// ---- Function --------------------------------------------------------------

Function::Function(std::shared_ptr<Command> command, const std::string& kernel_name, const std::string& library_path)
    : Function(command, kernel_name, library_path, acquire_kernel(*command, kernel_name, library_path)) {}

Function::Function(std::shared_ptr<Command> command, const std::string& kernel_name, const std::string& library_path,
                   const CachedKernel& cached)
    : command_(std::move(command)),
      kernel_name_(kernel_name),
      library_path_(library_path),
      kernel_(cached.kernel),
      max_threads_per_block_(cached.max_threads_per_block) {}

Function::CachedKernel Function::acquire_kernel(const Command& command, const std::string& kernel_name,
                                                const std::string& library_path) {
  ContextScope scope(command);
  Caches& all = caches();
  std::lock_guard lock(all.mutex);

  const std::string p_path = library_path.empty() ? ofx::get_gpu_lib_path() : library_path;
  std::string library_source;
  std::uint64_t key = fnv1a64(p_path);
  if (p_path.empty()) {
    key = get_default_library_source(library_source);
    if (library_source.empty()) throw std::runtime_error("Could not find path to CUDA module for '" + kernel_name + "'");
  }

  StreamCache& stream = all.streams[command.get_cu_command_queue()];
  auto& kernels = stream.kernels[key];
  if (auto found = kernels.find(kernel_name); found != kernels.end()) return found->second;

  CUmodule module = nullptr;
  if (auto found = stream.modules.find(key); found != stream.modules.end()) {
    module = found->second;
  } else {
    if (p_path.empty()) {
      check_with_suffix(api().cu_module_load_data(&module, library_source.data()),
                        "cuModuleLoadData(&module, library_source.data())", " module: " + p_path);
    } else {
      check_with_suffix(api().cu_module_load(&module, p_path.c_str()), "cuModuleLoad(&module, p_path.c_str())",
                        " module: " + p_path);
    }
    stream.modules.emplace(key, module);
  }

  CachedKernel cached;
  check_with_suffix(api().cu_module_get_function(&cached.kernel, module, kernel_name.c_str()),
                    "cuModuleGetFunction(&kernel_, module, kernel_name_.c_str())", " kernel: " + kernel_name);
  // Launch geometry keeps blocks within what this function may run with.
  int max_threads = 0;
  check_with_suffix(api().cu_func_get_attribute(&max_threads, CU_FUNC_ATTRIBUTE_MAX_THREADS_PER_BLOCK, cached.kernel),
                    "cuFuncGetAttribute(&max_threads, CU_FUNC_ATTRIBUTE_MAX_THREADS_PER_BLOCK, kernel_)",
                    " kernel: " + kernel_name);
  const std::size_t device_limit = command.get_max_threads_per_block();
  cached.max_threads_per_block =
      max_threads > 0 ? std::min(static_cast<std::size_t>(max_threads), device_limit) : device_limit;
  kernels.emplace(kernel_name, cached);
  return cached;
}

CommandEncoder::ComputeSize Function::get_compute_size(std::size_t width, std::size_t height,
                                                       std::size_t depth) const {
  return CommandEncoder(*this).get_compute_size(width, height, depth);
}

void Function::execute(const Binder& binder) {
  ContextScope scope(*command_);
  CommandEncoder encoder(*this);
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
  std::vector<void*> arguments = encoder.get_launch_arguments();
  const bool wait = command_->get_wait_completed();
  Event stop;
  if (wait) check(api().event_create(&stop.event), "cudaEventCreate(&stop)", kernel_name_);

  const CUstream stream = command_->get_cu_command_queue();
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
  check(api().event_synchronize(stop.event), "cudaEventSynchronize(stop)", kernel_name_);
}

}  // namespace velmarin::cuda
