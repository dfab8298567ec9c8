/*
 * Builds CUDA arrays with surface and texture objects for 1-D, 2-D and 3-D images, and moves pixel
 * data into and out of them. storage_for picks a Storage record for each pixel format, and
 * texture_settings turns that record into sampler settings. texture::create allocates the array,
 * then the surface object, then the texture object, and writes the handles into each subclass's
 * kernel-facing record. cuda::TextureHolder builds one such texture under its stream's context and
 * may upload initial data. It later copies the contents to host or device memory, and if
 * construction fails it throws again, adding the device's memory figures.
 */
#include "velmarin/platforms/cuda/texture.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "velmarin/common/format.h"
#include "velmarin/platforms/cuda/api.h"

namespace {

// Array extents count elements; a pitched pointer's pitch counts bytes.
cudaExtent extent_of(std::size_t width, std::size_t height, std::size_t depth) { return cudaExtent{width, height, depth}; }

// Callers pass rows that are tightly packed, so pitch is the width times the pixel bytes, while
// width and height are the pointer's logical size.
cudaPitchedPtr pitched_pointer(void* pointer, std::size_t pitch, std::size_t width, std::size_t height) {
  return cudaPitchedPtr{pointer, pitch, width, height};
}

}  // namespace

namespace velmarin::nvcc {

namespace {

// Checked at compile time, so a field added to any record breaks the build instead of shifting
// what kernels read.
static_assert(sizeof(VLMR_Texture1d) == 40 && sizeof(VLMR_Texture2d) == 48 && sizeof(VLMR_Texture3d) == 56,
              "texture records must match their kernel declaration");

// Every format reads as float but 32-bit unsigned integers, which CUDA can only
// read as integers and so only point-filter.
constexpr Storage kHalf{TextureDesc::rgba16float, 16, cudaChannelFormatKindFloat, 8, cudaReadModeElementType,
                        cudaFilterModeLinear};
// kFloat also backs rgba16float on devices without half support, so such a texture stores 16-byte
// pixels and its record reports rgba32float.
constexpr Storage kFloat{TextureDesc::rgba32float, 32, cudaChannelFormatKindFloat, 16, cudaReadModeElementType,
                         cudaFilterModeLinear};
// 8-bit and 16-bit unsigned channels are read as normalized floats, so linear filtering stays
// allowed for them.
constexpr Storage kUchar{TextureDesc::rgba8uint, 8, cudaChannelFormatKindUnsigned, 4, cudaReadModeNormalizedFloat,
                         cudaFilterModeLinear};
constexpr Storage kUshort{TextureDesc::rgba16uint, 16, cudaChannelFormatKindUnsigned, 8, cudaReadModeNormalizedFloat,
                          cudaFilterModeLinear};
// An element-type read of unsigned data is an integer read, which is the one case texture_settings
// refuses with linear filtering.
constexpr Storage kUint{TextureDesc::rgba32uint, 32, cudaChannelFormatKindUnsigned, 16, cudaReadModeElementType,
                        cudaFilterModePoint};

// half_float and format follow the Storage that was chosen, not the pixel format that was asked
// for, so they reflect any fallback from half to float.
template <typename Record>
void fill_record(Record& record, const Storage& storage, bool normalized) {
  record.normalized = normalized;
  record.half_float = storage.format == TextureDesc::rgba16float;
  record.format = static_cast<unsigned char>(storage.format);
  record.element_size = storage.pixel_bytes;
}

}  // namespace

// Only rgba16float depends on half_float_supported. Without half support it returns kFloat: four
// 32-bit channels and 16 bytes per pixel.
const Storage& storage_for(TextureDesc::PixelFormat pixel_format, bool half_float_supported) {
  switch (pixel_format) {
    case TextureDesc::rgba16float: return half_float_supported ? kHalf : kFloat;
    case TextureDesc::rgba32float: return kFloat;
    case TextureDesc::rgba8uint: return kUchar;
    case TextureDesc::rgba16uint: return kUshort;
    case TextureDesc::rgba32uint: return kUint;
  }
  // Reached only for a value outside the listed enumerators, because each case returns.
  throw std::runtime_error("Unsupported texture pixel format: " + std::to_string(static_cast<int>(pixel_format)));
}

cudaTextureDesc texture_settings(const Storage& storage, TextureDesc::Type type, bool normalized) {
  // For example, kUint reads elements of unsigned channels, so reads_integers is true, and its
  // point filter lets it pass. kUchar reads normalized floats, so linear filtering is accepted.
  const bool reads_integers =
      storage.read_mode == cudaReadModeElementType && storage.channel_kind != cudaChannelFormatKindFloat;
  if (reads_integers && storage.filter_mode == cudaFilterModeLinear)
    throw std::runtime_error("Linear filtering is not supported for integer textures");
  cudaTextureDesc settings{};
  settings.addressMode[0] = cudaAddressModeMirror;
  settings.addressMode[1] = cudaAddressModeMirror;
  // The third address mode is set only for 3-D textures. Other types keep the zero-initialized
  // value from the descriptor.
  if (type == TextureDesc::i3d) settings.addressMode[2] = cudaAddressModeMirror;
  settings.filterMode = storage.filter_mode;
  settings.readMode = storage.read_mode;
  settings.normalizedCoords = normalized ? 1 : 0;
  return settings;
}

texture::~texture() = default;

// The allocate callback must set mem_, and both objects are then built on that same array, surface
// first. Handles go straight into the caller's record fields, so release can find whatever was
// made when a later step throws.
void texture::create(const std::function<void(const cudaChannelFormatDesc&)>& allocate,
                     unsigned long long& texture_handle, unsigned long long& surface_handle, bool normalized,
                     const char* texture_call_text) {
  // All four channels share one bit width, for example 16 bits each for kHalf.
  const int bits = storage_.channel_bits;
  const cudaChannelFormatDesc channelDesc = cudaCreateChannelDesc(bits, bits, bits, bits, storage_.channel_kind);
  try {
    allocate(channelDesc);
    cudaResourceDesc resDesc{};
    resDesc.resType = cudaResourceTypeArray;
    resDesc.res.array.array = mem_;
    cudaSurfaceObject_t surface = 0;
    cuda::check(cuda::api().create_surface_object(&surface, &resDesc), "cudaCreateSurfaceObject(&surface_, &resDesc)");
    surface_handle = surface;
    // This can still throw on an integer format with linear filtering after the surface exists.
    // The catch below then destroys that surface and frees the array.
    const cudaTextureDesc texDesc = texture_settings(storage_, get_type(), normalized);
    cudaTextureObject_t texture_object = 0;
    cuda::check(cuda::api().create_texture_object(&texture_object, &resDesc, &texDesc, nullptr), texture_call_text);
    texture_handle = texture_object;
  } catch (...) {
    // A constructor that throws gets no destructor: release what was made.
    release(texture_handle, surface_handle);
    throw;
  }
}

// Texture and surface objects are destroyed before the array they refer to. Each handle and mem_
// is zeroed afterwards, so a second call finds nothing to free.
void texture::release(unsigned long long& texture_handle, unsigned long long& surface_handle) noexcept {
  if (texture_handle != 0) (void)cuda::api().cu_tex_object_destroy(texture_handle);
  texture_handle = 0;
  if (surface_handle != 0) (void)cuda::api().cu_surf_object_destroy(surface_handle);
  surface_handle = 0;
  if (mem_ != nullptr) (void)cuda::api().free_array(mem_);
  mem_ = nullptr;
}

// A 1-D texture sets only width in its record. Height and depth stay as the record type leaves
// them.
texture1d::texture1d(std::size_t width, const Storage& storage, bool normalized) : texture(storage) {
  record_.width = width;
  fill_record(record_, storage, normalized);
  create(
      [&](const cudaChannelFormatDesc& channelDesc) {
        // Height 0 makes a one-dimensional array, which 1-D fetches and surfaces need.
        cuda::check(cuda::api().malloc_array(&mem_, &channelDesc, width, 0, cudaArraySurfaceLoadStore),
                    "cudaMallocArray(&mem_, &channelDesc, width_, 1, cudaArraySurfaceLoadStore)");
      },
      record_.texture, record_.surface, normalized, "cudaCreateTextureObject(&texture_, &resDesc, &texDesc, nullptr)");
}

// Each subclass releases through its own record, because the handles live there and not in the
// base class.
texture1d::~texture1d() { release(record_.texture, record_.surface); }

texture2d::texture2d(std::size_t width, std::size_t height, const Storage& storage, bool normalized)
    : texture(storage) {
  record_.width = width;
  record_.height = height;
  fill_record(record_, storage, normalized);
  create(
      [&](const cudaChannelFormatDesc& channelDesc) {
        try {
          cuda::check(cuda::api().malloc_array(&mem_, &channelDesc, width, height, cudaArraySurfaceLoadStore),
                      "cudaMallocArray(&mem_, &channelDesc, width_, height_, cudaArraySurfaceLoadStore)");
        } catch (const std::runtime_error& e) {
          // The error text gains the size and the half-float flag. For example, a 1920x1080 half
          // texture reads "texture: 1920x1080 type: 1 " followed by the CUDA message.
          throw std::runtime_error(format_plain("texture: %ix%i type: %i %s\n", static_cast<int>(width),
                                                static_cast<int>(height), record_.half_float ? 1 : 0, e.what()));
        }
      },
      record_.texture, record_.surface, normalized,
      "cudaCreateTextureObject(&texture_normalized_, &resDesc, &texDesc, nullptr)");
}

texture2d::~texture2d() { release(record_.texture, record_.surface); }

texture3d::texture3d(std::size_t width, std::size_t height, std::size_t depth, const Storage& storage, bool normalized)
    : texture(storage) {
  record_.width = width;
  record_.height = height;
  record_.depth = depth;
  fill_record(record_, storage, normalized);
  create(
      [&](const cudaChannelFormatDesc& channelDesc) {
        // The extent counts elements in every dimension, because the target is an array and not
        // pitched memory.
        cuda::check(cuda::api().malloc_3d_array(&mem_, &channelDesc, extent_of(width, height, depth),
                                                cudaArraySurfaceLoadStore),
                    "cudaMalloc3DArray(&mem_, &channelDesc, {width_,height_,depth_}, cudaArraySurfaceLoadStore)");
      },
      record_.texture, record_.surface, normalized, "cudaCreateTextureObject(&texture_, &resDesc, &texDesc, nullptr)");
}

texture3d::~texture3d() { release(record_.texture, record_.surface); }

}  // namespace velmarin::nvcc

namespace velmarin::cuda {

namespace {

// These strings are only labels that check puts into error messages; they are not evaluated.
constexpr const char* kUploadCall =
    "cudaMemcpy2DToArrayAsync(mem_->get_contents(), 0, 0, from_memory, mem_->get_width() * pitch, "
    "mem_->get_width() * dpitch, mem_->get_height(), is_device_buffer ? cudaMemcpyDeviceToDevice : "
    "cudaMemcpyHostToDevice, Context::get_cu_command_queue())";
constexpr const char* kReadBackCall =
    "cudaMemcpy2DFromArrayAsync (buffer, mem_->get_width() * hpitch, mem_->get_contents(), 0, 0, "
    "mem_->get_width() * dpitch, mem_->get_height(), cudaMemcpyDeviceToHost, Context::get_cu_command_queue())";
constexpr const char* kDeviceCopyCall =
    "cudaMemcpy2DFromArrayAsync(buffer, mem_->get_width() * hpitch, mem_->get_contents(), 0, 0, "
    "mem_->get_width() * dpitch, mem_->get_height(), cudaMemcpyDeviceToDevice, Context::get_cu_command_queue())";
constexpr const char* k3dCopyCall = "cudaMemcpy3DAsync(&copy_params, Context::get_cu_command_queue())";
constexpr const char* kSynchronizeCall = "cudaStreamSynchronize(Context::get_cu_command_queue())";

// Every type is built with normalized coordinates turned on.
std::unique_ptr<nvcc::texture> make_storage(const TextureDesc& desc, const nvcc::Storage& storage) {
  switch (desc.type) {
    case TextureDesc::i1d: return std::make_unique<nvcc::texture1d>(desc.width, storage, true);
    case TextureDesc::i2d: return std::make_unique<nvcc::texture2d>(desc.width, desc.height, storage, true);
    case TextureDesc::i3d:
      return std::make_unique<nvcc::texture3d>(desc.width, desc.height, desc.depth, storage, true);
  }
  throw std::runtime_error("Unsupported texture type: " + std::to_string(static_cast<int>(desc.type)));
}

}  // namespace

TextureHolder::TextureHolder(CUstream command_queue, const TextureDesc& desc, const void* from_memory,
                             bool is_device_buffer)
    : velmarin::TextureHolder(desc), Context(command_queue) {
  // The storage is chosen before the type check, so an unknown pixel format throws before anything
  // is allocated.
  const nvcc::Storage& storage = nvcc::storage_for(desc.pixel_format, is_half_float_supported());
  // This check comes before the try block, so an unknown type throws a plain runtime_error rather
  // than the memory_exception built below.
  if (desc.type != TextureDesc::i1d && desc.type != TextureDesc::i2d && desc.type != TextureDesc::i3d)
    throw std::runtime_error("Unsupported texture type: " + std::to_string(static_cast<int>(desc.type)));

  ContextScope scope(*this);
  try {
    mem_ = make_storage(desc, storage);
    mem_->set_label(desc.label);
    // With no initial data, the texture stays allocated but unfilled.
    if (from_memory == nullptr) return;

    const cudaMemcpyKind kind = is_device_buffer ? cudaMemcpyDeviceToDevice : cudaMemcpyHostToDevice;
    // Source rows are tightly packed. For example, width 1920 with kHalf's 8-byte pixels gives
    // 15360 bytes, used as both the source pitch and the row width.
    const std::size_t row = mem_->get_width() * storage.pixel_bytes;
    if (desc.type == TextureDesc::i3d) {
      cudaMemcpy3DParms copy_params{};
      copy_params.srcPtr = pitched_pointer(const_cast<void*>(from_memory), row, mem_->get_width(),
                                               mem_->get_height());
      copy_params.dstArray = mem_->get_contents();
      copy_params.extent = extent_of(mem_->get_width(), mem_->get_height(), mem_->get_depth());
      copy_params.kind = kind;
      check(api().memcpy_3d_async(&copy_params, get_cu_command_queue()), k3dCopyCall);
    } else {
      // The 1-D and 2-D types share this path and copy get_height() rows of row bytes each.
      check(api().memcpy_2d_to_array_async(mem_->get_contents(), 0, 0, from_memory, row, row, mem_->get_height(),
                                           kind, get_cu_command_queue()),
            kUploadCall);
    }
  } catch (const std::runtime_error& e) {
    // The partly built texture is freed first, so the free memory reported below does not count
    // it.
    mem_.reset();
    const cudaDeviceProp properties = get_device_properties();
    std::size_t free = 0;
    std::size_t total = 0;
    get_memory_info(free, total);
    // Byte counts are shifted right by 20 to give whole megabytes. For example, 8589934592 bytes
    // is reported as 8192 MB.
    throw texture::memory_exception(format_plain(
        "GPU runtime error: %s. \r\n%s has total dedicated memory %i MB and %i MB is free. \r\nPlease lower "
        "Project resolution, turn on Proxy Mode or upgrade your hardware",
        e.what(), properties.name, static_cast<int>(total >> 20), static_cast<int>(free >> 20)));
  }
}

TextureHolder::~TextureHolder() {
  // The array belongs to this stream's context: free it there.
  const bool pushed = api().cu_ctx_push_current(get_command_context()) == CUDA_SUCCESS;
  // Destroying the texture releases its array and objects while the holder's context is current.
  mem_.reset();
  if (pushed) {
    CUcontext popped = nullptr;
    (void)api().cu_ctx_pop_current(&popped);
  }
}

std::size_t TextureHolder::get_length() const {
  // Bytes are the requested channel count times a quarter of the stored pixel size. For example,
  // 1920x1080x1 with 4 channels on kHalf gives 1920*1080*4*2 = 16588800. Without storage it
  // assumes 4 bytes per channel.
  const std::size_t bytes_per_channel = mem_ ? mem_->get_storage().pixel_bytes / 4 : 4;
  return desc_.width * desc_.height * desc_.depth * desc_.channels * bytes_per_channel;
}

std::size_t TextureHolder::storage_length() const {
  // This is the size copy_out writes, and storage always holds four channels. With kFloat and
  // desc_.channels 1, for example, it is four times get_length.
  return mem_->get_width() * mem_->get_height() * mem_->get_depth() * mem_->get_storage().pixel_bytes;
}

// Rows are written tightly packed into target, and the same row value serves as the pitch and the
// copy width.
void TextureHolder::copy_out(void* target, cudaMemcpyKind kind, const char* call_text) const {
  const std::size_t row = mem_->get_width() * mem_->get_storage().pixel_bytes;
  if (mem_->get_type() == TextureDesc::i3d) {
    // Every slice, not only the first.
    cudaMemcpy3DParms copy_params{};
    copy_params.srcArray = const_cast<cudaArray_t>(mem_->get_contents());
    copy_params.dstPtr = pitched_pointer(target, row, mem_->get_width(), mem_->get_height());
    copy_params.extent = extent_of(mem_->get_width(), mem_->get_height(), mem_->get_depth());
    copy_params.kind = kind;
    check(api().memcpy_3d_async(&copy_params, get_cu_command_queue()), k3dCopyCall);
    return;
  }
  check(api().memcpy_2d_from_array_async(target, row, mem_->get_contents(), 0, 0, row, mem_->get_height(), kind,
                                         get_cu_command_queue()),
        call_text);
}

Error TextureHolder::get_bytes(void* buffer, std::size_t length) const {
  // The buffer must cover both the requested layout and the stored layout, because copy_out writes
  // the full stored size.
  if (buffer == nullptr || length < get_length() || length < storage_length())
    return Error(error_codes::memory_object, "Texture length greater then buffer length");
  try {
    ContextScope scope(*this);
    copy_out(buffer, cudaMemcpyDeviceToHost, kReadBackCall);
    // The caller reads the buffer as soon as this returns.
    check(api().stream_synchronize(get_cu_command_queue()), kSynchronizeCall);
  } catch (const std::runtime_error& e) {
    return Error(error_codes::exception, e.what());
  }
  return Error(error_codes::ok, "");
}

Error TextureHolder::get_bytes(std::vector<std::uint8_t>& buffer) const {
  // The larger of the two lengths is used, so the length checks in the pointer overload always
  // pass.
  buffer.resize(std::max(get_length(), storage_length()));
  return get_bytes(buffer.data(), buffer.size());
}

// No size is checked, so the device buffer has to hold storage_length() bytes. Nothing waits on
// the stream, so the copy is only queued.
Error TextureHolder::get_contents(void* device_buffer) const {
  if (device_buffer == nullptr) return Error(error_codes::memory_object, "Target buffer undefined");
  try {
    ContextScope scope(*this);
    copy_out(device_buffer, cudaMemcpyDeviceToDevice, kDeviceCopyCall);
  } catch (const std::runtime_error& e) {
    return Error(error_codes::exception, e.what());
  }
  return Error(error_codes::ok, "");
}

}  // namespace velmarin::cuda
