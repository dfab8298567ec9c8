#include "velmarin/platforms/opencl/function.h"

#include <stdexcept>
#include <unordered_map>

#include "velmarin/common/text.h"
#include "velmarin/gpu/memory.h"
#include "velmarin/gpu/texture.h"
#include "velmarin/platforms/opencl/program_cache.h"

namespace velmarin::opencl {

namespace {

struct QueueCache {
  std::unordered_map<std::string, Function::CachedKernel> kernels;  // by kernel name
  std::unordered_map<std::uint64_t, cl_program> programs;           // by source key
};

struct Caches {
  std::mutex mutex;  // the function mutex: guards queues and every construction
  std::unordered_map<cl_command_queue, QueueCache> queues;
};

// Never destroyed: kernels and programs live until the process ends, when the
// OpenCL runtime may already be gone.
Caches& caches() {
  static Caches* value = new Caches();
  return *value;
}

// The entry of a queue, made (and the queue retained) on first use.
QueueCache& queue_cache(Caches& all, cl_command_queue queue) {
  auto found = all.queues.find(queue);
  if (found != all.queues.end()) return found->second;
  if (clRetainCommandQueue(queue) != CL_SUCCESS) throw std::runtime_error("Unable to get OpenCL context");
  return all.queues[queue];
}

std::string status_text(cl_int status) { return std::to_string(status); }

}  // namespace

// ---- CommandEncoder --------------------------------------------------------

CommandEncoder::CommandEncoder(cl_kernel kernel, const Function* function) : kernel_(kernel), function_(function) {}

std::size_t CommandEncoder::get_block_max_size() const { return function_->get_block_max_size(); }

void CommandEncoder::set(const void* bytes, std::size_t length, std::uint32_t index) {
  const std::string& name = function_->get_kernel_name();
  if (kernel_ == nullptr) throw std::runtime_error("Unable to pass bytes to null kernel " + name);
  if (bytes == nullptr)
    throw std::runtime_error("Unable to pass to kernel " + name + " the memory object at index: " + std::to_string(index));
  const cl_int status = clSetKernelArg(kernel_, index, length, bytes);
  if (status != CL_SUCCESS)
    throw std::runtime_error("Unable to pass to kernel " + name + " bytes at index: " + std::to_string(index) +
                             ", error code: " + status_text(status));
}

void CommandEncoder::set(const std::shared_ptr<MemoryHolder>& buffer, std::uint32_t index) {
  const std::string& name = function_->get_kernel_name();
  if (kernel_ == nullptr) throw std::runtime_error("Unable to pass memory to null kernel " + name);
  cl_mem memory = buffer ? static_cast<cl_mem>(buffer->get_memory()) : nullptr;
  if (memory == nullptr || clSetKernelArg(kernel_, index, sizeof memory, &memory) != CL_SUCCESS)
    throw std::runtime_error("Unable to pass to kernel " + name + " the memory object at index: " + std::to_string(index));
}

void CommandEncoder::set(const std::shared_ptr<TextureHolder>& texture, std::uint32_t index) {
  const std::string& name = function_->get_kernel_name();
  if (kernel_ == nullptr) throw std::runtime_error("Unable to pass texture to null kernel " + name);
  cl_mem image = texture ? static_cast<cl_mem>(texture->get_memory()) : nullptr;
  if (image == nullptr)
    throw std::runtime_error("Unable to pass to kernel " + name + " the memory object at index: " + std::to_string(index));
  if (clSetKernelArg(kernel_, index, sizeof image, &image) != CL_SUCCESS)
    throw std::runtime_error("Unable to pass to kernel " + name + " the texture buffer at index: " + std::to_string(index));
}

// ---- Function --------------------------------------------------------------

Function::Function(std::shared_ptr<Command> command, const std::string& kernel_name, const std::string& library_name)
    : Function(command, kernel_name, library_name, acquire_kernel(*command, kernel_name, library_name)) {}

Function::Function(std::shared_ptr<Command> command, const std::string& kernel_name, const std::string& library_name,
                   const CachedKernel& cached)
    : command_(std::move(command)),
      kernel_name_(kernel_name),
      library_name_(library_name),
      kernel_(cached.kernel),
      work_group_size_(cached.work_group_size),
      launch_mutex_(cached.launch_mutex),
      encoder_(cached.kernel, this) {}

Function::CachedKernel Function::acquire_kernel(const Command& command, const std::string& kernel_name,
                                                const std::string& library_name) {
  Caches& all = caches();
  std::lock_guard lock(all.mutex);
  QueueCache& cache = queue_cache(all, command.get_cl_command_queue());

  if (auto found = cache.kernels.find(kernel_name); found != cache.kernels.end()) return found->second;

  // The built-in library is keyed by its text, a named one by its name.
  static const std::uint64_t built_in_key = [] {
    std::string text;
    return get_default_library_source(text);
  }();
  const std::uint64_t key = library_name.empty() ? built_in_key : fnv1a64(library_name);

  cl_program program = nullptr;
  if (auto found = cache.programs.find(key); found != cache.programs.end()) {
    program = found->second;
  } else {
    std::string source;
    if (library_name.empty()) {
      get_default_library_source(source);
    } else {
      source = get_embedded_source(library_name);
    }
    if (source.empty()) throw std::runtime_error("Could not find embedded opencl source code for '" + kernel_name + "'");
    program = make_program(command, source, library_name, kernel_name);
    cache.programs.emplace(key, program);
  }

  cl_int status = CL_SUCCESS;
  cl_kernel kernel = clCreateKernel(program, kernel_name.c_str(), &status);
  if (status != CL_SUCCESS || kernel == nullptr) throw std::runtime_error("Unable to create kernel for: " + kernel_name);

  // Launch geometry divides by the block extents, so the limit must be known.
  std::size_t work_group_size = 0;
  status = clGetKernelWorkGroupInfo(kernel, command.get_device(), CL_KERNEL_WORK_GROUP_SIZE, sizeof work_group_size,
                                    &work_group_size, nullptr);
  if (status != CL_SUCCESS || work_group_size == 0) {
    clReleaseKernel(kernel);
    throw std::runtime_error("Unable to get work-group size of kernel: " + kernel_name + " error code: " +
                             status_text(status));
  }

  const CachedKernel cached{kernel, work_group_size, std::make_shared<std::mutex>()};
  cache.kernels.emplace(kernel_name, cached);
  return cached;
}

CommandEncoder::ComputeSize Function::get_compute_size(std::size_t width, std::size_t height,
                                                       std::size_t depth) const {
  return encoder_.get_compute_size(width, height, depth);
}

void Function::execute(const Binder& binder) {
  cl_event event = nullptr;
  {
    std::lock_guard lock(*launch_mutex_);
    const velmarin::CommandEncoder::Size size = binder(encoder_);
    event = enqueue_locked(encoder_.get_compute_size(size));
  }
  wait_for(event);
}

void Function::launch(const CommandEncoder::ComputeSize& compute_size) {
  cl_event event = nullptr;
  {
    std::lock_guard lock(*launch_mutex_);
    event = enqueue_locked(compute_size);
  }
  wait_for(event);
}

cl_event Function::enqueue_locked(const CommandEncoder::ComputeSize& compute_size) {
  const auto& grid = compute_size.grid;
  const auto& block = compute_size.block;
  cl_uint dimension = 3;
  if (grid.depth == 1 && block.depth == 1) dimension = (grid.height == 1 && block.height == 1) ? 1 : 2;
  const std::size_t global[3] = {grid.width, grid.height, grid.depth};
  const std::size_t local[3] = {block.width, block.height, block.depth};

  const bool wait = command_->get_wait_completed();
  cl_event event = nullptr;
  const cl_int status = clEnqueueNDRangeKernel(command_->get_cl_command_queue(), kernel_, dimension, nullptr, global,
                                               local, 0, nullptr, wait ? &event : nullptr);
  if (status != CL_SUCCESS)
    throw std::runtime_error("Unable to enqueue kernel: " + kernel_name_ + " error code: " + status_text(status));
  return event;
}

void Function::wait_for(cl_event event) const {
  if (event == nullptr) return;
  const cl_int status = clWaitForEvents(1, &event);
  clReleaseEvent(event);
  if (status != CL_SUCCESS)
    throw std::runtime_error("Unable to waiting execution of kernel: " + kernel_name_ + " error code: " +
                             status_text(status));
}

}  // namespace velmarin::opencl
