/*
 * Exercises Rgba2Texture uploads and RgbaFromTexture read-backs of a 2x1 RGBA image against the
 * fake back end, whose recorded launches, fills and reads show which path each call took. Device
 * float buffers are copied straight into the texture with no launch; half floats, host buffers and
 * named custom kernels go through kernel launches; a host buffer over a float texture is read back
 * as bytes. SetUp resets the fake before each test, so its records hold only that test's calls.
 */
#include "velmarin/gpu/rgba_transfer.h"

#include <gtest/gtest.h>

#include <array>

#include "fake_backend.h"

namespace {

using velmarin::Rgba2Texture;
using velmarin::RgbaFromTexture;
using velmarin::TextureDesc;
using velmarin::TextureHolder;

// Shares one queue handle, one host pixel array and one device buffer address across the tests.
class RgbaTransferTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }

  // Builds a 2x1 texture of the given format through TextureHolder::Make, the same size as
  // pixels_, so a read-back into pixels_ fits.
  std::shared_ptr<TextureHolder> texture(TextureDesc::PixelFormat format) {
    TextureDesc desc;
    desc.width = 2;
    desc.height = 1;
    desc.pixel_format = format;
    return TextureHolder::Make(queue_, desc);
  }

  // Kernel names in launch order, so a comparison checks both which kernels ran and in which
  // order.
  static std::vector<std::string> launched() {
    std::vector<std::string> names;
    for (const fake::Launch& launch : fake::state().launches) names.push_back(launch.kernel_name);
    return names;
  }

  // A fixed non-null address used as the queue handle; the tests never dereference it.
  velmarin::CommandQueue queue_ = reinterpret_cast<velmarin::CommandQueue>(0x10);
  // Eight floats: 2x1 pixels of four channels each, the host side of every transfer.
  std::array<float, 8> pixels_{};
  // Passed only where the device flag is true, so the test itself never reads or writes through
  // it.
  void* device_buffer_ = reinterpret_cast<void*>(0x20);
};

TEST_F(RgbaTransferTest, DeviceFloatBuffersAreCopiedWithoutALaunch) {
  Rgba2Texture upload(queue_, device_buffer_, 2, 1, true);
  ASSERT_NE(upload.get_texture(), nullptr);
  EXPECT_EQ(upload.get_texture()->get_pixel_format(), TextureDesc::rgba32float);
  // The upload leaves exactly one recorded fill and no kernel launch.
  EXPECT_EQ(fake::state().texture_fills, std::vector<int>{2});
  RgbaFromTexture(queue_, device_buffer_, upload.get_texture(), true);
  EXPECT_EQ(fake::state().texture_reads, std::vector<std::string>{"contents"});
  EXPECT_TRUE(fake::state().launches.empty());
}

// Each case uploads and then reads back, so the launch list holds exactly one upload kernel
// followed by one download kernel.
TEST_F(RgbaTransferTest, KernelsRunForHalfFloatsHostBuffersAndCustomKernels) {
  struct Case {
    const char* what;
    bool device;
    bool half;
    std::string upload_kernel;
    std::string download_kernel;
  };
  const Case cases[] = {
      {"device, half floats", true, true, "kernel_buffer_to_texture", "kernel_texture_to_buffer"},
      {"host, half floats", false, true, "kernel_buffer_to_texture", "kernel_texture_to_buffer"},
      {"device, custom kernels", true, false, "kernel_my_upload", "kernel_my_download"},
  };
  for (const Case& c : cases) {
    fake::reset();
    // Host cases pass the real pixel array, so the read-back has a destination of the right size.
    void* buffer = c.device ? device_buffer_ : pixels_.data();
    Rgba2Texture upload(queue_, buffer, 2, 1, c.device, c.half, c.upload_kernel);
    const auto uploaded = upload.get_texture();
    EXPECT_EQ(uploaded->get_pixel_format(), c.half ? TextureDesc::rgba16float : TextureDesc::rgba32float) << c.what;
    RgbaFromTexture(queue_, buffer, uploaded, c.device, c.half, c.download_kernel);
    // The extra parentheses keep the braced vector's comma from splitting the macro arguments.
    EXPECT_EQ(launched(), (std::vector<std::string>{c.upload_kernel, c.download_kernel})) << c.what;
    // Buffer at 0 and texture at 1 up; texture at 0 and buffer at 1 down.
    EXPECT_EQ(fake::state().launches.at(0).textures.count(1), 1u) << c.what;
    EXPECT_EQ(fake::state().launches.at(1).textures.count(0), 1u) << c.what;
    // A host buffer is read back from the converted device buffer, never raw from the texture.
    const std::vector<std::string> reads = c.device ? std::vector<std::string>{} : std::vector<std::string>{"buffer"};
    EXPECT_EQ(fake::state().texture_reads, reads) << c.what;
  }
}

TEST_F(RgbaTransferTest, HalfFloatTexturesAreConvertedEvenWithoutTheFlag) {
  const auto half = texture(TextureDesc::rgba16float);
  // Both calls pass false for the half flag; the texture's half-float format alone forces the
  // conversion kernel, for the host buffer and the device buffer alike.
  RgbaFromTexture(queue_, pixels_.data(), half, false, false);
  RgbaFromTexture(queue_, device_buffer_, half, true, false);
  EXPECT_EQ(launched(), (std::vector<std::string>{"kernel_texture_to_buffer", "kernel_texture_to_buffer"}));
  // Only the host call reads back, from the converted buffer.
  EXPECT_EQ(fake::state().texture_reads, std::vector<std::string>{"buffer"});
}

TEST_F(RgbaTransferTest, HostFloatTexturesAreReadBackDirectly) {
  // A float texture read into host memory needs no conversion, so no launch is recorded.
  RgbaFromTexture(queue_, pixels_.data(), texture(TextureDesc::rgba32float), false, false);
  EXPECT_TRUE(fake::state().launches.empty());
  EXPECT_EQ(fake::state().texture_reads, std::vector<std::string>{"bytes"});
}

// With read_failure set, every read-back fails; each call here, including those with a null buffer
// or null texture, must surface as std::runtime_error.
TEST_F(RgbaTransferTest, FailedReadBacksAreErrors) {
  fake::state().read_failure = true;
  const auto source = texture(TextureDesc::rgba32float);
  const auto half = texture(TextureDesc::rgba16float);
  EXPECT_THROW(RgbaFromTexture(queue_, pixels_.data(), source, false), std::runtime_error);
  EXPECT_THROW(RgbaFromTexture(queue_, device_buffer_, source, true), std::runtime_error);
  EXPECT_THROW(RgbaFromTexture(queue_, pixels_.data(), half, false), std::runtime_error);
  EXPECT_THROW(RgbaFromTexture(queue_, nullptr, source, false), std::runtime_error);
  EXPECT_THROW(RgbaFromTexture(queue_, pixels_.data(), nullptr, false), std::runtime_error);
}

// A null host buffer does not throw: the width is still kept, but no texture is made and nothing
// is launched.
TEST_F(RgbaTransferTest, NullBufferKeepsNoTexture) {
  Rgba2Texture upload(queue_, nullptr, 2, 1, false);
  EXPECT_EQ(upload.get_texture(), nullptr);
  EXPECT_EQ(upload.get_width(), 2u);
  EXPECT_TRUE(fake::state().launches.empty());
}

}  // namespace
