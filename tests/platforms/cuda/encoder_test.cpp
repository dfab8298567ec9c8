// How the CUDA encoder packs kernel arguments, and that they reach the driver
// whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>

#include "stand_in_driver.h"
#include "velmarin/gpu/memory.h"
#include "velmarin/gpu/stream_clut_cache.h"
#include "velmarin/gpu/texture.h"
#include "velmarin/platforms/cuda/function.h"
#include "velmarin/platforms/cuda/texture.h"
#include "velmarin/processor/stream_space.h"

namespace {

using velmarin::TextureDesc;
using velmarin::TextureHolder;
using velmarin::testing::StandInDriver;

// Each test gets a fresh driver, one stream on it, a command on that stream and a function for
// kernel_any. Members initialise in declaration order, so driver must come before stream, stream
// before command, and command before function.
class CudaEncoder : public ::testing::Test {
 protected:
  // Builds a texture on the fixture's stream from velmarin::testing::texture_desc. Without a
  // format argument, the texture is four 32-bit float channels.
  std::shared_ptr<TextureHolder> make_texture(TextureDesc::Type type, std::size_t width, std::size_t height,
                                              std::size_t depth,
                                              TextureDesc::PixelFormat format = TextureDesc::rgba32float) {
    return TextureHolder::Make(stream, velmarin::testing::texture_desc(type, width, height, depth, format));
  }

  StandInDriver driver;
  CUstream stream = driver.add_stream();
  std::shared_ptr<velmarin::cuda::Command> command = std::make_shared<velmarin::cuda::Command>(stream, false);
  velmarin::cuda::Function function{command, "kernel_any", "/opt/kernels/test.fatbin"};
};

// A size mismatch is reported as a test failure, but the copy is capped at the smaller size. A
// short argument therefore leaves the remaining fields zero instead of reading past the span.
template <typename Record>
Record record_of(std::span<const std::byte> bytes) {
  Record record{};
  EXPECT_EQ(bytes.size(), sizeof(Record));
  std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof(Record)));
  return record;
}

// Each value is packed at the width the kernel side gives its type, which is not always the host
// sizeof. A bool takes 1 byte, but a bool3 takes 12 (three 4-byte flags).
TEST_F(CudaEncoder, ValuesTakeTheKernelCompilersWidths) {
  velmarin::cuda::CommandEncoder encoder(function);
  namespace math = velmarin::math;
  encoder.set(true, 0);
  encoder.set(math::bool3{{true, false, true}}, 1);
  encoder.set(math::float3{1.0f, 2.0f, 3.0f}, 2);
  encoder.set(math::int3{{1, 2, 3}}, 3);
  encoder.set(math::uint4{{1, 2, 3, 4}}, 4);
  encoder.set(math::float2{0.5f, 1.5f}, 5);
  encoder.set(0.25f, 6);
  encoder.set(std::int32_t{-7}, 7);
  encoder.set(std::int16_t{-2}, 8);
  encoder.set(std::uint8_t{200}, 9);
  encoder.set(math::float4x4::identity(), 10);
  encoder.set(math::float3x3{{1, 2, 3, 4, 5, 6, 7, 8, 9}}, 11);
  encoder.set(math::float2x2{{1, 2, 3, 4}}, 12);
  encoder.set(velmarin::make_default_space(), 13);

  // The sizes are listed in set order, indices 0 to 13. For example float3x3 is 9 floats, 36
  // bytes, and the default stream space record is 236 bytes.
  const std::vector<std::size_t> expected = {1, 12, 12, 12, 16, 8, 4, 4, 2, 1, 64, 36, 16, 236};
  ASSERT_EQ(encoder.get_argument_count(), expected.size());
  for (std::uint32_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(encoder.get_argument(i).size(), expected[i]) << "argument " << i;
  }
  EXPECT_EQ(encoder.get_argument(0)[0], std::byte{1});
  // Each bool3 component is widened to a 4-byte unsigned flag: true becomes 1 and false becomes 0.
  std::uint32_t flags[3] = {};
  std::memcpy(flags, encoder.get_argument(1).data(), sizeof flags);
  EXPECT_EQ(flags[0], 1u);
  EXPECT_EQ(flags[1], 0u);
  EXPECT_EQ(flags[2], 1u);
  float components[3] = {};
  std::memcpy(components, encoder.get_argument(2).data(), sizeof components);
  EXPECT_EQ(components[2], 3.0f);
}

TEST_F(CudaEncoder, TexturesPassTheirDeviceRecord) {
  velmarin::cuda::CommandEncoder encoder(function);
  const auto line = make_texture(TextureDesc::i1d, 64, 1, 1, TextureDesc::rgba8uint);
  const auto plane = make_texture(TextureDesc::i2d, 8, 4, 1);
  const auto volume = make_texture(TextureDesc::i3d, 5, 6, 7, TextureDesc::rgba16float);
  encoder.set(line, 0);
  encoder.set(plane, 1);
  encoder.set(volume, 2);

  // rgba8uint maps to UCHAR storage with four 1-byte channels, so element_size is 4, and it is
  // read normalized.
  const auto one = record_of<VLMR_Texture1d>(encoder.get_argument(0));
  EXPECT_EQ(one.width, 64u);
  EXPECT_EQ(one.format, VLMR_STORAGE_UCHAR);
  EXPECT_EQ(one.element_size, 4u);
  EXPECT_TRUE(one.normalized);
  // The handles in the record must be objects this driver actually created, not copies of host
  // values.
  EXPECT_TRUE(driver.texture_objects.contains(one.texture));
  EXPECT_TRUE(driver.surface_objects.contains(one.surface));

  const auto two = record_of<VLMR_Texture2d>(encoder.get_argument(1));
  EXPECT_EQ(two.width, 8u);
  EXPECT_EQ(two.height, 4u);
  // rgba32float maps to FLOAT storage, 4 channels of 4 bytes (16); rgba16float below maps to HALF
  // storage, 4 channels of 2 bytes (8).
  EXPECT_EQ(two.format, VLMR_STORAGE_FLOAT);
  EXPECT_FALSE(two.half_float);
  EXPECT_EQ(two.element_size, 16u);
  // The texture object and the surface object of one texture must refer to the same array, so
  // reads and writes see the same pixels.
  EXPECT_EQ(driver.texture_objects.at(two.texture).array, driver.surface_objects.at(two.surface));

  const auto three = record_of<VLMR_Texture3d>(encoder.get_argument(2));
  EXPECT_EQ(three.depth, 7u);
  EXPECT_EQ(three.format, VLMR_STORAGE_HALF);
  EXPECT_TRUE(three.half_float);
  EXPECT_EQ(three.element_size, 8u);
}

// The stream transform binds its table where the kernel takes a 3-D texture,
// also when the stream has no table and gets the one-entry placeholder: the
// driver reads a whole 3-D record from that argument.
TEST_F(CudaEncoder, TheStreamTablePlaceholderPassesAThreeDimensionalRecord) {
  // A non-identity transform on a stream space that has no table of its own.
  velmarin::StreamSpace gamma_only;
  gamma_only.id = "cuda_gamma_only";
  gamma_only.transform_func.is_identity = false;
  const auto table = velmarin::StreamClutCache::get(stream, gamma_only, VLMR_Forward);
  ASSERT_NE(table, nullptr);
  velmarin::cuda::CommandEncoder encoder(function);
  encoder.set(table->get_texture(), 2);
  // The placeholder's record reports a depth of 1.
  EXPECT_EQ(record_of<VLMR_Texture3d>(encoder.get_argument(2)).depth, 1u);
}

TEST_F(CudaEncoder, BuffersPassTheirDevicePointer) {
  velmarin::cuda::CommandEncoder encoder(function);
  const auto buffer = velmarin::MemoryHolder::Make(stream, nullptr, 64, 1);
  encoder.set(buffer, 0);
  // A buffer argument is exactly one device pointer, and its value is the address the holder
  // allocated.
  ASSERT_EQ(encoder.get_argument(0).size(), sizeof(CUdeviceptr));
  CUdeviceptr pointer = 0;
  std::memcpy(&pointer, encoder.get_argument(0).data(), sizeof pointer);
  EXPECT_EQ(reinterpret_cast<void*>(pointer), buffer->get_memory());
}

TEST_F(CudaEncoder, TheLastSetWinsAndANullObjectUnbinds) {
  velmarin::cuda::CommandEncoder encoder(function);
  // Setting the same index again replaces the argument, size included: 4 bytes for the float
  // become 2 bytes for the int16.
  encoder.set(1.0f, 0);
  encoder.set(std::int16_t{3}, 0);
  EXPECT_EQ(encoder.get_argument(0).size(), 2u);
  encoder.set(make_texture(TextureDesc::i2d, 2, 2, 1), 1);
  // A null holder clears index 1, and index 2 is cleared the same way.
  encoder.set(std::shared_ptr<TextureHolder>(), 1);
  encoder.set(std::shared_ptr<velmarin::MemoryHolder>(), 2);
  EXPECT_TRUE(encoder.get_argument(1).empty());
  // Building the launch list fails while any index below the highest bound one is empty.
  EXPECT_THROW(encoder.get_launch_arguments(), std::runtime_error);
  // A null pointer with a nonzero size of 4 is refused at set time.
  EXPECT_THROW(encoder.set(nullptr, 4, 3), std::runtime_error);
}

TEST_F(CudaEncoder, FlipReachesTheDriverWithEveryArgumentWhole) {
  // Declares kernel_flip's parameter sizes to the driver: two 2-D texture records, then two 1-byte
  // values.
  driver.signatures["kernel_flip"] = {sizeof(VLMR_Texture2d), sizeof(VLMR_Texture2d), 1, 1};
  const auto source = make_texture(TextureDesc::i2d, 4, 2, 1);
  const auto flipped = TextureHolder::Flip(source, velmarin::flip_vertical);
  ASSERT_EQ(driver.launches.size(), 1u);
  const auto& launch = driver.launches[0];
  EXPECT_EQ(launch.kernel_name, "kernel_flip");
  // Argument 0 of the single launch carries the source texture's own texture handle.
  EXPECT_EQ(record_of<VLMR_Texture2d>(launch.arguments[0]).texture,
            record_of<VLMR_Texture2d>(static_cast<const velmarin::cuda::TextureHolder&>(*source)
                                          .get_storage()
                                          .get_kernel_argument())
                .texture);
  // The two 1-byte arguments arrive as 0 and 1. A 4x2 texture fits in one block, hence a 1x1x1
  // grid.
  EXPECT_EQ(launch.arguments[2], (std::vector<std::byte>{std::byte{0}}));
  EXPECT_EQ(launch.arguments[3], (std::vector<std::byte>{std::byte{1}}));
  EXPECT_EQ(launch.grid, (std::array<unsigned int, 3>{1, 1, 1}));
}

}  // namespace
