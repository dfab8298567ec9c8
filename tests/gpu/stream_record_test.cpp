/*
 * Checks pack_stream_space, which flattens a StreamSpace into the byte record kernels read, for
 * boolean widths of 4 and 1. Layout lists the offset of each field group for one width;
 * sample_stream sets one distinct value per group, and the test reads each back at its offset. A
 * default StreamSpace is also packed to show which identity flags start set.
 */
#include "velmarin/gpu/stream_record.h"

#include <gtest/gtest.h>

#include <cstring>

#include "velmarin/processor/stream_space.h"

namespace {

using velmarin::StreamSpace;

// memcpy reads a value at any byte offset without alignment or aliasing trouble.
template <typename T>
T read_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

StreamSpace sample_stream() {
  StreamSpace stream;
  stream.type = VLMR_Camera;
  stream.expandable = true;
  stream.transform_func.is_identity = false;
  stream.transform_func.cs_forward_matrix.m[0] = 2.0f;
  stream.transform_func.cs_inverse_matrix.m[15] = 3.0f;
  stream.transform_func.cs_params.gamma.base = 2.4f;
  stream.transform_func.cs_params.log.log2_base = 5.0f;
  stream.transform_lut.is_identity = false;
  stream.transform_lut.forward.params = {1, 65, 4};
  stream.transform_lut.inverse.params = {1, 33, 3};
  return stream;
}

// Offsets of the fields for a boolean width: {expandable, func.is_identity,
// forward matrix, inverse matrix, gamma, log, lut.is_identity, forward lut,
// inverse lut, size}.
struct Layout {
  // Bytes taken by each boolean in the record.
  std::size_t bool_size;
  std::size_t expandable, func_identity, forward, inverse, gamma, log, lut_identity, lut_forward, lut_inverse, size;
};

TEST(StreamRecord, PacksTheKernelLayoutForEachBooleanWidth) {
  // The two matrices take 16 floats each, so inverse sits 64 bytes after forward: 12 + 64 = 76 and
  // 6 + 64 = 70.
  const Layout layouts[] = {
      {4, 4, 8, 12, 76, 140, 168, 212, 216, 228, 240},  // OpenCL
      {1, 4, 5, 6, 70, 134, 162, 208, 212, 224, 236},   // CUDA
  };
  const StreamSpace stream = sample_stream();
  for (const Layout& l : layouts) {
    const std::vector<std::uint8_t> bytes = velmarin::pack_stream_space(stream, l.bool_size);
    ASSERT_EQ(bytes.size(), l.size);
    EXPECT_EQ(velmarin::stream_space_size(l.bool_size), l.size);
    EXPECT_EQ(read_at<std::int32_t>(bytes, 0), VLMR_Camera);
    EXPECT_EQ(bytes[l.expandable], 1);
    EXPECT_EQ(bytes[l.func_identity], 0);
    EXPECT_EQ(read_at<float>(bytes, l.forward), 2.0f);
    // 15 * 4 bytes in, where m[15] lies.
    EXPECT_EQ(read_at<float>(bytes, l.inverse + 15 * 4), 3.0f);
    EXPECT_EQ(read_at<float>(bytes, l.gamma + 4), 2.4f);
    EXPECT_EQ(read_at<float>(bytes, l.log + 40), 5.0f);
    EXPECT_EQ(bytes[l.lut_identity], 0);
    // The size 65 is the second 32-bit field of {1, 65, 4}, hence the 4-byte step; the inverse's 3
    // is the third, hence 8.
    EXPECT_EQ(read_at<std::uint32_t>(bytes, l.lut_forward + 4), 65u);
    EXPECT_EQ(read_at<std::uint32_t>(bytes, l.lut_inverse + 8), 3u);
  }
}

TEST(StreamRecord, DefaultRecordHasIdentityFlagsSet) {
  // Offsets below are those of the 4-byte layout: expandable at 4, function identity at 8, LUT
  // identity at 212.
  const std::vector<std::uint8_t> bytes = velmarin::pack_stream_space(StreamSpace{}, 4);
  EXPECT_EQ(read_at<std::uint32_t>(bytes, 4), 0u);
  EXPECT_EQ(read_at<std::uint32_t>(bytes, 8), 1u);
  EXPECT_EQ(read_at<std::uint32_t>(bytes, 212), 1u);
  EXPECT_EQ(read_at<std::uint32_t>(bytes, 216 + 4), 1u);  // forward LUT size
}

}  // namespace
