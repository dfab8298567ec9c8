/*
 * Checks the command encoder through a recording encoder of the fake back end. The tests cover how
 * work is split into blocks under the back end's work-group limit and how each value type is laid
 * out in argument bytes under the back end's wire widths. They also check that listing arguments
 * binds them exactly as typed setters on consecutive indices do. Each launch records its argument
 * bytes and textures by index for the tests to inspect.
 */
#include "velmarin/gpu/encoder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fake_backend.h"
#include "velmarin/gpu/memory.h"
#include "velmarin/gpu/texture.h"
#include "velmarin/processor/stream_space.h"

namespace {

using velmarin::CommandEncoder;

class EncoderTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
};

struct GeometryCase {
  std::size_t block_max_size;
  CommandEncoder::Size work;
  CommandEncoder::ComputeSize expected;
};

TEST_F(EncoderTest, BlockShapeAndGridFollowTheWorkGroupLimit) {
  // Each case gives the limit, the work, then the grid, the block and the block count. The grid
  // rounds each extent up to whole blocks, so 1080 rows in blocks of 16 become 68 blocks, or 1088
  // rows. The count multiplies only the width and height blocks, so 65 x 17 x 3 under a limit of
  // 1024 gives 2 x 2 = 4.
  const GeometryCase cases[] = {
      {256, {1920, 1080, 1}, {{1920, 1088, 1}, {16, 16, 1}, 120 * 68}},
      {256, {1000, 1, 1}, {{1008, 16, 1}, {16, 16, 1}, 63}},
      {512, {64, 32, 1}, {{64, 32, 1}, {32, 16, 1}, 4}},
      {1024, {65, 17, 3}, {{128, 32, 3}, {64, 16, 1}, 4}},
      {2048, {64, 32, 1}, {{64, 32, 1}, {64, 32, 1}, 1}},
      {4096, {1, 1, 1}, {{128, 32, 1}, {128, 32, 1}, 1}},
      {128, {20, 20, 1}, {{32, 24, 1}, {16, 8, 1}, 6}},
      // Below 16 work items a block is one row: never a zero extent.
      {8, {20, 3, 1}, {{24, 3, 1}, {8, 1, 1}, 9}},
      {1, {2, 2, 1}, {{2, 2, 1}, {1, 1, 1}, 4}},
  };
  for (const GeometryCase& c : cases) {
    fake::state().block_max_size = c.block_max_size;
    const CommandEncoder::ComputeSize got = fake::RecordingEncoder().get_compute_size(c.work);
    EXPECT_EQ(got, c.expected) << "limit " << c.block_max_size << ", work " << c.work.width << "x" << c.work.height;
  }
}

std::vector<std::uint32_t> words(const std::vector<std::uint8_t>& bytes) {
  // Rounds up to whole 32-bit words. A trailing partial word stays zero-filled, and the words are
  // read in host byte order.
  std::vector<std::uint32_t> result((bytes.size() + 3) / 4);
  std::memcpy(result.data(), bytes.data(), bytes.size());
  return result;
}

TEST_F(EncoderTest, SmallTypesTakeTheBackEndsWireWidths) {
  struct Format {
    CommandEncoder::WireFormat wire;
    std::size_t bool_bytes;
    std::size_t vector3_bytes;
  };
  // Each format gives the bool width and the float3 width: either 4 and 16 bytes, or 1 and 12
  // bytes.
  for (const Format& format : {Format{{4, 16}, 4, 16}, Format{{1, 12}, 1, 12}}) {
    fake::state().wire_format = format.wire;
    fake::RecordingEncoder encoder;
    encoder.set(true, 2);
    encoder.set(velmarin::math::float3{1.0f, 2.0f, 3.0f}, 3);
    encoder.set(velmarin::math::bool3{{true, false, true}}, 4);
    encoder.set(velmarin::math::int3{{-1, 2, -3}}, 5);
    encoder.set(velmarin::math::bool2{{false, true}}, 6);

    const auto& bytes = encoder.launch.bytes;
    ASSERT_EQ(bytes.at(2).size(), format.bool_bytes);
    EXPECT_EQ(bytes.at(2)[0], 1);
    ASSERT_EQ(bytes.at(3).size(), format.vector3_bytes);
    // With 12 bytes the fourth float keeps its zero initialiser. With 16 bytes it is the padding,
    // which must be zero too.
    float floats[4] = {};
    std::memcpy(floats, bytes.at(3).data(), bytes.at(3).size());
    EXPECT_EQ(floats[0], 1.0f);
    EXPECT_EQ(floats[2], 3.0f);
    EXPECT_EQ(floats[3], 0.0f);
    ASSERT_EQ(bytes.at(4).size(), format.vector3_bytes);
    // A bool vector is laid out as 32-bit words of 0 or 1, whatever the width of a single bool.
    EXPECT_EQ(words(bytes.at(4))[0], 1u);
    EXPECT_EQ(words(bytes.at(4))[1], 0u);
    EXPECT_EQ(words(bytes.at(4))[2], 1u);
    EXPECT_EQ(static_cast<std::int32_t>(words(bytes.at(5))[2]), -3);
    EXPECT_EQ(words(bytes.at(6)), (std::vector<std::uint32_t>{0u, 1u}));
  }
}

TEST_F(EncoderTest, ScalarsAndMatricesKeepTheirBytesAndLastSetWins) {
  fake::RecordingEncoder encoder;
  velmarin::math::float4x4 matrix = velmarin::math::float4x4::identity();
  matrix.m[1] = 7.0f;
  encoder.set(matrix, 2);
  encoder.set(velmarin::math::float3x3{{1, 2, 3, 4, 5, 6, 7, 8, 9}}, 3);
  encoder.set(std::int16_t{-2}, 4);
  encoder.set(std::uint8_t{200}, 5);
  encoder.set(0.5f, 6);
  // Index 6 is set twice, and the second value, a 32-bit int, replaces the float.
  encoder.set(std::int32_t{9}, 6);

  const auto& bytes = encoder.launch.bytes;
  ASSERT_EQ(bytes.at(2).size(), 64u);
  float first_row[4];
  std::memcpy(first_row, bytes.at(2).data(), sizeof first_row);
  EXPECT_EQ(first_row[1], 7.0f);
  // A 3 x 3 float matrix takes 36 bytes with no row padding, and the small integers keep their own
  // 2 and 1 bytes.
  EXPECT_EQ(bytes.at(3).size(), 36u);
  EXPECT_EQ(bytes.at(4).size(), 2u);
  EXPECT_EQ(bytes.at(5), (std::vector<std::uint8_t>{200}));
  EXPECT_EQ(words(bytes.at(6)), (std::vector<std::uint32_t>{9u}));
}

// A binding written as one list lands where the same values set one by one
// would: consecutive indices from the first, each through the setter of its
// kind (a bool as a bool, not as an int; a record as its bytes).
TEST_F(EncoderTest, ArgumentListBindsConsecutiveIndicesThroughTheTypedSetters) {
  namespace math = velmarin::math;
  fake::state().wire_format = {1, 12};  // widths that differ from a 32-bit word
  velmarin::TextureDesc desc;
  desc.width = desc.height = 2;
  desc.label = "table";
  const auto queue = reinterpret_cast<velmarin::CommandQueue>(0x10);
  const auto texture = velmarin::TextureHolder::Make(queue, desc);
  const auto buffer = velmarin::MemoryHolder::Make(queue, nullptr, 16, 1);
  math::float4x4 matrix = math::float4x4::identity();
  matrix.m[3] = -2.0f;
  velmarin::StreamSpace stream;
  stream.expandable = true;
  const VLMR_LogParameters log{};

  // kFirstOwnArgument is index 2 here, matching where the typed setters start below.
  fake::RecordingEncoder listed;
  listed.set_arguments(CommandEncoder::kFirstOwnArgument, texture, 0.25f, true, std::int32_t{-3}, std::uint32_t{7},
                       std::int16_t{-2}, std::uint8_t{200}, math::float3{1.0f, 2.0f, 3.0f},
                       math::bool4{{true, false, true, false}}, matrix, stream, CommandEncoder::bytes_of(log), buffer);

  fake::RecordingEncoder indexed;
  indexed.set(texture, 2);
  indexed.set(0.25f, 3);
  indexed.set(true, 4);
  indexed.set(std::int32_t{-3}, 5);
  indexed.set(std::uint32_t{7}, 6);
  indexed.set(std::int16_t{-2}, 7);
  indexed.set(std::uint8_t{200}, 8);
  indexed.set(math::float3{1.0f, 2.0f, 3.0f}, 9);
  indexed.set(math::bool4{{true, false, true, false}}, 10);
  indexed.set(matrix, 11);
  indexed.set(stream, 12);
  // bytes_of(log) in the list must equal setting the record's address and size.
  indexed.set(&log, sizeof log, 13);
  indexed.set(buffer, 14);

  EXPECT_EQ(listed.launch.bytes, indexed.launch.bytes);
  EXPECT_EQ(listed.launch.textures, indexed.launch.textures);
  EXPECT_EQ(listed.launch.bytes.at(4).size(), 1u);  // the bool took the wire's bool width
  EXPECT_EQ(listed.launch.bytes.at(13).size(), sizeof log);
  EXPECT_EQ(listed.launch.textures.at(2), texture.get());
}

}  // namespace
