#include "velmarin/platforms/opencl/function.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "opencl_test_support.h"
#include "velmarin/gpu/function.h"
#include "velmarin/gpu/keyed_cache.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/memory.h"
#include "velmarin/platforms/opencl/program_cache.h"

namespace {

using velmarin::CommandEncoder;
using velmarin::Function;

std::string construction_error(const std::string& kernel, const std::string& library = "") {
  try {
    Function function(velmarin::testing::shared_queue(), kernel, false, library);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "no error";
}

TEST(OpenClFunction, LaunchGeometryFollowsTheKernelsWorkGroupSize) {
  Function function(velmarin::testing::shared_queue(), velmarin::kernel_names::crop);
  const std::size_t limit = function.get_block_max_size();
  ASSERT_GE(limit, 16u);
  const CommandEncoder::ComputeSize size = function.get_compute_size(1920, 1080, 1);
  EXPECT_LE(size.block.width * size.block.height, limit);
  EXPECT_EQ(size.grid.width % size.block.width, 0u);
  EXPECT_EQ(size.grid.height % size.block.height, 0u);
  EXPECT_GE(size.grid.width, 1920u);
  EXPECT_LT(size.grid.height - 1080, size.block.height);
  EXPECT_EQ(size.block.depth, 1u);
}

TEST(OpenClFunction, MissingKernelFailsEveryTime) {
  EXPECT_EQ(construction_error("kernel_missing"), "Unable to create kernel for: kernel_missing");
  EXPECT_EQ(construction_error("kernel_missing"), "Unable to create kernel for: kernel_missing");
}

TEST(OpenClFunction, NamedLibrariesAreFoundBySymbol) {
  EXPECT_EQ(velmarin::opencl::embedded_symbol_name("a.b/c"), "a_b_c");
  EXPECT_EQ(velmarin::opencl::embedded_symbol_name("a\\b"), "a\\b");
  EXPECT_EQ(velmarin::opencl::get_embedded_source("tests/echo.cl").find("kernel_echo_scalars") != std::string::npos,
            true);
  EXPECT_EQ(construction_error("kernel_any", "no/such.lib"),
            "could not find embedded opencl code for 'no/such.lib' error: kernel source is not found");
}

// A host may destroy its queue and make another at the same address; the
// caches keyed by the queue keep it alive so that cannot happen under them.
// A queue keeps its address while the caches know it; clearing them (as the
// plug-in's unload does) gives every reference back.
TEST(OpenClFunction, CachesHoldTheirQueueUntilCleared) {
  cl_command_queue queue = velmarin::testing::new_queue();
  const auto references = [queue] {
    cl_uint count = 0;
    EXPECT_EQ(clGetCommandQueueInfo(queue, CL_QUEUE_REFERENCE_COUNT, sizeof count, &count, nullptr), CL_SUCCESS);
    return count;
  };
  { Function function(queue, velmarin::kernel_names::crop); }
  EXPECT_GT(references(), 1u);
  velmarin::clear_process_wide_caches();
  EXPECT_EQ(references(), 1u);
  clReleaseCommandQueue(queue);
}

// Two renders on one host queue share the kernel object, which keeps the bound
// arguments: each launch must run with the arguments its own binder set.
TEST(OpenClFunction, ConcurrentLaunchesOfASharedKernelKeepTheirArguments) {
  const velmarin::CommandQueue queue = velmarin::testing::shared_queue();
  constexpr int kThreads = 4;
  constexpr int kRounds = 60;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Function function(queue, "kernel_echo_scalars", true, "tests/echo.cl");
      const auto out = velmarin::MemoryHolder::Make(queue, nullptr, 8 * 4, 1);
      for (int round = 0; round < kRounds; ++round) {
        const std::int32_t value = t * 1000 + round;
        function.execute([&](CommandEncoder& e) {
          e.set_arguments(0, out, false, value, std::uint32_t{0}, 0.0f, std::int16_t{0}, std::uint16_t{0}, 'x',
                          std::uint8_t{0});
          return CommandEncoder::Size{1, 1, 1};
        });
        std::uint32_t words[8] = {};
        out->get_contents(words, sizeof words);
        if (static_cast<std::int32_t>(words[1]) != value) ++mismatches;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
