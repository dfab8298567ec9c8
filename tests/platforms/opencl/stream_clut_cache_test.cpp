// Stream tables uploaded through OpenCL.

#include "velmarin/gpu/stream_clut_cache.h"

#include <gtest/gtest.h>

#include "opencl_test_support.h"

namespace {

using velmarin::StreamClutCache;

TEST(OpenClStreamClutCache, UploadsTheTableAndKeepsItsQueueAlive) {
  std::vector<float> table(5 * 5 * 5 * 4);
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<float>(i) / 500.0f;
  velmarin::StreamSpace space;
  space.id = "opencl_cube";
  space.transform_lut.is_identity = false;
  space.transform_lut.inverse = {{1, 5, 4}, table.data()};

  cl_command_queue queue = velmarin::testing::new_queue();
  const auto uploaded = StreamClutCache::get(queue, space, VLMR_Inverse);
  ASSERT_NE(uploaded, nullptr);
  EXPECT_EQ(velmarin::testing::read_floats(uploaded->get_texture()), table);

  // A host may release its queue and make another at the same address; the
  // cache keyed by that address holds on to the queue so that cannot happen.
  cl_uint references = 0;
  clGetCommandQueueInfo(queue, CL_QUEUE_REFERENCE_COUNT, sizeof references, &references, nullptr);
  EXPECT_GT(references, 1u);
  clReleaseCommandQueue(queue);
  EXPECT_EQ(StreamClutCache::get(queue, space, VLMR_Inverse), uploaded);
}

}  // namespace
