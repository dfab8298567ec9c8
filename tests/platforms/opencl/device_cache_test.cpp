/*
 * Checks gpu_device_cache on a host whose only OpenCL devices are CPUs: listing by type mask, the
 * mapping between handles and integer ids, and lending and taking back command queues. Each test
 * builds its own cache, so pools and lent queues do not carry over between tests. Queues come from
 * per-device pool items; the tests expect the first 16 lent queues to share one context and the
 * 17th to have a new one, and a returned queue to be lent again first.
 */
#include "velmarin/platforms/opencl/device_cache.h"

#include <gtest/gtest.h>

#include <set>

#include "opencl_test_support.h"
#include "velmarin/gpu/device_cache.h"

namespace {

using velmarin::CommandQueue;
using velmarin::gpu_device_cache;
namespace device_type = velmarin::device_type;

// Casts the handle to cl_command_queue and reads its CL_QUEUE_CONTEXT; the status of the query is
// not checked.
cl_context context_of(CommandQueue queue) {
  cl_context context = nullptr;
  clGetCommandQueueInfo(static_cast<cl_command_queue>(queue), CL_QUEUE_CONTEXT, sizeof context, &context, nullptr);
  return context;
}

TEST(OpenClDeviceCache, ListsDevicesByTypeMask) {
  gpu_device_cache cache;
  const auto cpus = cache.get_device_list(device_type::cpu);
  ASSERT_FALSE(cpus.empty());
  for (velmarin::DeviceHandle device : cpus) EXPECT_EQ(cache.get_device_type(device), device_type::cpu);
  // The only devices here are CPUs: a GPU-only list is empty, GPU and CPU lists them.
  EXPECT_TRUE(cache.get_device_list(device_type::gpu).empty());
  EXPECT_EQ(cache.get_device_list(), cpus);

  const std::int64_t id = cache.get_device_id(cpus.front());
  // The id is the address of the underlying cl_device_id; a null handle maps to -1 and -1 maps
  // back to null.
  EXPECT_EQ(id, reinterpret_cast<std::intptr_t>(static_cast<clHelper::Device*>(cpus.front())->device_id));
  EXPECT_EQ(cache.get_device(id), cpus.front());
  EXPECT_EQ(cache.get_device_id(nullptr), -1);
  EXPECT_EQ(cache.get_device(-1), nullptr);
  // The default device is the last entry of the list for the full mask.
  EXPECT_EQ(cache.get_default_device(), cache.get_device_list(~0u).back());
}

TEST(OpenClDeviceCache, SeventeenthBorrowAddsAPoolItemForTheDevice) {
  gpu_device_cache cache;
  const std::int64_t id = cache.get_device_id(cache.get_device_list(device_type::cpu).front());
  std::vector<CommandQueue> lent;
  for (int i = 0; i < 17; ++i) lent.push_back(cache.get_command_queue(id));

  // All 17 queues are distinct handles.
  EXPECT_EQ(std::set<CommandQueue>(lent.begin(), lent.end()).size(), 17u);
  for (CommandQueue queue : lent) ASSERT_NE(queue, nullptr);
  // The first 16 share the first item's context; the 17th has a new one.
  for (int i = 1; i < 16; ++i) EXPECT_EQ(context_of(lent[i]), context_of(lent[0]));
  EXPECT_NE(context_of(lent[16]), context_of(lent[0]));
  EXPECT_EQ(cache.get_device_id(cache.get_default_device()), id);

  for (CommandQueue queue : lent) EXPECT_TRUE(cache.return_command_queue(queue));
  // After all queues are returned, the next borrow lends the first one again.
  EXPECT_EQ(cache.get_command_queue(id), lent[0]);
}

TEST(OpenClDeviceCache, ReturnTwiceIsHarmlessAndForeignQueuesAreRefused) {
  gpu_device_cache cache;
  CommandQueue queue = cache.get_default_command_queue();
  ASSERT_NE(queue, nullptr);
  EXPECT_TRUE(cache.return_command_queue(queue));
  // A second return of the same queue still reports success.
  EXPECT_TRUE(cache.return_command_queue(queue));
  EXPECT_EQ(cache.get_default_command_queue(), queue);

  cl_command_queue foreign = velmarin::testing::new_queue();
  // A queue the cache did not lend is refused, so the test releases it itself.
  EXPECT_FALSE(cache.return_command_queue(foreign));
  clReleaseCommandQueue(foreign);
}

TEST(OpenClDeviceCache, UnknownDeviceIdLendsNothing) {
  gpu_device_cache cache;
  EXPECT_EQ(cache.get_command_queue(-1), nullptr);
  EXPECT_EQ(cache.get_command_queue(12345), nullptr);
}

TEST(OpenClDeviceCache, DeviceTypeBitsIgnoreTheDefaultBit) {
  using velmarin::opencl::device_type_bits;
  // GPU maps to 2 and CPU to 4 with or without the default bit; any other value, including a GPU
  // and CPU combination or 0, maps to 8.
  EXPECT_EQ(device_type_bits(CL_DEVICE_TYPE_GPU), 2u);
  EXPECT_EQ(device_type_bits(CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_DEFAULT), 2u);
  EXPECT_EQ(device_type_bits(CL_DEVICE_TYPE_CPU), 4u);
  EXPECT_EQ(device_type_bits(CL_DEVICE_TYPE_CPU | CL_DEVICE_TYPE_DEFAULT), 4u);
  EXPECT_EQ(device_type_bits(CL_DEVICE_TYPE_ACCELERATOR), 8u);
  EXPECT_EQ(device_type_bits(CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_CPU), 8u);
  EXPECT_EQ(device_type_bits(0), 8u);
}

TEST(OpenClDeviceCache, DevicesCarryTheirProperties) {
  // Reads the device list straight from clHelper, without a cache.
  const auto devices = clHelper::get_all_devices();
  ASSERT_FALSE(devices.empty());
  const auto& device = *devices.front();
  EXPECT_FALSE(device.name.empty());
  EXPECT_GT(device.maxComputeUnits, 0);
  EXPECT_GT(device.maxWorkGroupSize, 0);
  EXPECT_GT(device.globalMemSize, 0);
  EXPECT_GT(device.maxClockFrequency, 0.0);
}

}  // namespace
