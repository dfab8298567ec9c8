// The per-stream record of a CUDA context and its device limits.

#include <gtest/gtest.h>

#include "stand_in_driver.h"
#include "velmarin/platforms/cuda/context.h"

namespace {

using velmarin::TextureDesc;
using velmarin::cuda::Context;
using velmarin::testing::StandInDevice;
using velmarin::testing::StandInDriver;

TEST(CudaContext, AStreamIsAskedOfCudaOnce) {
  StandInDriver driver;
  const CUstream stream = driver.add_stream();
  const Context first(stream);
  const Context second(stream);
  // Both Contexts come from a single driver query for the stream, and neither leaves a context
  // pushed on the driver's stack.
  EXPECT_EQ(driver.stream_context_queries, 1);
  EXPECT_EQ(first.get_command_context(), second.get_command_context());
  EXPECT_EQ(first.get_command_context(), driver.stream_contexts.at(stream));
  EXPECT_TRUE(driver.context_stack().empty());
}

TEST(CudaContext, RecordsTheDeviceOfTheStream) {
  StandInDevice old_device;
  old_device.major = 3;
  old_device.max_threads_per_block = 512;
  // Device 1 has major 3 and reports no half-float support, while the default device 0 does. 3 <<
  // 30 is 3 GiB of memory.
  old_device.total_memory = std::size_t{3} << 30;
  StandInDriver driver({StandInDevice{}, old_device});
  // add_stream(1) places the stream on the second device in the list given to the driver.
  const CUstream stream = driver.add_stream(1);
  const Context context(stream);
  EXPECT_EQ(context.get_device_id(), 1);
  EXPECT_FALSE(context.is_half_float_supported());
  EXPECT_EQ(context.get_max_threads_per_block(), 512u);
  EXPECT_EQ(velmarin::impl::make_command(stream, false)->get_global_memory_size(), std::size_t{3} << 30)
      << "what the caches' device budgets read";
  EXPECT_TRUE(Context(driver.add_stream(0)).is_half_float_supported());
}

TEST(CudaContext, MaxTextureSizeByType) {
  StandInDriver driver;
  const Context context(driver.add_stream());
  using Size = velmarin::CommandEncoder::Size;
  EXPECT_EQ(context.get_max_texture_size(TextureDesc::i1d), (Size{131072, 1, 1}));
  EXPECT_EQ(context.get_max_texture_size(TextureDesc::i2d), (Size{131072, 65536, 1}));
  EXPECT_EQ(context.get_max_texture_size(TextureDesc::i3d), (Size{16384, 16384, 16384}));
  // A type outside the three known ones gets a 1 by 1 by 1 size, not an error.
  EXPECT_EQ(context.get_max_texture_size(static_cast<TextureDesc::Type>(5)), (Size{1, 1, 1}));
}

TEST(CudaContext, AnUnknownStreamFailsWithTheDriversErrorName) {
  StandInDriver driver;
  try {
    // unique_handle gives a handle the driver never issued, so the stream query fails with an
    // invalid handle.
    const Context context(reinterpret_cast<CUstream>(velmarin::testing::unique_handle()));
    FAIL() << "a context was made";
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    // The message starts with "CUDA error at ", then names the source file and line, the numeric
    // code with its name, and the text of the failing call.
    EXPECT_EQ(text.rfind("CUDA error at ", 0), 0u) << text;
    EXPECT_NE(text.find("context.cpp:"), std::string::npos) << text;
    EXPECT_NE(text.find(" 400(CUDA_ERROR_INVALID_HANDLE), kernel: ; : "
                        "cuStreamGetCtx(get_cu_command_queue(), &device_ref_.context)"),
              std::string::npos)
        << text;
  }
}

}  // namespace
