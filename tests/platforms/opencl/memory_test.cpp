/*
 * Tests MemoryHolder on the shared OpenCL queue: buffers made from host bytes, the length checks
 * on reading them back, a failing empty allocation, wrapping a cl_mem the test created without
 * taking it over, and refusing to wrap an image. Each test builds its own holders; make_error
 * turns a failed allocation into its message so the exact text can be compared.
 */
#include "velmarin/platforms/opencl/memory.h"

#include <gtest/gtest.h>

#include "opencl_test_support.h"

namespace {

using velmarin::MemoryHolder;

// Allocates `length` bytes with no host data and returns the runtime_error's text, or "no error"
// when Make succeeds.
std::string make_error(std::size_t length) {
  try {
    MemoryHolder::Make(velmarin::testing::shared_queue(), nullptr, length, 1);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "no error";
}

TEST(OpenClMemory, NewBufferHasItsLengthAndChecksReadBackLengths) {
  const auto queue = velmarin::testing::shared_queue();
  std::vector<std::uint8_t> values(256);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint8_t>(i);
  const auto buffer = MemoryHolder::Make(queue, values.data(), values.size(), 1);
  EXPECT_EQ(buffer->get_length(), 256u);
  EXPECT_NE(buffer->get_pointer(), nullptr);
  EXPECT_EQ(*static_cast<cl_mem*>(buffer->get_pointer()), buffer->get_memory());

  // A destination one byte shorter than the 256-byte buffer is refused with error 603, and its
  // contents stay all 7s, so nothing is copied at all.
  std::vector<std::uint8_t> short_buffer(255, 7);
  const velmarin::Error too_short = buffer->get_contents(short_buffer.data(), short_buffer.size());
  EXPECT_EQ(too_short.value(), 603);
  EXPECT_EQ(too_short.message(), "Buffer length not enough to copy memory object");
  EXPECT_EQ(short_buffer, std::vector<std::uint8_t>(255, 7));

  // A larger destination is accepted; only its first 256 bytes are compared, and the rest are not
  // checked.
  std::vector<std::uint8_t> long_buffer(300, 0);
  EXPECT_EQ(buffer->get_contents(long_buffer.data(), long_buffer.size()).value(), 0);
  EXPECT_TRUE(std::equal(values.begin(), values.end(), long_buffer.begin()));

  // The vector overload starts from an empty vector and ends equal to the 256 source bytes.
  std::vector<std::uint8_t> vector;
  EXPECT_EQ(buffer->get_contents(vector).value(), 0);
  EXPECT_EQ(vector, values);
}

TEST(OpenClMemory, EmptyAllocationFails) {
  EXPECT_EQ(make_error(0), "Device memory could not be allocated with size: 0");
  EXPECT_EQ(MemoryHolder::Make(velmarin::testing::shared_queue(), nullptr, 64, 8)->get_length(), 64u);
}

TEST(OpenClMemory, WrappedBufferIsMeasuredAndNeverReleased) {
  const auto queue = static_cast<cl_command_queue>(velmarin::testing::shared_queue());
  cl_context context = nullptr;
  // The buffer is made in the shared queue's own context so that the holder can wrap it.
  clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof context, &context, nullptr);
  cl_int status = CL_SUCCESS;
  cl_mem memory = clCreateBuffer(context, CL_MEM_READ_WRITE, 1024, nullptr, &status);
  ASSERT_EQ(status, CL_SUCCESS);
  {
    const auto wrapped = MemoryHolder::Make(queue, memory);
    EXPECT_EQ(wrapped->get_length(), 1024u);
    EXPECT_EQ(wrapped->get_memory(), memory);
  }
  // After the wrapper is destroyed the count is still 1: the holder did not release the test's
  // reference, and the test drops that reference itself.
  cl_uint references = 0;
  ASSERT_EQ(clGetMemObjectInfo(memory, CL_MEM_REFERENCE_COUNT, sizeof references, &references, nullptr), CL_SUCCESS);
  EXPECT_EQ(references, 1u);
  clReleaseMemObject(memory);
}

TEST(OpenClMemory, WrappingAnImageIsRefused) {
  const auto queue = velmarin::testing::shared_queue();
  const auto texture = velmarin::testing::make_coordinate_texture(queue, 2, 2);
  try {
    // The texture's cl_mem is an image, which Make rejects with a runtime_error.
    MemoryHolder::Make(queue, texture->get_memory());
    FAIL() << "expected a failure";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Device memory is not a memory object");
  }
}

}  // namespace
