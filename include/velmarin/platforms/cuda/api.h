#pragma once
// The CUDA calls of the back end, through one table of function pointers.
//
// The runtime is linked statically and loads the driver library itself; the
// driver entry points (cu*) are asked of the runtime once, at first use, and
// the back end never links the driver library. Without a driver the runtime
// calls return their own errors (no device, insufficient driver) and every
// driver entry is a stand-in that returns CUDA_ERROR_NO_DEVICE, so the back
// end reports "no device" and fails each direct use with a CUDA error text.
//
// The table is also the test seam: tests install a table of their own (a
// stand-in driver) with set_api_for_testing, so devices, streams, modules and
// launches can be played without a GPU. Shipped code never calls the setter.
//
// Error texts of failed calls:
//   "CUDA error at <source file>:<line> <status>(<error name>), kernel: <kernel>; : <call text>"
// Driver statuses are named by the driver (cuGetErrorName), runtime statuses
// by the runtime (cudaGetErrorName).

#include <cuda.h>
#include <cuda_runtime_api.h>

#include <source_location>
#include <string>
#include <string_view>

namespace velmarin::cuda {

struct Api {
  // ---- runtime --------------------------------------------------------------
  cudaError_t (*get_device_count)(int* count);
  cudaError_t (*get_device_properties)(cudaDeviceProp* properties, int device);
  const char* (*get_error_name)(cudaError_t status);
  cudaError_t (*mem_get_info)(std::size_t* free, std::size_t* total);
  cudaError_t (*stream_create)(cudaStream_t* stream);
  cudaError_t (*stream_synchronize)(cudaStream_t stream);
  cudaError_t (*event_create)(cudaEvent_t* event);
  cudaError_t (*event_record)(cudaEvent_t event, cudaStream_t stream);
  cudaError_t (*event_synchronize)(cudaEvent_t event);
  cudaError_t (*event_destroy)(cudaEvent_t event);
  cudaError_t (*malloc_array)(cudaArray_t* array, const cudaChannelFormatDesc* desc, std::size_t width,
                              std::size_t height, unsigned int flags);
  cudaError_t (*malloc_3d_array)(cudaArray_t* array, const cudaChannelFormatDesc* desc, cudaExtent extent,
                                 unsigned int flags);
  cudaError_t (*free_array)(cudaArray_t array);
  cudaError_t (*create_texture_object)(cudaTextureObject_t* texture, const cudaResourceDesc* resource,
                                       const cudaTextureDesc* texture_desc, const cudaResourceViewDesc* view);
  cudaError_t (*create_surface_object)(cudaSurfaceObject_t* surface, const cudaResourceDesc* resource);
  cudaError_t (*memcpy_2d_to_array_async)(cudaArray_t dst, std::size_t w_offset, std::size_t h_offset,
                                          const void* src, std::size_t spitch, std::size_t width,
                                          std::size_t height, cudaMemcpyKind kind, cudaStream_t stream);
  cudaError_t (*memcpy_2d_from_array_async)(void* dst, std::size_t dpitch, cudaArray_const_t src,
                                            std::size_t w_offset, std::size_t h_offset, std::size_t width,
                                            std::size_t height, cudaMemcpyKind kind, cudaStream_t stream);
  cudaError_t (*memcpy_3d_async)(const cudaMemcpy3DParms* params, cudaStream_t stream);
  cudaError_t (*malloc_device)(void** pointer, std::size_t size);
  cudaError_t (*free_device)(void* pointer);
  cudaError_t (*memcpy_async)(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind,
                              cudaStream_t stream);

  // ---- driver ---------------------------------------------------------------
  CUresult (*cu_get_error_name)(CUresult status, const char** name);
  CUresult (*cu_ctx_create)(CUcontext* context, unsigned int flags, CUdevice device);
  CUresult (*cu_ctx_destroy)(CUcontext context);
  CUresult (*cu_ctx_push_current)(CUcontext context);
  CUresult (*cu_ctx_pop_current)(CUcontext* context);
  CUresult (*cu_ctx_get_device)(CUdevice* device);
  CUresult (*cu_stream_get_ctx)(CUstream stream, CUcontext* context);
  CUresult (*cu_stream_destroy)(CUstream stream);
  CUresult (*cu_module_load)(CUmodule* module, const char* path);
  CUresult (*cu_module_load_data)(CUmodule* module, const void* image);
  CUresult (*cu_module_get_function)(CUfunction* function, CUmodule module, const char* name);
  CUresult (*cu_module_unload)(CUmodule module);
  CUresult (*cu_func_get_attribute)(int* value, CUfunction_attribute attribute, CUfunction function);
  CUresult (*cu_launch_kernel)(CUfunction function, unsigned int grid_x, unsigned int grid_y, unsigned int grid_z,
                               unsigned int block_x, unsigned int block_y, unsigned int block_z,
                               unsigned int shared_bytes, CUstream stream, void** parameters, void** extra);
  CUresult (*cu_mem_get_address_range)(CUdeviceptr* base, std::size_t* size, CUdeviceptr pointer);
  CUresult (*cu_tex_object_destroy)(CUtexObject texture);
  CUresult (*cu_surf_object_destroy)(CUsurfObject surface);
};

// The table in use: the installed test table, else the real one (resolved on
// first use; thread-safe).
const Api& api();

// Test seam: installs `table` process-wide (null restores the real table) and
// returns the table it replaces. The table must outlive its use.
const Api* set_api_for_testing(const Api* table);

// The real table, whatever is installed.
const Api& real_api();

// The error text of a failed call (format in the header comment).
std::string cuda_error_text(long status, std::string_view error_name, std::string_view kernel_name,
                            std::string_view call_text, const std::source_location& where);

// Status tests: throw std::runtime_error with cuda_error_text when the status
// is not success. `call_text` names the call as the source writes it.
void check(CUresult status, std::string_view call_text, std::string_view kernel_name = {},
           const std::source_location& where = std::source_location::current());
void check(cudaError_t status, std::string_view call_text, std::string_view kernel_name = {},
           const std::source_location& where = std::source_location::current());

}  // namespace velmarin::cuda
