#include "stand_in_driver.h"

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace velmarin::testing {

namespace {

// The one installed driver, set by the constructor and cleared by the destructor. The table's
// lambdas capture nothing, so this pointer is how they find their state.
StandInDriver* g_current = nullptr;

// Gives each handle a fresh unique_handle value, so maps keyed by handle never collide, not even
// across drivers.
template <typename Handle>
Handle new_handle() {
  return reinterpret_cast<Handle>(unique_handle());
}

// Throws std::logic_error when no driver is installed, so every table entry needs a live
// StandInDriver.
StandInDriver& driver() { return StandInDriver::current(); }

// failure() returns 0 for an entry not listed, and 0 is CUDA_SUCCESS / cudaSuccess. So `if (status
// = ...)` returns early only for listed entries, with the listed value cast to the API's status
// type.
CUresult driver_failure(const char* entry) { return static_cast<CUresult>(driver().failure(entry)); }
cudaError_t runtime_failure(const char* entry) { return static_cast<cudaError_t>(driver().failure(entry)); }

// The calling thread's current context, or null when nothing is pushed. A context made by
// add_stream is never pushed, so it is never current.
CUcontext current_context() {
  const auto& stack = driver().context_stack();
  return stack.empty() ? nullptr : stack.back();
}

// Copies `rows` rows of `row_bytes` between a pitched linear buffer and an
// array, slice after slice; false when the rows do not fit the array.
bool copy_rows(StandInArray& array, std::byte* linear, std::size_t pitch, std::size_t row_bytes, std::size_t rows,
               std::size_t slices, bool into_array) {
  // The limits are checked against rows() and slices(), which count a zero height or depth as 1. A
  // 1-D array therefore accepts a copy of one row.
  if (row_bytes > array.row_bytes() || rows > array.rows() || slices > array.slices()) return false;
  for (std::size_t z = 0; z < slices; ++z) {
    for (std::size_t y = 0; y < rows; ++y) {
      // The array is stored densely: slice z, row y starts at (z * rows + y) * row_bytes. For
      // example, with 64-byte rows and 4 rows, z=1 and y=2 start at byte 384.
      std::byte* stored = array.bytes.data() + (z * array.rows() + y) * array.row_bytes();
      // The linear side steps by its own pitch and by the requested `rows`, not the array's row
      // count, so a pitch wider than row_bytes skips the padding.
      std::byte* line = linear + (z * rows + y) * pitch;
      if (into_array) {
        std::memcpy(stored, line, row_bytes);
      } else {
        std::memcpy(line, stored, row_bytes);
      }
    }
  }
  return true;
}

// Only the statuses listed here get a name. Any other status gives null, which cu_get_error_name
// turns into CUDA_ERROR_INVALID_VALUE.
const char* driver_error_name(CUresult status) {
  switch (status) {
    case CUDA_ERROR_INVALID_VALUE: return "CUDA_ERROR_INVALID_VALUE";
    case CUDA_ERROR_OUT_OF_MEMORY: return "CUDA_ERROR_OUT_OF_MEMORY";
    case CUDA_ERROR_NO_DEVICE: return "CUDA_ERROR_NO_DEVICE";
    case CUDA_ERROR_INVALID_CONTEXT: return "CUDA_ERROR_INVALID_CONTEXT";
    case CUDA_ERROR_INVALID_HANDLE: return "CUDA_ERROR_INVALID_HANDLE";
    case CUDA_ERROR_INVALID_IMAGE: return "CUDA_ERROR_INVALID_IMAGE";
    case CUDA_ERROR_FILE_NOT_FOUND: return "CUDA_ERROR_FILE_NOT_FOUND";
    case CUDA_ERROR_NOT_FOUND: return "CUDA_ERROR_NOT_FOUND";
    case CUDA_ERROR_LAUNCH_FAILED: return "CUDA_ERROR_LAUNCH_FAILED";
    default: return nullptr;
  }
}

// Some entries skip the failure check: get_device_count, mem_get_info, the destroy and unload
// entries, cu_module_load_data and the context queries. These cannot be made to fail through
// `failures`.
cuda::Api make_table() {
  cuda::Api t{};
  // ---- runtime ----
  t.get_device_count = [](int* count) {
    // This flag stands apart from `failures`. When it is set the call fails without writing
    // *count.
    if (driver().device_count_fails) return cudaErrorInsufficientDriver;
    *count = static_cast<int>(driver().devices.size());
    return cudaSuccess;
  };
  t.get_device_properties = [](cudaDeviceProp* properties, int ordinal) {
    auto& devices = driver().devices;
    // Ordinals outside [0, devices.size()) are refused before indexing.
    if (ordinal < 0 || ordinal >= static_cast<int>(devices.size())) return cudaErrorInvalidDevice;
    const StandInDevice& device = devices[static_cast<std::size_t>(ordinal)];
    *properties = cudaDeviceProp{};
    // The struct was zeroed just before, so copying at most size-1 bytes leaves a terminator even
    // when a device name is too long.
    std::strncpy(properties->name, device.name.c_str(), sizeof(properties->name) - 1);
    properties->multiProcessorCount = device.multiprocessors;
    properties->maxBlocksPerMultiProcessor = device.max_blocks_per_multiprocessor;
    properties->major = device.major;
    properties->maxThreadsPerBlock = device.max_threads_per_block;
    properties->maxThreadsDim[0] = 1024;
    properties->maxThreadsDim[1] = 1024;
    properties->maxThreadsDim[2] = 64;
    properties->maxTexture1D = 131072;
    properties->maxTexture2D[0] = 131072;
    properties->maxTexture2D[1] = 65536;
    properties->maxTexture3D[0] = 16384;
    properties->maxTexture3D[1] = 16384;
    properties->maxTexture3D[2] = 16384;
    properties->totalGlobalMem = device.total_memory;
    return cudaSuccess;
  };
  t.get_error_name = &cudaGetErrorName;
  t.mem_get_info = [](std::size_t* free, std::size_t* total) {
    // Maps the current context to its device ordinal. `devices.at` throws if that ordinal was
    // never listed in `devices`.
    const auto found = driver().context_devices.find(current_context());
    if (found == driver().context_devices.end()) return cudaErrorDeviceUninitialized;
    const StandInDevice& device = driver().devices.at(static_cast<std::size_t>(found->second));
    *free = device.free_memory;
    *total = device.total_memory;
    return cudaSuccess;
  };
  t.stream_create = [](cudaStream_t* stream) {
    if (cudaError_t status = runtime_failure("stream_create")) return status;
    // A stream needs a current context, because it is bound to that context in stream_contexts.
    if (current_context() == nullptr) return cudaErrorDeviceUninitialized;
    *stream = new_handle<cudaStream_t>();
    // Records the stream's context so that cu_stream_get_ctx can answer for this stream later.
    driver().stream_contexts[*stream] = current_context();
    ++driver().streams_created;
    return cudaSuccess;
  };
  t.stream_synchronize = [](cudaStream_t stream) {
    // The stream is recorded before the failure check, so a failing synchronize still appears in
    // stream_synchronizations.
    driver().stream_synchronizations.push_back(stream);
    return runtime_failure("stream_synchronize");
  };
  t.event_create = [](cudaEvent_t* event) {
    if (cudaError_t status = runtime_failure("event_create")) return status;
    *event = new_handle<cudaEvent_t>();
    ++driver().events_created;
    return cudaSuccess;
  };
  t.event_record = [](cudaEvent_t, cudaStream_t stream) {
    // As with synchronize, the stream is recorded even when the call is made to fail.
    driver().event_record_streams.push_back(stream);
    return runtime_failure("event_record");
  };
  t.event_synchronize = [](cudaEvent_t) {
    ++driver().event_synchronizations;
    return runtime_failure("event_synchronize");
  };
  t.event_destroy = [](cudaEvent_t) {
    // Only counts; event handles are not tracked, so destroying an unknown event still succeeds.
    ++driver().events_destroyed;
    return cudaSuccess;
  };
  t.malloc_array = [](cudaArray_t* handle, const cudaChannelFormatDesc* format, std::size_t width, std::size_t height,
                      unsigned int) {
    if (cudaError_t status = runtime_failure("malloc_array")) return status;
    auto array = std::make_unique<StandInArray>();
    array->format = *format;
    array->width = width;
    array->height = height;
    // A 1-D array (height 0) gets one row. For example, 2 elements of four 32-bit channels give 2
    // * 16 = 32 bytes.
    array->bytes.resize(array->row_bytes() * array->rows());
    *handle = new_handle<cudaArray_t>();
    driver().arrays[*handle] = std::move(array);
    return cudaSuccess;
  };
  t.malloc_3d_array = [](cudaArray_t* handle, const cudaChannelFormatDesc* format, cudaExtent extent, unsigned int) {
    if (cudaError_t status = runtime_failure("malloc_3d_array")) return status;
    auto array = std::make_unique<StandInArray>();
    array->format = *format;
    array->width = extent.width;
    array->height = extent.height;
    array->depth = extent.depth;
    // The total size is row_bytes * rows * slices. For example, 2x2x3 rgba32float is 32 * 2 * 3 =
    // 192 bytes.
    array->bytes.resize(array->row_bytes() * array->rows() * array->slices());
    *handle = new_handle<cudaArray_t>();
    driver().arrays[*handle] = std::move(array);
    return cudaSuccess;
  };
  t.free_array = [](cudaArray_t handle) {
    ++driver().arrays_freed;
    // The free is counted before the lookup. Freeing an unknown or already-freed handle still
    // bumps arrays_freed but returns cudaErrorInvalidValue.
    return driver().arrays.erase(handle) == 1 ? cudaSuccess : cudaErrorInvalidValue;
  };
  t.create_texture_object = [](cudaTextureObject_t* texture, const cudaResourceDesc* resource,
                               const cudaTextureDesc* settings, const cudaResourceViewDesc*) {
    if (cudaError_t status = runtime_failure("create_texture_object")) return status;
    *texture = unique_handle();
    // The resource is read as an array resource and the view descriptor is ignored. Tests find the
    // object through its array handle and settings.
    driver().texture_objects[*texture] = {resource->res.array.array, *settings};
    return cudaSuccess;
  };
  t.create_surface_object = [](cudaSurfaceObject_t* surface, const cudaResourceDesc* resource) {
    if (cudaError_t status = runtime_failure("create_surface_object")) return status;
    *surface = unique_handle();
    driver().surface_objects[*surface] = resource->res.array.array;
    return cudaSuccess;
  };
  t.memcpy_2d_to_array_async = [](cudaArray_t dst, std::size_t w_offset, std::size_t h_offset, const void* src,
                                  std::size_t spitch, std::size_t width, std::size_t height, cudaMemcpyKind,
                                  cudaStream_t) {
    if (cudaError_t status = runtime_failure("memcpy_2d_to_array_async")) return status;
    StandInArray* array = driver().array(dst);
    // Only copies that start at offset (0, 0) are accepted; any other offset is refused.
    if (array == nullptr || w_offset != 0 || h_offset != 0) return cudaErrorInvalidValue;
    // copy_rows takes a mutable pointer, but with into_array set it only reads from `linear`.
    auto* linear = const_cast<std::byte*>(static_cast<const std::byte*>(src));
    return copy_rows(*array, linear, spitch, width, height, 1, true) ? cudaSuccess : cudaErrorInvalidValue;
  };
  t.memcpy_2d_from_array_async = [](void* dst, std::size_t dpitch, cudaArray_const_t src, std::size_t w_offset,
                                    std::size_t h_offset, std::size_t width, std::size_t height, cudaMemcpyKind,
                                    cudaStream_t) {
    if (cudaError_t status = runtime_failure("memcpy_2d_from_array_async")) return status;
    StandInArray* array = driver().array(src);
    if (array == nullptr || w_offset != 0 || h_offset != 0) return cudaErrorInvalidValue;
    return copy_rows(*array, static_cast<std::byte*>(dst), dpitch, width, height, 1, false) ? cudaSuccess
                                                                                           : cudaErrorInvalidValue;
  };
  t.memcpy_3d_async = [](const cudaMemcpy3DParms* p, cudaStream_t) {
    if (cudaError_t status = runtime_failure("memcpy_3d_async")) return status;
    // The direction follows dstArray: when it is set, srcPtr is the linear side and the copy goes
    // into the array; otherwise the copy comes out of srcArray into dstPtr.
    const bool into_array = p->dstArray != nullptr;
    StandInArray* array = driver().array(into_array ? p->dstArray : p->srcArray);
    const cudaPitchedPtr& linear = into_array ? p->srcPtr : p->dstPtr;
    if (array == nullptr || linear.ptr == nullptr) return cudaErrorInvalidValue;
    // The extent width counts elements for array copies, so it is scaled to bytes. For example,
    // width 2 of rgba32float is 32 bytes.
    const std::size_t row_bytes = p->extent.width * array->element_size();
    return copy_rows(*array, static_cast<std::byte*>(linear.ptr), linear.pitch, row_bytes, p->extent.height,
                     p->extent.depth, into_array)
               ? cudaSuccess
               : cudaErrorInvalidValue;
  };
  t.malloc_device = [](void** pointer, std::size_t size) {
    if (cudaError_t status = runtime_failure("malloc_device")) return status;
    // A host vector stands in for the allocation. Moving it into the map keeps its buffer, so the
    // returned pointer stays valid until free_device erases it.
    std::vector<std::byte> bytes(size);
    *pointer = bytes.data();
    driver().memory.emplace(bytes.data(), std::move(bytes));
    return cudaSuccess;
  };
  t.free_device = [](void* pointer) {
    // The pointer is recorded as freed even when it is unknown; an unknown pointer then returns
    // cudaErrorInvalidValue.
    driver().freed_memory.insert(pointer);
    return driver().memory.erase(static_cast<std::byte*>(pointer)) == 1 ? cudaSuccess : cudaErrorInvalidValue;
  };
  t.memcpy_async = [](void* dst, const void* src, std::size_t count, cudaMemcpyKind, cudaStream_t) {
    if (cudaError_t status = runtime_failure("memcpy_async")) return status;
    // Device memory is host memory here, so the copy kind does not matter and a plain memcpy
    // serves every direction.
    std::memcpy(dst, src, count);
    return cudaSuccess;
  };

  // ---- driver ----
  t.cu_get_error_name = [](CUresult status, const char** name) {
    *name = driver_error_name(status);
    return *name ? CUDA_SUCCESS : CUDA_ERROR_INVALID_VALUE;
  };
  t.cu_ctx_create = [](CUcontext* context, unsigned int, CUdevice device) {
    if (CUresult status = driver_failure("cu_ctx_create")) return status;
    *context = new_handle<CUcontext>();
    // Binds the context to a device ordinal, which mem_get_info and cu_ctx_get_device read back.
    driver().context_devices[*context] = static_cast<int>(device);
    ++driver().contexts_created;
    // As the driver does, the new context becomes current on the calling thread.
    driver().context_stack().push_back(*context);
    return CUDA_SUCCESS;
  };
  t.cu_ctx_destroy = [](CUcontext context) {
    ++driver().contexts_destroyed;
    // A context current on the calling thread is popped with it.
    auto& stack = driver().context_stack();
    // Pops only when the context is on top; otherwise the stack is left alone and the call still
    // succeeds.
    if (!stack.empty() && stack.back() == context) stack.pop_back();
    return CUDA_SUCCESS;
  };
  t.cu_ctx_push_current = [](CUcontext context) {
    if (CUresult status = driver_failure("cu_ctx_push_current")) return status;
    // The pushed context is not checked against context_devices, so any handle can be made
    // current.
    driver().context_stack().push_back(context);
    return CUDA_SUCCESS;
  };
  t.cu_ctx_pop_current = [](CUcontext* context) {
    auto& stack = driver().context_stack();
    // Popping an empty stack is refused and *context is left unwritten.
    if (stack.empty()) return CUDA_ERROR_INVALID_CONTEXT;
    *context = stack.back();
    stack.pop_back();
    return CUDA_SUCCESS;
  };
  t.cu_ctx_get_device = [](CUdevice* device) {
    const auto found = driver().context_devices.find(current_context());
    if (found == driver().context_devices.end()) return CUDA_ERROR_INVALID_CONTEXT;
    *device = found->second;
    return CUDA_SUCCESS;
  };
  t.cu_stream_get_ctx = [](CUstream stream, CUcontext* context) {
    // The query is counted even when the stream is unknown.
    ++driver().stream_context_queries;
    const auto found = driver().stream_contexts.find(stream);
    if (found == driver().stream_contexts.end()) return CUDA_ERROR_INVALID_HANDLE;
    *context = found->second;
    return CUDA_SUCCESS;
  };
  t.cu_stream_destroy = [](CUstream) {
    // Only counts; the stream keeps its entry in stream_contexts.
    ++driver().streams_destroyed;
    return CUDA_SUCCESS;
  };
  t.cu_module_load = [](CUmodule* module, const char* path) {
    // The path is recorded before the failure check, so a failing load still appears in
    // module_load_paths.
    driver().module_load_paths.push_back(path);
    if (CUresult status = driver_failure("cu_module_load")) return status;
    *module = new_handle<CUmodule>();
    return CUDA_SUCCESS;
  };
  t.cu_module_load_data = [](CUmodule* module, const void*) {
    // Images loaded from memory show up as the marker "<data>". This entry never fails.
    driver().module_load_paths.push_back("<data>");
    *module = new_handle<CUmodule>();
    return CUDA_SUCCESS;
  };
  t.cu_module_unload = [](CUmodule) {
    ++driver().modules_unloaded;
    return CUDA_SUCCESS;
  };
  t.cu_module_get_function = [](CUfunction* function, CUmodule, const char* name) {
    ++driver().function_lookups;
    // An absent kernel fails before any handle is made, so function_names gains no entry.
    if (driver().absent_kernels.contains(name)) return CUDA_ERROR_NOT_FOUND;
    *function = new_handle<CUfunction>();
    // Later attribute and launch calls resolve the function back to its name through this map;
    // `.at` throws there for a handle never returned here.
    driver().function_names[*function] = name;
    return CUDA_SUCCESS;
  };
  t.cu_func_get_attribute = [](int* value, CUfunction_attribute attribute, CUfunction function) {
    // Only the per-block thread limit is played. Its value is function_max_threads for the name,
    // else 1024.
    if (attribute != CU_FUNC_ATTRIBUTE_MAX_THREADS_PER_BLOCK) return CUDA_ERROR_INVALID_VALUE;
    const std::string& name = driver().function_names.at(function);
    const auto found = driver().function_max_threads.find(name);
    *value = found == driver().function_max_threads.end() ? 1024 : found->second;
    return CUDA_SUCCESS;
  };
  t.cu_launch_kernel = [](CUfunction function, unsigned int gx, unsigned int gy, unsigned int gz, unsigned int bx,
                          unsigned int by, unsigned int bz, unsigned int, CUstream stream, void** parameters,
                          void**) {
    if (CUresult status = driver_failure("cu_launch_kernel")) return status;
    StandInLaunch launch;
    launch.kernel_name = driver().function_names.at(function);
    launch.grid = {gx, gy, gz};
    launch.block = {bx, by, bz};
    launch.stream = stream;
    // Arguments are captured only for kernels with a signature; a launch of any other kernel is
    // recorded with no arguments.
    if (const auto found = driver().signatures.find(launch.kernel_name); found != driver().signatures.end()) {
      for (std::size_t i = 0; i < found->second.size(); ++i) {
        // A real driver reads every parameter: a null entry would crash it.
        if (parameters == nullptr || parameters[i] == nullptr) return CUDA_ERROR_INVALID_VALUE;
        const auto* first = static_cast<const std::byte*>(parameters[i]);
        // Copies as many bytes as the signature gives for parameter i. For example, signature {8,
        // 4} records an 8-byte and a 4-byte argument. A null parameter returns earlier, and
        // nothing is recorded.
        launch.arguments.emplace_back(first, first + found->second[i]);
      }
    }
    driver().launches.push_back(std::move(launch));
    return CUDA_SUCCESS;
  };
  t.cu_mem_get_address_range = [](CUdeviceptr* base, std::size_t* size, CUdeviceptr pointer) {
    const auto* address = reinterpret_cast<const std::byte*>(pointer);
    // A linear scan lets an interior pointer resolve to its allocation. For example, base B of 64
    // bytes answers B+10 with (B, 64).
    for (const auto& [start, bytes] : driver().memory) {
      if (address >= start && address < start + bytes.size()) {
        *base = reinterpret_cast<CUdeviceptr>(start);
        *size = bytes.size();
        return CUDA_SUCCESS;
      }
    }
    return CUDA_ERROR_NOT_FOUND;
  };
  t.cu_tex_object_destroy = [](CUtexObject texture) {
    ++driver().texture_objects_destroyed;
    // Erasing an unknown handle does nothing, but the destroy is still counted.
    driver().texture_objects.erase(texture);
    return CUDA_SUCCESS;
  };
  t.cu_surf_object_destroy = [](CUsurfObject surface) {
    ++driver().surface_objects_destroyed;
    // Same rule as for textures: counted always, erased if present.
    driver().surface_objects.erase(surface);
    return CUDA_SUCCESS;
  };
  return t;
}

}  // namespace

std::uintptr_t unique_handle() {
  // Aligned, never zero, never reused within the process.
  static std::atomic<std::uintptr_t> next{0x10000};
  // fetch_add returns the old value: the first call gives 0x10000, the next 0x10040. Being atomic,
  // concurrent callers never get the same value.
  return next.fetch_add(0x40);
}

// Fills only size, type and pixel format. Every other TextureDesc field keeps its default, and
// tests set fields such as channels afterwards.
velmarin::TextureDesc texture_desc(velmarin::TextureDesc::Type type, std::size_t width, std::size_t height,
                                   std::size_t depth, velmarin::TextureDesc::PixelFormat format) {
  velmarin::TextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.depth = depth;
  desc.type = type;
  desc.pixel_format = format;
  return desc;
}

std::size_t StandInArray::element_size() const {
  // The channel bit widths are summed, then converted to bytes. For example, four 32-bit channels
  // give 128 / 8 = 16 and four 8-bit channels give 4.
  return static_cast<std::size_t>(format.x + format.y + format.z + format.w) / 8;
}

// table_ is built in the member initialiser list before the check. If another driver is installed
// the constructor throws, and the table is never installed.
StandInDriver::StandInDriver(std::vector<StandInDevice> devices) : devices(std::move(devices)), table_(make_table()) {
  if (g_current != nullptr) throw std::logic_error("one stand-in driver at a time");
  g_current = this;
  // set_api_for_testing hands back the table it replaces, which the destructor restores.
  previous_ = cuda::set_api_for_testing(&table_);
}

StandInDriver::~StandInDriver() {
  // The thread-local context stack is not cleared here, so contexts left pushed outlive the
  // driver.
  cuda::set_api_for_testing(previous_);
  g_current = nullptr;
}

StandInDriver& StandInDriver::current() {
  if (g_current == nullptr) throw std::logic_error("no stand-in driver installed");
  return *g_current;
}

std::vector<CUcontext>& StandInDriver::context_stack() {
  // A function-local thread_local is shared by every StandInDriver on the thread, and it outlives
  // each one.
  thread_local std::vector<CUcontext> stack;
  return stack;
}

// The context is bound to the device but never pushed, and neither the context nor the stream is
// counted.
CUstream StandInDriver::add_stream(int device) {
  const auto context = new_handle<CUcontext>();
  context_devices[context] = device;
  const auto stream = new_handle<CUstream>();
  stream_contexts[stream] = context;
  return stream;
}

int StandInDriver::failure(const char* entry) const {
  const auto found = failures.find(entry);
  // 0 for an entry not listed, which callers treat as success.
  return found == failures.end() ? 0 : found->second;
}

StandInArray* StandInDriver::array(cudaArray_const_t handle) {
  // Map keys are mutable handles, so the const handle is cast for the lookup only.
  const auto found = arrays.find(const_cast<cudaArray_t>(handle));
  return found == arrays.end() ? nullptr : found->second.get();
}

}  // namespace velmarin::testing
