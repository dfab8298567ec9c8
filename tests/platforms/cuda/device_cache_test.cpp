// The CUDA device list, its default device and its stream pools, on the
// stand-in driver.

#include <gtest/gtest.h>

#include <algorithm>

#include "stand_in_driver.h"
#include "velmarin/gpu/device_cache.h"
#include "velmarin/platforms/cuda/device_cache.h"

namespace {

using velmarin::gpu_device_cache;
using velmarin::testing::StandInDevice;
using velmarin::testing::StandInDriver;

// Makes one default device per count, so the devices differ only in their number of
// multiprocessors.
std::vector<StandInDevice> devices_with_multiprocessors(std::vector<int> counts) {
  std::vector<StandInDevice> devices;
  for (int count : counts) {
    StandInDevice device;
    device.multiprocessors = count;
    devices.push_back(device);
  }
  return devices;
}

TEST(CudaDeviceCache, DefaultDeviceHasTheMostMultiprocessorsFirstOnTies) {
  struct Case {
    std::vector<int> multiprocessors;
    std::int64_t default_id;
  };
  // Each row lists the multiprocessor counts and the expected default. The largest count wins and
  // a tie goes to the lowest index: {10, 30, 20} gives 1, {40, 20, 40} gives 0, and all zeros
  // still pick 0.
  for (const Case& c : {Case{{20, 40}, 1}, Case{{40, 40}, 0}, Case{{40, 20, 40}, 0}, Case{{0, 0}, 0},
                        Case{{10, 30, 20}, 1}}) {
    StandInDriver driver(devices_with_multiprocessors(c.multiprocessors));
    gpu_device_cache cache;
    EXPECT_EQ(cache.get_device_id(cache.get_default_device()), c.default_id) << ::testing::PrintToString(c.multiprocessors);
    EXPECT_EQ(cache.get_device_list(velmarin::device_type::gpu).size(), c.multiprocessors.size());
  }
}

TEST(CudaDeviceCache, EachDeviceGetsAContextWithSixteenStreams) {
  StandInDriver driver(devices_with_multiprocessors({10, 20}));
  {
    gpu_device_cache cache;
    // Two devices give two contexts of sixteen streams each, 32 in all. Destroying the cache at
    // the closing brace releases every one.
    EXPECT_EQ(driver.contexts_created, 2);
    EXPECT_EQ(driver.streams_created, 32);
    // Every stream lives in its device's own context.
    const velmarin::CommandQueue queue = cache.get_command_queue(1);
    // A CommandQueue converts straight to the CUstream, which lets the test look up its context in
    // the driver's record.
    const CUcontext context = driver.stream_contexts.at(static_cast<CUstream>(queue));
    EXPECT_EQ(driver.context_devices.at(context), 1);
    EXPECT_TRUE(driver.context_stack().empty());
  }
  EXPECT_EQ(driver.streams_destroyed, 32);
  EXPECT_EQ(driver.contexts_destroyed, 2);
}

TEST(CudaDeviceCache, TheSeventeenthStreamAddsAnItemForTheDevice) {
  StandInDriver driver;
  gpu_device_cache cache;
  std::vector<velmarin::CommandQueue> lent;
  // Lending all sixteen streams of the first item empties its pool without making a new context.
  for (int i = 0; i < 16; ++i) lent.push_back(cache.get_command_queue(0));
  EXPECT_EQ(driver.contexts_created, 1);

  const velmarin::CommandQueue seventeenth = cache.get_command_queue(0);
  ASSERT_NE(seventeenth, nullptr);
  // The seventeenth request adds a second context with its own sixteen streams, so streams_created
  // reaches 32.
  EXPECT_EQ(driver.contexts_created, 2);
  EXPECT_EQ(driver.streams_created, 32);
  EXPECT_EQ(std::count(lent.begin(), lent.end(), seventeenth), 0);
  // The device is listed once, whatever its number of items.
  EXPECT_EQ(cache.get_device_list(velmarin::device_type::gpu).size(), 1u);

  lent.push_back(seventeenth);
  for (velmarin::CommandQueue queue : lent) EXPECT_TRUE(cache.return_command_queue(queue));
  // Once every stream is returned, the next request gets the first stream that was lent, and no
  // third context is made.
  EXPECT_EQ(cache.get_command_queue(0), lent.front());
  EXPECT_EQ(driver.contexts_created, 2);
}

TEST(CudaDeviceCache, UnknownIdsLendNothingAndMakeNothing) {
  StandInDriver driver;
  gpu_device_cache cache;
  EXPECT_EQ(cache.get_command_queue(3), nullptr);
  EXPECT_EQ(cache.get_command_queue(-1), nullptr);
  EXPECT_EQ(driver.contexts_created, 1);
  EXPECT_EQ(cache.get_device(3), nullptr);
  EXPECT_EQ(cache.get_device_id(nullptr), -1);
  // A queue that the cache never lent is refused.
  EXPECT_FALSE(cache.return_command_queue(reinterpret_cast<velmarin::CommandQueue>(0x40)));
}

TEST(CudaDeviceCache, EveryDeviceIsAGpu) {
  StandInDriver driver;
  gpu_device_cache cache;
  EXPECT_TRUE(cache.get_device_list(velmarin::device_type::cpu).empty());
  EXPECT_EQ(cache.get_device_list().size(), 1u);
  EXPECT_EQ(cache.get_device_type(cache.get_default_device()), velmarin::device_type::gpu);
}

TEST(CudaDeviceCache, AFailedCountQueryMeansNoDevices) {
  StandInDriver driver;
  // A failing device count is treated as zero devices, not as an error.
  driver.device_count_fails = true;
  gpu_device_cache cache;
  EXPECT_TRUE(cache.get_device_list(velmarin::device_type::gpu).empty());
  EXPECT_EQ(cache.get_default_device(), nullptr);
  EXPECT_EQ(cache.get_default_command_queue(), nullptr);
}

TEST(CudaDeviceCache, AFailedItemFailsTheCacheAndLeavesNothingBehind) {
  StandInDriver driver;
  // Making a stream fails with out of memory. The message must carry the runtime error and the
  // failing call, and the context already made must be destroyed.
  driver.failures["stream_create"] = cudaErrorMemoryAllocation;
  try {
    gpu_device_cache cache;
    FAIL() << "the cache was made";
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("2(cudaErrorMemoryAllocation), kernel: ; : cudaStreamCreate(&stream)"), std::string::npos)
        << text;
  }
  EXPECT_EQ(driver.contexts_destroyed, 1);
  EXPECT_TRUE(driver.context_stack().empty());
}

}  // namespace
