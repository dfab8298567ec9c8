/*
 * Runs named OpenCL kernels. A Function looks up its kernel in a process-wide cache keyed by
 * queue, library key and kernel name. On a miss, the program comes from a second process-wide
 * cache keyed by queue and library key, which builds it under one global mutex. Each cached kernel
 * keeps a share of its program and records the kernel's work-group limit. The CommandEncoder sets
 * kernel arguments; execute and launch hold the kernel's launch mutex while binding and enqueuing,
 * then wait for completion outside the lock when the command asks for it.
 */
#include "velmarin/platforms/opencl/function.h"

#include <stdexcept>
#include <tuple>

#include "velmarin/common/text.h"
#include "velmarin/gpu/keyed_cache.h"
#include "velmarin/gpu/memory.h"
#include "velmarin/gpu/texture.h"
#include "velmarin/platforms/opencl/program_cache.h"

namespace velmarin::opencl {

namespace {

// Programs are kept per command queue, so the same library used on two queues gets two cache
// entries.
struct ProgramKey {
  CommandQueue command_queue;
  std::uint64_t source_key;  // FNV-1a of the built-in text, or of a named library's name

  bool operator==(const ProgramKey&) const = default;
  auto fields() const { return std::tie(command_queue, source_key); }
};

// Released with the last kernel made from it and the cache's entry.
struct Program {
  // Takes over one reference to a built program, which the destructor releases.
  explicit Program(cl_program made) : program(made) {}
  ~Program() { clReleaseProgram(program); }
  // Copying is deleted so that no two objects release the same cl_program.
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  const cl_program program;
};

// The source enters the key too: a named library may define a kernel of the
// same name as the built-in one.
struct KernelKey {
  CommandQueue command_queue;
  std::uint64_t source_key;
  std::string kernel_name;

  bool operator==(const KernelKey&) const = default;
  auto fields() const { return std::tie(command_queue, source_key, kernel_name); }
};

using Programs = KeyedCache<ProgramKey, Program>;
using Kernels = KeyedCache<KernelKey, Function::CachedKernel>;

// Serialises builds, so that the second queue of a device loads the
// compiled-program file that the first one wrote instead of compiling again.
std::mutex& program_mutex() {
  // A function-local static is initialised once, and thread-safely, on the first call.
  static std::mutex mutex;
  return mutex;
}

// The error text is just the numeric status code.
std::string status_text(cl_int status) { return std::to_string(status); }

std::uint64_t built_in_key() {
  // Computed once per process: only the hash of the built-in text is kept, and the text itself is
  // dropped.
  static const std::uint64_t key = [] {
    std::string text;
    return get_default_library_source(text);
  }();
  return key;
}

// Returns the cached program for this queue and key, building it on a miss. kernel_name only
// appears in error messages.
std::shared_ptr<Program> acquire_program(const Command& command, std::uint64_t key, const std::string& library_name,
                                         const std::string& kernel_name) {
  const Made<Program> program = process_wide<Programs>().get(
      ProgramKey{command.get_cl_command_queue(), key}, [&]() -> Made<Program> {
        std::string source;
        // An empty library name selects the built-in library.
        if (library_name.empty()) {
          get_default_library_source(source);
        } else {
          source = get_embedded_source(library_name);
        }
        // An empty source throws before the build lock is taken.
        if (source.empty())
          throw std::runtime_error("Could not find embedded opencl source code for '" + kernel_name + "'");
        // Held across make_program, so builds on different queues, even of different libraries,
        // run one at a time.
        std::lock_guard lock(program_mutex());
        return std::make_shared<Program>(make_program(command, source, library_name, kernel_name));
      });
  return *program;  // a failed build threw
}

}  // namespace

Function::CachedKernel::~CachedKernel() { clReleaseKernel(kernel); }

// ---- CommandEncoder --------------------------------------------------------

CommandEncoder::CommandEncoder(cl_kernel kernel, const Function* function) : kernel_(kernel), function_(function) {}

std::size_t CommandEncoder::get_block_max_size() const { return function_->get_block_max_size(); }

// clSetKernelArg copies length bytes from bytes into argument slot index, so the caller's storage
// may change once this returns.
void CommandEncoder::set(const void* bytes, std::size_t length, std::uint32_t index) {
  const std::string& name = function_->get_kernel_name();
  if (kernel_ == nullptr) throw std::runtime_error("Unable to pass bytes to null kernel " + name);
  // A null pointer throws before it reaches OpenCL.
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
  // An empty holder and a holder with null memory both end in the same error as a failed set.
  cl_mem memory = buffer ? static_cast<cl_mem>(buffer->get_memory()) : nullptr;
  // The argument value is the cl_mem handle itself, so its size is sizeof memory.
  if (memory == nullptr || clSetKernelArg(kernel_, index, sizeof memory, &memory) != CL_SUCCESS)
    throw std::runtime_error("Unable to pass to kernel " + name + " the memory object at index: " + std::to_string(index));
}

void CommandEncoder::set(const std::shared_ptr<TextureHolder>& texture, std::uint32_t index) {
  const std::string& name = function_->get_kernel_name();
  if (kernel_ == nullptr) throw std::runtime_error("Unable to pass texture to null kernel " + name);
  // As with buffers, the image handle itself is the argument value.
  cl_mem image = texture ? static_cast<cl_mem>(texture->get_memory()) : nullptr;
  if (image == nullptr)
    throw std::runtime_error("Unable to pass to kernel " + name + " the memory object at index: " + std::to_string(index));
  if (clSetKernelArg(kernel_, index, sizeof image, &image) != CL_SUCCESS)
    throw std::runtime_error("Unable to pass to kernel " + name + " the texture buffer at index: " + std::to_string(index));
}

// ---- Function --------------------------------------------------------------

Function::Function(std::shared_ptr<Command> command, const std::string& kernel_name, const std::string& library_name)
    : command_(std::move(command)),
      kernel_name_(kernel_name),
      library_name_(library_name),
      cached_(acquire_kernel(*command_, kernel_name, library_name)),
      encoder_(cached_->kernel, this) {}

// On a miss, this gets or builds the program, creates the kernel and reads its work-group limit.
// The CachedKernel then holds a share of the program for as long as the cache entry or any
// Function keeps it.
std::shared_ptr<Function::CachedKernel> Function::acquire_kernel(const Command& command,
                                                                 const std::string& kernel_name,
                                                                 const std::string& library_name) {
  // The built-in library is keyed by its text, a named one by its name.
  const std::uint64_t key = library_name.empty() ? built_in_key() : fnv1a64(library_name);
  // Functions for the same kernel on the same queue share one cl_kernel. Kernel arguments are
  // state held on that cl_kernel, which is why launches take its launch_mutex.
  const Made<CachedKernel> cached = process_wide<Kernels>().get(
      KernelKey{command.get_cl_command_queue(), key, kernel_name}, [&]() -> Made<CachedKernel> {
        std::shared_ptr<Program> program = acquire_program(command, key, library_name, kernel_name);
        cl_int status = CL_SUCCESS;
        cl_kernel kernel = clCreateKernel(program->program, kernel_name.c_str(), &status);
        if (status != CL_SUCCESS || kernel == nullptr)
          throw std::runtime_error("Unable to create kernel for: " + kernel_name);

        // Launch geometry divides by the block extents, so the limit must be known.
        std::size_t work_group_size = 0;
        // The limit is queried for this kernel on the command's device, not as the device-wide
        // maximum.
        status = clGetKernelWorkGroupInfo(kernel, command.get_device(), CL_KERNEL_WORK_GROUP_SIZE,
                                          sizeof work_group_size, &work_group_size, nullptr);
        if (status != CL_SUCCESS || work_group_size == 0) {
          // Nothing owns the kernel yet, so it must be released here before throwing.
          clReleaseKernel(kernel);
          throw std::runtime_error("Unable to get work-group size of kernel: " + kernel_name + " error code: " +
                                   status_text(status));
        }
        return std::make_shared<CachedKernel>(kernel, work_group_size, std::move(program));
      });
  return *cached;  // a failed lookup threw
}

CommandEncoder::ComputeSize Function::get_compute_size(std::size_t width, std::size_t height,
                                                       std::size_t depth) const {
  return encoder_.get_compute_size(width, height, depth);
}

// The binder sets the arguments and returns the wanted size, which becomes a grid and block. The
// lock spans binding and enqueuing, so another Function sharing this cl_kernel cannot change its
// arguments in between.
void Function::execute(const Binder& binder) {
  cl_event event = nullptr;
  {
    std::lock_guard lock(cached_->launch_mutex);
    const velmarin::CommandEncoder::Size size = binder(encoder_);
    event = enqueue_locked(encoder_.get_compute_size(size));
  }
  // The wait happens after the lock is released, so other launches of the same kernel can enqueue
  // meanwhile.
  wait_for(event);
}

// Enqueues with whatever arguments the shared kernel currently holds.
void Function::launch(const CommandEncoder::ComputeSize& compute_size) {
  cl_event event = nullptr;
  {
    std::lock_guard lock(cached_->launch_mutex);
    event = enqueue_locked(compute_size);
  }
  wait_for(event);
}

cl_event Function::enqueue_locked(const CommandEncoder::ComputeSize& compute_size) {
  const auto& grid = compute_size.grid;
  const auto& block = compute_size.block;
  cl_uint dimension = 3;
  // Trailing extents of 1 in both grid and block are dropped. For example, grid 64×1×1 with block
  // 16×1×1 gives 1 dimension, grid 64×32×1 gives 2, and any depth above 1 gives 3.
  if (grid.depth == 1 && block.depth == 1) dimension = (grid.height == 1 && block.height == 1) ? 1 : 2;
  // The grid is passed as OpenCL's global work size, which counts work-items, not work-groups.
  const std::size_t global[3] = {grid.width, grid.height, grid.depth};
  const std::size_t local[3] = {block.width, block.height, block.depth};

  const bool wait = command_->get_wait_completed();
  cl_event event = nullptr;
  // An event is requested only when the command waits for completion; otherwise it stays null and
  // wait_for returns at once.
  const cl_int status = clEnqueueNDRangeKernel(command_->get_cl_command_queue(), cached_->kernel, dimension, nullptr, global,
                                               local, 0, nullptr, wait ? &event : nullptr);
  if (status != CL_SUCCESS)
    throw std::runtime_error("Unable to enqueue kernel: " + kernel_name_ + " error code: " + status_text(status));
  return event;
}

void Function::wait_for(cl_event event) const {
  if (event == nullptr) return;
  const cl_int status = clWaitForEvents(1, &event);
  // The event is released whether or not the wait succeeded, before any throw.
  clReleaseEvent(event);
  if (status != CL_SUCCESS)
    throw std::runtime_error("Unable to waiting execution of kernel: " + kernel_name_ + " error code: " +
                             status_text(status));
}

}  // namespace velmarin::opencl
