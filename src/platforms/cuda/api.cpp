/*
 * Builds a process-wide table of CUDA entry points that the rest of the back end calls through
 * api(), and turns failed statuses into exceptions. Runtime functions are taken by address. Driver
 * functions are looked up through the runtime at a fixed ABI version, and any that cannot be found
 * become stubs returning CUDA_ERROR_NO_DEVICE, so callers get a status instead of calling a null
 * pointer. real_api() builds the table once, on first use. set_api_for_testing installs another
 * table atomically, and api() prefers it until it is reset to null. Both check overloads format
 * the status, its name, the kernel and the call text with the caller's source location.
 */
#include "velmarin/platforms/cuda/api.h"

#include <dlfcn.h>

#include <atomic>
#include <stdexcept>

namespace velmarin::cuda {

namespace {

// The driver entry points are asked for in the form they had in this CUDA
// version, whose signatures the table declares (newer drivers keep old forms).
constexpr unsigned int kDriverAbiVersion = 12000;

// Stand-ins for driver entries the runtime cannot give (no driver installed).
template <typename... Args>
CUresult no_driver(Args...) {
  // One stub per signature, which resolve picks from the entry's argument types, so driver entries
  // in the table are never null.
  return CUDA_ERROR_NO_DEVICE;
}

CUresult no_driver_error_name(CUresult status, const char** name) {
  // Stands in for cuGetErrorName. It only names the one status the other stubs return, so check
  // still finds a name when no driver is present.
  if (status != CUDA_ERROR_NO_DEVICE) return CUDA_ERROR_INVALID_VALUE;
  *name = "CUDA_ERROR_NO_DEVICE";
  return CUDA_SUCCESS;
}

template <typename R, typename... Args>
void resolve(const char* symbol, R (*&entry)(Args...), bool& found_any) {
  void* address = nullptr;
  // Starting at not-found means a query that fails before writing result also takes the stub
  // branch.
  cudaDriverEntryPointQueryResult result = cudaDriverEntryPointSymbolNotFound;
  const cudaError_t status =
      cudaGetDriverEntryPointByVersion(symbol, &address, kDriverAbiVersion, cudaEnableLegacyStream, &result);
  // All three tests must pass. Otherwise the entry becomes the stub and found_any is left
  // untouched, so found_any ends true only if at least one symbol resolved.
  if (status != cudaSuccess || result != cudaDriverEntryPointSuccess || address == nullptr) {
    entry = &no_driver<Args...>;
    return;
  }
  entry = reinterpret_cast<R (*)(Args...)>(address);
  found_any = true;
}

Api make_real_api() {
  Api table{};
  // Runtime entries link directly and need no lookup.
  table.get_device_count = &cudaGetDeviceCount;
  table.get_device_properties = &cudaGetDeviceProperties;
  table.get_error_name = &cudaGetErrorName;
  table.mem_get_info = &cudaMemGetInfo;
  table.stream_create = &cudaStreamCreate;
  table.stream_synchronize = &cudaStreamSynchronize;
  table.event_create = &cudaEventCreate;
  table.event_record = &cudaEventRecord;
  table.event_synchronize = &cudaEventSynchronize;
  table.event_destroy = &cudaEventDestroy;
  table.malloc_array = &cudaMallocArray;
  table.malloc_3d_array = &cudaMalloc3DArray;
  table.free_array = &cudaFreeArray;
  table.create_texture_object = &cudaCreateTextureObject;
  table.create_surface_object = &cudaCreateSurfaceObject;
  table.memcpy_2d_to_array_async = &cudaMemcpy2DToArrayAsync;
  table.memcpy_2d_from_array_async = &cudaMemcpy2DFromArrayAsync;
  table.memcpy_3d_async = &cudaMemcpy3DAsync;
  table.malloc_device = &cudaMalloc;
  table.free_device = &cudaFree;
  table.memcpy_async = &cudaMemcpyAsync;

  bool found_any = false;
  resolve("cuGetErrorName", table.cu_get_error_name, found_any);
  resolve("cuCtxCreate", table.cu_ctx_create, found_any);
  resolve("cuCtxDestroy", table.cu_ctx_destroy, found_any);
  resolve("cuCtxPushCurrent", table.cu_ctx_push_current, found_any);
  resolve("cuCtxPopCurrent", table.cu_ctx_pop_current, found_any);
  resolve("cuCtxGetDevice", table.cu_ctx_get_device, found_any);
  resolve("cuStreamGetCtx", table.cu_stream_get_ctx, found_any);
  resolve("cuStreamDestroy", table.cu_stream_destroy, found_any);
  resolve("cuModuleLoad", table.cu_module_load, found_any);
  resolve("cuModuleLoadData", table.cu_module_load_data, found_any);
  resolve("cuModuleGetFunction", table.cu_module_get_function, found_any);
  resolve("cuModuleUnload", table.cu_module_unload, found_any);
  resolve("cuFuncGetAttribute", table.cu_func_get_attribute, found_any);
  resolve("cuLaunchKernel", table.cu_launch_kernel, found_any);
  resolve("cuMemGetAddressRange", table.cu_mem_get_address_range, found_any);
  resolve("cuTexObjectDestroy", table.cu_tex_object_destroy, found_any);
  resolve("cuSurfObjectDestroy", table.cu_surf_object_destroy, found_any);
  // Comparing with the generic stub of this exact signature detects that cuGetErrorName was not
  // found, and swaps in the stub that can name CUDA_ERROR_NO_DEVICE.
  if (table.cu_get_error_name == &no_driver<CUresult, const char**>)
    table.cu_get_error_name = &no_driver_error_name;

  // The runtime loaded the driver library; one more reference keeps it mapped
  // for as long as the process lives, so the entries stay valid even while the
  // runtime tears itself down before our caches release their objects.
  if (found_any) (void)dlopen("libcuda.so.1", RTLD_NOW | RTLD_NOLOAD);
  return table;
}

// Null means no test table is installed, and api() falls back to real_api().
std::atomic<const Api*> installed{nullptr};

}  // namespace

const Api& real_api() {
  // A function-local static is built once, thread-safely, on the first call, so the driver lookups
  // and the dlopen happen at most once per process.
  static const Api table = make_real_api();
  return table;
}

const Api& api() {
  // The acquire load pairs with the exchange in set_api_for_testing, so a table installed by
  // another thread is seen fully built.
  if (const Api* table = installed.load(std::memory_order_acquire)) return *table;
  return real_api();
}

// Returns the table installed before, so a test can restore it; passing null returns to the real
// table. An installed table must outlive every call to api() made while it is installed.
const Api* set_api_for_testing(const Api* table) { return installed.exchange(table, std::memory_order_acq_rel); }

std::string cuda_error_text(long status, std::string_view error_name, std::string_view kernel_name,
                            std::string_view call_text, const std::source_location& where) {
  // Example: status 1 named "E" at k.cu:12, for kernel K and call C, gives "CUDA error at k.cu:12
  // 1(E), kernel: K; : C".
  std::string text = "CUDA error at ";
  text += where.file_name();
  text += ':';
  text += std::to_string(where.line());
  text += ' ';
  text += std::to_string(status);
  text += '(';
  text += error_name;
  text += "), kernel: ";
  text += kernel_name;
  text += "; : ";
  text += call_text;
  return text;
}

void check(CUresult status, std::string_view call_text, std::string_view kernel_name,
           const std::source_location& where) {
  if (status == CUDA_SUCCESS) return;
  const char* name = nullptr;
  // A failed name lookup or a null name falls back to "unknown error" rather than formatting a
  // null pointer.
  if (api().cu_get_error_name(status, &name) != CUDA_SUCCESS || name == nullptr) name = "unknown error";
  throw std::runtime_error(cuda_error_text(status, name, kernel_name, call_text, where));
}

void check(cudaError_t status, std::string_view call_text, std::string_view kernel_name,
           const std::source_location& where) {
  if (status == cudaSuccess) return;
  // The runtime's name is used when non-null, with the same "unknown error" fallback.
  const char* name = api().get_error_name(status);
  throw std::runtime_error(cuda_error_text(status, name ? name : "unknown error", kernel_name, call_text, where));
}

}  // namespace velmarin::cuda
