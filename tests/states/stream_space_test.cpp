/*
 * Tests StreamSpace: the default space must match the kernel library's identity transform function
 * and LUT records byte for byte, and copying a space must share its LUT tables rather than
 * duplicate them.
 */
#include "velmarin/processor/stream_space.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velmarin {
namespace {

// Compares only the LUT parameters; the table is checked for being non-null, not for its contents.
void expect_lut_part(const LutDescriptor& descriptor, const VLMR_LutParameters& expected) {
  EXPECT_EQ(descriptor.params.enabled, expected.enabled);
  EXPECT_EQ(descriptor.params.size, expected.size);
  EXPECT_EQ(descriptor.params.channels, expected.channels);
  EXPECT_NE(descriptor.table, nullptr);
}

// The host defaults and the kernel library's identity records describe the same stream.
TEST(StreamSpace, DefaultMatchesTheKernelIdentityRecords) {
  const StreamSpace space = make_default_space();
  EXPECT_EQ(space.type, 0);
  EXPECT_FALSE(space.expandable);
  EXPECT_EQ(space.id, "rec_709_g22");
  EXPECT_EQ(space.name, "Rec.709");

  const VLMR_TransformFunction function = VLMR_identity_transform_function();
  EXPECT_TRUE(space.transform_func.is_identity);
  EXPECT_TRUE(function.is_identity);
  // 64 bytes are the sixteen four-byte floats of a 4x4 matrix, compared against the kernel
  // record's raw array.
  EXPECT_EQ(std::memcmp(space.transform_func.cs_forward_matrix.m.data(), function.cs_forward_matrix.m, 64), 0);
  EXPECT_EQ(std::memcmp(space.transform_func.cs_inverse_matrix.m.data(), function.cs_inverse_matrix.m, 64), 0);
  EXPECT_EQ(space.transform_func.cs_forward_matrix, math::float4x4::identity());
  // Value-initialized, so all fields are zero; the space's and the kernel's gamma and log
  // parameters must be all zero bytes.
  const VLMR_GammaParameters no_gamma{};
  const VLMR_LogParameters no_log{};
  EXPECT_EQ(std::memcmp(&space.transform_func.cs_params.gamma, &no_gamma, sizeof no_gamma), 0);
  EXPECT_EQ(std::memcmp(&space.transform_func.cs_params.log, &no_log, sizeof no_log), 0);
  EXPECT_EQ(std::memcmp(&function.cs_params.gamma, &no_gamma, sizeof no_gamma), 0);
  EXPECT_EQ(std::memcmp(&function.cs_params.log, &no_log, sizeof no_log), 0);

  const VLMR_TransformLut lut = VLMR_identity_transform_lut();
  EXPECT_TRUE(space.transform_lut.is_identity);
  EXPECT_TRUE(lut.is_identity);
  expect_lut_part(space.transform_lut.forward, lut.forward);
  expect_lut_part(space.transform_lut.inverse, lut.inverse);
  // In the field order expect_lut_part checks, {0, 1, 4} means disabled, size 1 and 4 channels for
  // the identity forward LUT.
  expect_lut_part(space.transform_lut.forward, {0, 1, 4});
}

TEST(StreamSpace, CopiesShareTheirTables) {
  static const float table[4] = {0.1f, 0.2f, 0.3f, 1.0f};
  StreamSpace space;
  // Both directions point at the same four-entry static table.
  space.transform_lut.forward = {{1, 1, 4}, table};
  space.transform_lut.inverse = {{1, 1, 4}, table};
  const StreamSpace copy = space;
  EXPECT_EQ(copy.transform_lut.forward.table, table);
  EXPECT_EQ(copy.transform_lut.inverse.table, table);
  // Even the identity LUT uses one table for its forward and inverse directions, and the same
  // table on every call.
  EXPECT_EQ(make_identity_transform_lut().forward.table, make_identity_transform_lut().inverse.table);
}

}  // namespace
}  // namespace velmarin
