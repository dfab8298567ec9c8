/*
 * Tests for Kernel, Command and Function that run against the fake back end, which SetUp resets
 * before each test. Each test makes textures on a made-up queue handle, runs a kernel, and reads
 * fake::state().launches to check which textures were bound, the argument bytes and the grid size.
 */
#include "velmarin/gpu/function.h"

#include <gtest/gtest.h>

#include "fake_backend.h"

namespace {

using velmarin::CommandEncoder;
using velmarin::Kernel;
using velmarin::TextureDesc;
using velmarin::TextureHolder;

class FunctionTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }

  std::shared_ptr<TextureHolder> texture(std::size_t width, std::size_t height) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    return TextureHolder::Make(queue_, desc);
  }

  velmarin::CommandQueue queue_ = reinterpret_cast<velmarin::CommandQueue>(0x10);
};

// The source binds at index 0. The destination binds at 1 when a source is present and at 0 when
// it is alone. The float that encode_functor sets at index 2 comes out as four bytes.
TEST_F(FunctionTest, ProcessBindsTexturesFirstThenOwnArgumentsOverTheDestination) {
  struct Case {
    bool source;
    bool destination;
    std::size_t destination_index;
    std::size_t work_width;
  };
  const auto source = texture(30, 10);
  const auto destination = texture(40, 20);
  // Both textures, or the destination alone, give a work width of 40 (the destination's). The
  // source alone gives its own width of 30.
  for (const Case& c : {Case{true, true, 1, 40}, Case{true, false, 0, 30}, Case{false, true, 0, 40}}) {
    fake::reset();
    Kernel kernel(queue_, "kernel_sample", c.source ? source : nullptr, c.destination ? destination : nullptr);
    kernel.encode_functor = [](CommandEncoder& encoder) {
      encoder.set(2.5f, 2);
      return CommandEncoder::Size{};
    };
    kernel.process();

    ASSERT_EQ(fake::state().launches.size(), 1u);
    const fake::Launch& launch = fake::state().launches[0];
    EXPECT_EQ(launch.kernel_name, "kernel_sample");
    if (c.source) {
      EXPECT_EQ(launch.textures.at(0), source.get());
    }
    if (c.destination) {
      EXPECT_EQ(launch.textures.at(c.destination_index), destination.get());
    }
    EXPECT_EQ(launch.bytes.at(2).size(), 4u);
    // Rounded up to a multiple of 16: (30 + 15) / 16 * 16 = 32 and (40 + 15) / 16 * 16 = 48.
    EXPECT_EQ(launch.compute_size.grid.width, (c.work_width + 15) / 16 * 16);
  }
}

// With no textures and no size functor there is nothing to size the work from. process throws this
// message and records no launch.
TEST_F(FunctionTest, KernelWithoutTexturesFailsBeforeLaunching) {
  Kernel kernel(queue_, "kernel_lonely");
  try {
    kernel.process();
    FAIL() << "expected a failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "get_encoder_size must be defined for kernel: kernel_lonely");
  }
  EXPECT_TRUE(fake::state().launches.empty());
}

TEST_F(FunctionTest, ProcessWithTexturesReplacesTheKernelsTextures) {
  Kernel kernel(queue_, "kernel_sample");
  const auto source = texture(4, 4);
  const auto destination = texture(8, 8);
  // The textures passed here are stored on the kernel, so the getters return them afterwards.
  kernel.process(source, destination);
  EXPECT_EQ(kernel.get_source(), source);
  EXPECT_EQ(kernel.get_destination(), destination);
  EXPECT_EQ(fake::state().launches.at(0).textures.at(1), destination.get());
}

TEST_F(FunctionTest, SizeOfANullTextureIsZero) {
  // A null texture yields zero extents instead of failing.
  EXPECT_EQ(CommandEncoder::Size::From(nullptr), (CommandEncoder::Size{0, 0, 0}));
}

// Depth 4 gives a 3D texture, depth 1 with height 8 gives 2D, and height and depth 1 give 1D. The
// format is rgba32float.
TEST_F(FunctionTest, MakeTextureChoosesTheTypeFromTheExtents) {
  velmarin::Command command(queue_, false);
  EXPECT_EQ(command.make_texture(8, 8, 4)->get_type(), TextureDesc::i3d);
  EXPECT_EQ(command.make_texture(8, 8, 1)->get_type(), TextureDesc::i2d);
  EXPECT_EQ(command.make_texture(8, 1, 1)->get_type(), TextureDesc::i1d);
  EXPECT_EQ(command.make_texture(8, 1, 1)->get_pixel_format(), TextureDesc::rgba32float);
}

TEST_F(FunctionTest, WaitFlagChangesForLaterLaunches) {
  // The wait flag set at construction can be changed afterwards. The queue is returned as it was
  // given.
  velmarin::Function function(queue_, "kernel_sample", false);
  EXPECT_FALSE(function.get_wait_completed());
  function.set_wait_completed(true);
  EXPECT_TRUE(function.get_wait_completed());
  EXPECT_EQ(function.get_command_queue(), queue_);
}

}  // namespace
