// Kernel lookup, launch geometry and launch of CUDA functions, on the
// stand-in driver.

#include <gtest/gtest.h>

#include "stand_in_driver.h"
#include "velmarin/gpu/function.h"
#include "velmarin/platforms/cuda/library_path.h"

namespace {

using velmarin::CommandEncoder;
using velmarin::testing::StandInDevice;
using velmarin::testing::StandInDriver;

// An explicit path, so module loading does not fall back to the bundle's module used when the path
// is empty.
constexpr const char* kLibrary = "/opt/kernels/test.fatbin";

// One launch binding a single int at index 0, over `size`.
void launch_one(velmarin::Function& function, CommandEncoder::Size size = {1, 1, 1}) {
  // execute hands the binder an encoder, then launches over the size the binder returns.
  function.execute([size](CommandEncoder& encoder) {
    encoder.set(std::int32_t{1}, 0);
    return size;
  });
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
bool ends_with(const std::string& text, const std::string& end) { return text.ends_with(end); }

// Returns the message of a std::runtime_error thrown by action, or an empty string if nothing is
// thrown. Other exception types propagate.
std::string failure_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(CudaFunction, AModuleIsLoadedOncePerStreamAndAKernelLookedUpOnce) {
  StandInDriver driver;
  const CUstream first = driver.add_stream();
  const CUstream second = driver.add_stream();

  velmarin::Function crop(first, "kernel_crop", false, kLibrary);
  velmarin::Function flip(first, "kernel_flip", false, kLibrary);
  velmarin::Function crop_again(first, "kernel_crop", false, kLibrary);
  // crop and flip share one module load on the first stream. crop_again reuses the first lookup,
  // so there are two lookups for three functions.
  EXPECT_EQ(driver.module_load_paths, (std::vector<std::string>{kLibrary}));
  EXPECT_EQ(driver.function_lookups, 2);

  // A second stream gets its own module load and lookup: 2 loads, 3 lookups.
  velmarin::Function crop_elsewhere(second, "kernel_crop", false, kLibrary);
  EXPECT_EQ(driver.module_load_paths.size(), 2u);
  EXPECT_EQ(driver.function_lookups, 3);
  // An empty context stack shows every context push during construction was matched by a pop.
  EXPECT_TRUE(driver.context_stack().empty());
}

TEST(CudaFunction, AnEmptyLibraryPathLoadsTheBundlesModule) {
  StandInDriver driver;
  velmarin::Function crop(driver.add_stream(), "kernel_crop");
  ASSERT_EQ(driver.module_load_paths.size(), 1u);
  // Constructed without a library path, the function loads the bundle's default module.
  EXPECT_EQ(driver.module_load_paths[0], velmarin::ofx::get_gpu_lib_path());
  EXPECT_TRUE(ends_with(driver.module_load_paths[0], "/Contents/Resources/default.fatbin"));
}

TEST(CudaFunction, AMissingKernelFailsWithTheDriverErrorAndTheKernelName) {
  StandInDriver driver;
  driver.absent_kernels = {"kernel_nowhere"};
  const CUstream stream = driver.add_stream();
  const std::string text = failure_of([&] { velmarin::Function(stream, "kernel_nowhere", false, kLibrary); });
  // The message starts with the CUDA error prefix and source location. It then gives the code and
  // name, the failing call as text, and ends with the kernel name.
  EXPECT_TRUE(text.starts_with("CUDA error at ")) << text;
  EXPECT_TRUE(contains(text, "function.cpp:")) << text;
  EXPECT_TRUE(contains(text, " 500(CUDA_ERROR_NOT_FOUND), kernel: ; : "
                             "cuModuleGetFunction(&kernel_, module, kernel_name_.c_str()) kernel: kernel_nowhere"))
      << text;
  EXPECT_TRUE(ends_with(text, " kernel: kernel_nowhere")) << text;
  // The context is popped even when construction throws.
  EXPECT_TRUE(driver.context_stack().empty());

  // The module stays loaded for the stream's other kernels.
  velmarin::Function crop(stream, "kernel_crop", false, kLibrary);
  EXPECT_EQ(driver.module_load_paths.size(), 1u);
}

TEST(CudaFunction, AModuleThatCannotBeLoadedNamesItsPath) {
  StandInDriver driver;
  // Injects a failure into module loading; the message must then end with the module path.
  driver.failures["cu_module_load"] = CUDA_ERROR_FILE_NOT_FOUND;
  const std::string text = failure_of([&] { velmarin::Function(driver.add_stream(), "kernel_crop", false, kLibrary); });
  EXPECT_TRUE(contains(text, " 301(CUDA_ERROR_FILE_NOT_FOUND), kernel: ; : cuModuleLoad(&module, p_path.c_str())"))
      << text;
  EXPECT_TRUE(ends_with(text, std::string(" module: ") + kLibrary)) << text;
  EXPECT_TRUE(driver.context_stack().empty());
}

TEST(CudaFunction, LaunchGeometryUsesSquareBlocksWithinTheFunctionsLimit) {
  struct Case {
    int blocks_per_multiprocessor;
    int function_max_threads;
    std::size_t width, height, depth;
    CommandEncoder::ComputeSize expected;
  };
  // The third field is grid width times height. Case 1: 16x16 blocks over 1000x500 give
  // ceil(1000/16)=63 by ceil(500/16)=32. Case 2: 32x32 blocks give 32 by 16. Case 4: a 100-thread
  // limit gives 10x10 blocks, so 1000x1 gives 100 by 1. Case 5: depth 65 becomes the grid depth
  // with 1-deep blocks, and 65/16 rounds up to 5.
  const Case cases[] = {
      {16, 1024, 1000, 500, 1, {{63, 32, 1}, {16, 16, 1}, 63 * 32}},
      {32, 1024, 1000, 500, 1, {{32, 16, 1}, {32, 32, 1}, 32 * 16}},
      // 32 x 32 = 1024 threads exceed a 256-thread kernel: 16 x 16 blocks.
      {32, 256, 1000, 500, 1, {{63, 32, 1}, {16, 16, 1}, 63 * 32}},
      {16, 100, 1000, 1, 1, {{100, 1, 1}, {10, 10, 1}, 100}},
      {16, 1024, 65, 65, 65, {{5, 5, 65}, {16, 16, 1}, 25}},
  };
  for (const Case& c : cases) {
    StandInDevice device;
    device.max_blocks_per_multiprocessor = c.blocks_per_multiprocessor;
    StandInDriver driver({device});
    driver.function_max_threads["kernel_crop"] = c.function_max_threads;
    velmarin::Function crop(driver.add_stream(), "kernel_crop", false, kLibrary);
    // The block limit reported is the kernel's own maximum thread count attribute.
    EXPECT_EQ(crop.get_block_max_size(), static_cast<std::size_t>(c.function_max_threads));
    EXPECT_EQ(crop.get_compute_size(c.width, c.height, c.depth), c.expected)
        << c.blocks_per_multiprocessor << " blocks, " << c.function_max_threads << " threads, width " << c.width;
  }
}

TEST(CudaFunction, LaunchesOnTheCommandsStreamOverTheBinderSize) {
  StandInDriver driver;
  const CUstream stream = driver.add_stream();
  velmarin::Function crop(stream, "kernel_crop", false, kLibrary);
  launch_one(crop, {40, 20, 1});
  ASSERT_EQ(driver.launches.size(), 1u);
  EXPECT_EQ(driver.launches[0].stream, stream);
  // 40x20 over 16x16 blocks rounds up to a 3x2 grid.
  EXPECT_EQ(driver.launches[0].grid, (std::array<unsigned int, 3>{3, 2, 1}));
  EXPECT_EQ(driver.launches[0].block, (std::array<unsigned int, 3>{16, 16, 1}));
  // Without the wait flag nothing waits.
  EXPECT_EQ(driver.events_created, 0);
  EXPECT_TRUE(driver.stream_synchronizations.empty());
  EXPECT_TRUE(driver.context_stack().empty());
}

TEST(CudaFunction, AWaitedLaunchSynchronisesItsOwnStreamAndDestroysItsEvent) {
  StandInDriver driver;
  const CUstream stream = driver.add_stream();
  velmarin::Function crop(stream, "kernel_crop", true, kLibrary);
  launch_one(crop);
  // With the wait flag set, the event is recorded on the function's own stream and waited on once.
  EXPECT_EQ(driver.event_record_streams, (std::vector<CUstream>{stream}));
  EXPECT_EQ(driver.event_synchronizations, 1);
  EXPECT_EQ(driver.events_created, driver.events_destroyed);
  EXPECT_GE(driver.events_created, 1);

  // A failed wait still destroys the event and balances the context.
  driver.failures["event_synchronize"] = cudaErrorLaunchFailure;
  const std::string text = failure_of([&] { launch_one(crop); });
  EXPECT_TRUE(contains(text, "(cudaErrorLaunchFailure), kernel: kernel_crop; : cudaEventSynchronize(stop)")) << text;
  EXPECT_EQ(driver.events_created, driver.events_destroyed);
  EXPECT_TRUE(driver.context_stack().empty());
}

TEST(CudaFunction, AnUnboundArgumentIsRefusedBeforeTheLaunch) {
  StandInDriver driver;
  velmarin::Function crop(driver.add_stream(), "kernel_crop", false, kLibrary);
  const std::string text = failure_of([&] {
    crop.execute([](CommandEncoder& encoder) {
      encoder.set(std::int32_t{1}, 0);
      encoder.set(std::int32_t{3}, 2);
      return CommandEncoder::Size{8, 8, 1};
    });
  });
  // Indices 0 and 2 are bound but 1 is not, so execute refuses before calling the driver, naming
  // the kernel and the missing index.
  EXPECT_EQ(text, "Unable to launch kernel kernel_crop: argument 1 is not bound");
  EXPECT_TRUE(driver.launches.empty());
  EXPECT_TRUE(driver.context_stack().empty());
}

TEST(CudaFunction, ALaunchFailureNamesTheKernel) {
  StandInDriver driver;
  driver.failures["cu_launch_kernel"] = CUDA_ERROR_LAUNCH_FAILED;
  velmarin::Function crop(driver.add_stream(), "kernel_crop", false, kLibrary);
  const std::string text = failure_of([&] { launch_one(crop); });
  // The message quotes the cuLaunchKernel call text along with the kernel name.
  EXPECT_TRUE(contains(text, " 719(CUDA_ERROR_LAUNCH_FAILED), kernel: kernel_crop; : cuLaunchKernel( kernel_, "
                             "compute_size.grid.width, compute_size.grid.height, compute_size.grid.depth, "
                             "compute_size.block.width, compute_size.block.height, compute_size.block.depth, 0, "
                             "command_->get_cu_command_queue(), encoder->args_.data(), nullptr)"))
      << text;
  EXPECT_TRUE(driver.context_stack().empty());
}

}  // namespace
