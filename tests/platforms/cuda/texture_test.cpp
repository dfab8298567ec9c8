// CUDA textures: storage and sampling by pixel format, uploads and read-backs,
// failures, on the stand-in driver.

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "stand_in_driver.h"
#include "velmarin/platforms/cuda/texture.h"

namespace {

using velmarin::TextureDesc;
using velmarin::TextureHolder;
using velmarin::testing::StandInDevice;
using velmarin::testing::StandInDriver;
using velmarin::testing::texture_desc;

// Values 1, 2, 3, … (wrapping after 255), so a swapped or dropped row changes the comparison.
std::vector<std::uint8_t> counting_bytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
  return bytes;
}

const velmarin::nvcc::texture& storage_of(const std::shared_ptr<TextureHolder>& texture) {
  // The cast assumes Make returns the CUDA back end's TextureHolder.
  return static_cast<const velmarin::cuda::TextureHolder&>(*texture).get_storage();
}

TEST(CudaTexture, StorageAndSamplingByPixelFormat) {
  struct Case {
    TextureDesc::PixelFormat format;
    int bits;
    cudaChannelFormatKind kind;
    cudaTextureReadMode read_mode;
    cudaTextureFilterMode filter_mode;
    // Two pixels times bytes per pixel. For example, rgba16float is 2 * 8 = 16 and rgba8uint is 2
    // * 4 = 8.
    std::size_t length_of_2x1;
  };
  const Case cases[] = {
      {TextureDesc::rgba16float, 16, cudaChannelFormatKindFloat, cudaReadModeElementType, cudaFilterModeLinear, 16},
      {TextureDesc::rgba32float, 32, cudaChannelFormatKindFloat, cudaReadModeElementType, cudaFilterModeLinear, 32},
      {TextureDesc::rgba8uint, 8, cudaChannelFormatKindUnsigned, cudaReadModeNormalizedFloat, cudaFilterModeLinear, 8},
      {TextureDesc::rgba16uint, 16, cudaChannelFormatKindUnsigned, cudaReadModeNormalizedFloat, cudaFilterModeLinear,
       16},
      {TextureDesc::rgba32uint, 32, cudaChannelFormatKindUnsigned, cudaReadModeElementType, cudaFilterModePoint, 32},
  };
  StandInDriver driver;
  // One stream for all cases; each texture below adds its own array and objects to the same
  // driver.
  const CUstream stream = driver.add_stream();
  for (const Case& c : cases) {
    for (const TextureDesc::Type type : {TextureDesc::i1d, TextureDesc::i2d, TextureDesc::i3d}) {
      const auto texture = TextureHolder::Make(stream, texture_desc(type, 2, 1, 1, c.format));
      SCOPED_TRACE(::testing::Message() << "format " << c.format << ", type " << type);
      EXPECT_EQ(texture->get_length(), c.length_of_2x1);
      const auto& record = storage_of(texture);
      const velmarin::testing::StandInArray* array = driver.array(record.get_contents());
      ASSERT_NE(array, nullptr);
      EXPECT_EQ(array->format.x, c.bits);
      EXPECT_EQ(array->format.w, c.bits);
      EXPECT_EQ(array->format.f, c.kind);
      EXPECT_EQ(array->height, type == TextureDesc::i1d ? 0u : 1u);  // 1-D arrays have no rows
      bool found = false;
      // Scans every texture object, since the map is keyed by object handle, not by array.
      for (const auto& [handle, object] : driver.texture_objects) {
        if (object.array != record.get_contents()) continue;
        found = true;
        EXPECT_EQ(object.settings.readMode, c.read_mode);
        EXPECT_EQ(object.settings.filterMode, c.filter_mode);
        EXPECT_EQ(object.settings.normalizedCoords, 1);
        EXPECT_EQ(object.settings.addressMode[0], cudaAddressModeMirror);
        // Only 3-D textures are expected to mirror on the third axis; the others wrap there.
        EXPECT_EQ(object.settings.addressMode[2], type == TextureDesc::i3d ? cudaAddressModeMirror
                                                                           : cudaAddressModeWrap);
      }
      EXPECT_TRUE(found);
    }
  }
}

TEST(CudaTexture, LinearFilteringOfIntegerReadsIsRefused) {
  // Integer storage read as element type, with its filter forced to linear, must be refused.
  velmarin::nvcc::Storage storage = velmarin::nvcc::storage_for(TextureDesc::rgba32uint, true);
  storage.filter_mode = cudaFilterModeLinear;
  EXPECT_THROW(velmarin::nvcc::texture_settings(storage, TextureDesc::i2d, true), std::runtime_error);
  // Normalised integer reads are floats and filter.
  EXPECT_NO_THROW(velmarin::nvcc::texture_settings(velmarin::nvcc::storage_for(TextureDesc::rgba8uint, true),
                                                   TextureDesc::i2d, true));
  // A format value that storage_for does not accept must throw.
  EXPECT_THROW(velmarin::nvcc::storage_for(static_cast<TextureDesc::PixelFormat>(7), true), std::runtime_error);
}

TEST(CudaTexture, HalfFloatsNeedComputeCapabilityFive) {
  StandInDevice old_device;
  old_device.major = 3;
  StandInDriver driver({old_device});
  // The device reports major 3, below what half-float storage needs according to the test name.
  const auto texture = TextureHolder::Make(driver.add_stream(), texture_desc(TextureDesc::i2d, 4, 2, 1, TextureDesc::rgba16float));
  // The expected size is 4x2 pixels, 4 channels of 4 bytes each, so the half floats are stored as
  // 32-bit floats.
  EXPECT_EQ(texture->get_length(), 4u * 2u * 4u * 4u);
  EXPECT_EQ(storage_of(texture).get_pixel_format(), TextureDesc::rgba32float);
  EXPECT_FALSE(storage_of(texture).is_half_float());
}

TEST(CudaTexture, UploadAndReadBackKeepRowsInOrder) {
  StandInDriver driver;
  const CUstream stream = driver.add_stream();
  // 4x3 rgba8uint is 12 pixels of 4 bytes, which is 48 bytes.
  const std::vector<std::uint8_t> pixels = counting_bytes(48);
  const auto texture = TextureHolder::Make(stream, texture_desc(TextureDesc::i2d, 4, 3, 1, TextureDesc::rgba8uint),
                                           pixels.data());
  std::vector<std::uint8_t> read(48, 0);
  const velmarin::Error error = texture->get_bytes(read.data(), read.size());
  EXPECT_EQ(error.value(), 0) << error.message();
  EXPECT_EQ(read, pixels);
  // The read-back is complete when it reports success.
  EXPECT_EQ(driver.stream_synchronizations, (std::vector<CUstream>{stream}));
  // The back end must pop every context it pushed.
  EXPECT_TRUE(driver.context_stack().empty());
}

TEST(CudaTexture, ThreeDimensionalCopiesMoveEverySlice) {
  StandInDriver driver;
  // 2x2x3 pixels of 16 bytes each give 192 bytes.
  const std::vector<std::uint8_t> pixels = counting_bytes(2 * 2 * 3 * 16);
  const auto texture = TextureHolder::Make(driver.add_stream(),
                                           texture_desc(TextureDesc::i3d, 2, 2, 3, TextureDesc::rgba32float), pixels.data());
  std::vector<std::uint8_t> read;
  // The vector overload sizes `read` itself.
  ASSERT_EQ(texture->get_bytes(read).value(), 0);
  EXPECT_EQ(read, pixels);

  // Stand-in device memory is host memory.
  std::vector<std::uint8_t> device_copy(pixels.size(), 0);
  ASSERT_EQ(texture->get_contents(device_copy.data()).value(), 0);
  EXPECT_EQ(device_copy, pixels);
}

TEST(CudaTexture, HalfFloatDataIsPackedAtEightBytesAPixel) {
  StandInDriver driver;
  // 3x2 pixels of 8 bytes each (four half floats) give 48 bytes.
  const std::vector<std::uint8_t> pixels = counting_bytes(3 * 2 * 8);
  const auto texture = TextureHolder::Make(driver.add_stream(),
                                           texture_desc(TextureDesc::i2d, 3, 2, 1, TextureDesc::rgba16float), pixels.data());
  EXPECT_EQ(texture->get_length(), pixels.size());
  std::vector<std::uint8_t> read(pixels.size(), 0);
  ASSERT_EQ(texture->get_bytes(read.data(), read.size()).value(), 0);
  EXPECT_EQ(read, pixels);
}

TEST(CudaTexture, ReadBackRefusesShortOrMissingBuffers) {
  StandInDriver driver;
  const auto texture =
      TextureHolder::Make(driver.add_stream(), texture_desc(TextureDesc::i2d, 4, 3, 1, TextureDesc::rgba8uint));
  // One byte short of the 48 the texture holds; the test expects error value 603 and the buffer
  // left untouched.
  std::vector<std::uint8_t> short_buffer(47, 0xAB);
  const velmarin::Error error = texture->get_bytes(short_buffer.data(), short_buffer.size());
  EXPECT_EQ(error.value(), 603);
  EXPECT_EQ(error.message(), "Texture length greater then buffer length");
  EXPECT_EQ(short_buffer, std::vector<std::uint8_t>(47, 0xAB));
  std::vector<std::uint8_t> long_buffer(60, 0);
  // A buffer larger than needed is accepted.
  EXPECT_EQ(texture->get_bytes(long_buffer.data(), long_buffer.size()).value(), 0);

  const velmarin::Error missing = texture->get_contents(nullptr);
  EXPECT_EQ(missing.value(), 603);
  EXPECT_EQ(missing.message(), "Target buffer undefined");
}

TEST(CudaTexture, FewerChannelsThanStoredStillNeedRoomForTheStoredBytes) {
  StandInDriver driver;
  TextureDesc desc = texture_desc(TextureDesc::i2d, 4, 3, 1, TextureDesc::rgba8uint);
  // One channel is requested against rgba8uint storage.
  desc.channels = 1;
  const auto texture = TextureHolder::Make(driver.add_stream(), desc);
  // The reported length counts the requested channel, 4 * 3 * 1 = 12, yet the storage holds 48
  // bytes.
  EXPECT_EQ(texture->get_length(), 12u);
  std::vector<std::uint8_t> buffer(12, 0);
  // A 12-byte buffer is refused because the stored 48 bytes do not fit.
  EXPECT_EQ(texture->get_bytes(buffer.data(), buffer.size()).value(), 603);
  std::vector<std::uint8_t> sized;
  EXPECT_EQ(texture->get_bytes(sized).value(), 0);
  // The vector overload grows to the stored 48 bytes.
  EXPECT_EQ(sized.size(), 48u);
}

TEST(CudaTexture, ACopyFailureIsAnErrorValue) {
  StandInDriver driver;
  const auto texture =
      TextureHolder::Make(driver.add_stream(), texture_desc(TextureDesc::i2d, 2, 2, 1, TextureDesc::rgba32float));
  // Only the read-back copy is made to fail; the upload path is untouched.
  driver.failures["memcpy_2d_from_array_async"] = cudaErrorIllegalAddress;
  std::vector<std::uint8_t> buffer;
  const velmarin::Error error = texture->get_bytes(buffer);
  // The test expects error value 400 and a message naming the runtime status and the failing call.
  EXPECT_EQ(error.value(), 400);
  EXPECT_NE(error.message().find("(cudaErrorIllegalAddress), kernel: ; : cudaMemcpy2DFromArrayAsync (buffer, "),
            std::string::npos)
      << error.message();
  // The context must be popped even on the failure path.
  EXPECT_TRUE(driver.context_stack().empty());
}

TEST(CudaTexture, AllocationFailuresBecomeMemoryExceptionsWithTheDevicesMemory) {
  StandInDevice device;
  device.name = "Stand-in 8000";
  // 8192 << 20 bytes reads as 8192 MB and 100 << 20 as 100 MB in the expected message.
  device.total_memory = std::size_t{8192} << 20;
  device.free_memory = std::size_t{100} << 20;
  StandInDriver driver({device});
  driver.failures["malloc_array"] = cudaErrorMemoryAllocation;
  try {
    TextureHolder::Make(driver.add_stream(), texture_desc(TextureDesc::i2d, 640, 480, 1, TextureDesc::rgba32float));
    FAIL() << "a texture was made";
  } catch (const velmarin::texture::memory_exception& e) {
    const std::string text = e.what();
    // The message opens with the size 640x480 and a type value of 0 for i2d.
    EXPECT_TRUE(text.starts_with("GPU runtime error: texture: 640x480 type: 0 CUDA error at ")) << text;
    EXPECT_NE(text.find("cudaMallocArray(&mem_, &channelDesc, width_, height_, cudaArraySurfaceLoadStore)\n. \r\n"
                        "Stand-in 8000 has total dedicated memory 8192 MB and 100 MB is free. \r\nPlease lower "
                        "Project resolution, turn on Proxy Mode or upgrade your hardware"),
              std::string::npos)
        << text;
  }
  EXPECT_TRUE(driver.context_stack().empty());
}

TEST(CudaTexture, APartlyMadeTextureReleasesWhatItMade) {
  StandInDriver driver;
  // This failure comes after the array and the surface object are made, so both must be released.
  driver.failures["create_texture_object"] = cudaErrorInvalidValue;
  EXPECT_THROW(TextureHolder::Make(driver.add_stream(), texture_desc(TextureDesc::i2d, 4, 4, 1, TextureDesc::rgba32float)),
               velmarin::texture::memory_exception);
  // An empty map shows free_array succeeded for the array that was made.
  EXPECT_TRUE(driver.arrays.empty());
  EXPECT_TRUE(driver.surface_objects.empty());
  EXPECT_TRUE(driver.context_stack().empty());
}

TEST(CudaTexture, DestructionReleasesObjectsAndArrayInItsContext) {
  StandInDriver driver;
  {
    // An i3d texture, so the 3-D allocation path is the one released.
    const auto texture =
        TextureHolder::Make(driver.add_stream(), texture_desc(TextureDesc::i3d, 4, 4, 4, TextureDesc::rgba32float));
    EXPECT_EQ(driver.arrays.size(), 1u);
  }
  // Each texture holds one texture object and one surface object, and both are destroyed with it.
  EXPECT_EQ(driver.texture_objects_destroyed, 1);
  EXPECT_EQ(driver.surface_objects_destroyed, 1);
  EXPECT_TRUE(driver.arrays.empty());
  EXPECT_TRUE(driver.context_stack().empty());
}

}  // namespace
