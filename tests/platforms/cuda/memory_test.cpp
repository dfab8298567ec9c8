// CUDA linear buffers: owned and wrapped memory, read-backs, on the stand-in
// driver.

#include <gtest/gtest.h>

#include <numeric>

#include "stand_in_driver.h"
#include "velmarin/gpu/memory.h"

namespace {

using velmarin::MemoryHolder;
using velmarin::testing::StandInDriver;

TEST(CudaMemory, MakesAndFillsABufferOfItsOwn) {
  StandInDriver driver;
  const CUstream stream = driver.add_stream();
  const auto empty = MemoryHolder::Make(stream, nullptr, 256, 1);
  EXPECT_EQ(empty->get_length(), 256u);
  ASSERT_NE(empty->get_pointer(), nullptr);
  // The buffer's pointer addresses a CUdeviceptr holding its device address, which is the form a
  // kernel argument takes.
  EXPECT_EQ(*static_cast<const CUdeviceptr*>(empty->get_pointer()), reinterpret_cast<CUdeviceptr>(empty->get_memory()));

  std::vector<std::uint8_t> bytes(256);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
  const auto filled = MemoryHolder::Make(stream, bytes.data(), bytes.size(), 1);
  std::vector<std::uint8_t> short_buffer(255, 7);
  // A destination one byte too short is refused with 603, and nothing is written into it.
  const velmarin::Error refused = filled->get_contents(short_buffer.data(), short_buffer.size());
  EXPECT_EQ(refused.value(), 603);
  EXPECT_EQ(refused.message(), "Buffer length not enough to copy memory object");
  EXPECT_EQ(short_buffer, std::vector<std::uint8_t>(255, 7));

  std::vector<std::uint8_t> long_buffer(300, 0);
  // A longer destination gets the first 256 bytes copied and the rest left alone, so byte 256
  // stays 0.
  EXPECT_EQ(filled->get_contents(long_buffer.data(), long_buffer.size()).value(), 0);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), long_buffer.begin()));
  EXPECT_EQ(long_buffer[256], 0);
  // Complete when it reports success.
  EXPECT_EQ(driver.stream_synchronizations, (std::vector<CUstream>{stream}));
  EXPECT_TRUE(driver.context_stack().empty());
}

TEST(CudaMemory, ZeroLengthIsRefused) {
  StandInDriver driver;
  try {
    // A zero length throws before any allocation, so the driver holds no memory afterwards.
    MemoryHolder::Make(driver.add_stream(), nullptr, 0, 1);
    FAIL() << "a buffer was made";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Device memory could not be allocated with size: 0");
  }
  EXPECT_TRUE(driver.memory.empty());
}

TEST(CudaMemory, AFailedUploadFreesTheNewBuffer) {
  StandInDriver driver;
  // The upload fails after allocation; the new buffer must be freed and the context popped before
  // the throw.
  driver.failures["memcpy_async"] = cudaErrorInvalidValue;
  const std::vector<std::uint8_t> bytes(64, 1);
  EXPECT_THROW(MemoryHolder::Make(driver.add_stream(), bytes.data(), bytes.size(), 1), std::runtime_error);
  EXPECT_TRUE(driver.memory.empty());
  EXPECT_TRUE(driver.context_stack().empty());
}

TEST(CudaMemory, WrappedMemoryRunsFromThePointerToTheEndOfItsAllocation) {
  StandInDriver driver;
  const CUstream stream = driver.add_stream();
  const auto owner = MemoryHolder::Make(stream, nullptr, 1024, 1);
  auto* start = static_cast<std::byte*>(owner->get_memory());
  {
    const auto whole = MemoryHolder::Make(stream, static_cast<void*>(start));
    EXPECT_EQ(whole->get_length(), 1024u);
    const auto tail = MemoryHolder::Make(stream, static_cast<void*>(start + 100));
    // A wrapped pointer's length runs to the end of its allocation: 1024 - 100 = 924.
    EXPECT_EQ(tail->get_length(), 924u);
    std::vector<std::uint8_t> read;
    // Reading into an empty vector sizes it to the holder's length.
    EXPECT_EQ(tail->get_contents(read).value(), 0);
    EXPECT_EQ(read.size(), 924u);
  }
  // Wrapping holders never free what they wrap.
  EXPECT_TRUE(driver.freed_memory.empty());
  EXPECT_EQ(driver.memory.size(), 1u);
}

TEST(CudaMemory, UnknownDeviceMemoryCannotBeWrapped) {
  StandInDriver driver;
  int host_value = 0;
  try {
    // A host address is not in any driver allocation, so the address-range query fails with
    // NOT_FOUND.
    MemoryHolder::Make(driver.add_stream(), static_cast<void*>(&host_value));
    FAIL() << "host memory was wrapped";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("(CUDA_ERROR_NOT_FOUND), kernel: ; : cuMemGetAddressRange (&pbase, "
                                         "&length_, memobj_ )"),
              std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(driver.context_stack().empty());
}

TEST(CudaMemory, OwnedMemoryIsFreedWithItsHolder) {
  StandInDriver driver;
  void* address = nullptr;
  {
    // Allocated here with length 32 and owned by the holder, so its memory is freed when the
    // holder goes out of scope.
    const auto buffer = MemoryHolder::Make(driver.add_stream(), nullptr, 32, 8);
    address = buffer->get_memory();
  }
  EXPECT_TRUE(driver.freed_memory.contains(address));
  EXPECT_TRUE(driver.memory.empty());
}

}  // namespace
