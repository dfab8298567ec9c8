/*
 * Tests the OpenCL texture holder that TextureHolder::Make builds, on the shared test queue and
 * device. The first tests cover byte lengths per pixel format and round trips from host memory,
 * device images and buffers. Others cover the Error values and messages for short or missing read
 * targets, and the exception types and texts when the device refuses a texture. The last ones
 * cover integer formats seen as normalised floats, the reference a texture keeps on its queue, and
 * the image limits commands report. desc_of builds each descriptor, defaulting to rgba32float.
 */
#include "velmarin/platforms/opencl/texture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "opencl_test_support.h"
#include "velmarin/gpu/function.h"
#include "velmarin/gpu/memory.h"

namespace {

using velmarin::TextureDesc;
using velmarin::TextureHolder;

// Only extent and format are set; type, depth and channels keep TextureDesc's defaults unless a
// test overrides them.
TextureDesc desc_of(std::size_t width, std::size_t height, TextureDesc::PixelFormat format = TextureDesc::rgba32float) {
  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.pixel_format = format;
  return desc;
}


TEST(OpenClTexture, LengthCountsTheBytesOfEachPixelFormat) {
  // Bytes per channel for each format; the expected length is width x height x 4 channels x that
  // size.
  const std::pair<TextureDesc::PixelFormat, std::size_t> formats[] = {
      {TextureDesc::rgba16float, 2}, {TextureDesc::rgba32float, 4}, {TextureDesc::rgba8uint, 1},
      {TextureDesc::rgba16uint, 2},  {TextureDesc::rgba32uint, 4}};
  for (const auto& [format, bytes] : formats) {
    const auto texture = TextureHolder::Make(velmarin::testing::shared_queue(), desc_of(1920, 1080, format));
    EXPECT_EQ(texture->get_length(), 1920u * 1080u * 4u * bytes) << format;
  }
  const auto texture = TextureHolder::Make(velmarin::testing::shared_queue(), desc_of(1920, 1080));
  // 1920 x 1080 x 4 channels x 4 bytes = 33177600.
  EXPECT_EQ(texture->get_length(), 33177600u);
  // One byte short of the texture's length, so get_bytes refuses with error value 603 instead of
  // writing a partial image.
  std::vector<std::uint8_t> buffer(33177600 - 1);
  const velmarin::Error error = texture->get_bytes(buffer.data(), buffer.size());
  EXPECT_EQ(error.value(), 603);
  EXPECT_EQ(error.message(), "Texture length greater then buffer length");
}

TEST(OpenClTexture, HostDataRoundTrips) {
  const auto queue = velmarin::testing::shared_queue();
  const auto texture = velmarin::testing::make_coordinate_texture(queue, 3, 2);
  const std::vector<float> floats = velmarin::testing::read_floats(texture);
  ASSERT_EQ(floats.size(), 24u);
  // Texel (2, 1) starts at index (1 * 3 + 2) * 4 and holds its x, then its y.
  EXPECT_EQ(floats[(1 * 3 + 2) * 4 + 0], 2.0f);
  EXPECT_EQ(floats[(1 * 3 + 2) * 4 + 1], 1.0f);

  // Half floats: 8 bytes per texel, packed.
  const std::vector<std::uint16_t> halves = {0x3C00, 0x3800, 0x0000, 0x3C00};  // 1, 0.5, 0, 1
  // The host bytes are taken as packed 16-bit channels, four per texel.
  const auto half = TextureHolder::Make(queue, desc_of(1, 1, TextureDesc::rgba16float), halves.data());
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(half->get_bytes(bytes).value(), 0);
  ASSERT_EQ(bytes.size(), 8u);
  // The bytes come back unchanged, so this path does no float conversion.
  EXPECT_EQ(std::memcmp(bytes.data(), halves.data(), 8), 0);
}

TEST(OpenClTexture, ReadsAreCheckedAgainstTheFourChannelsTheImageHolds) {
  TextureDesc desc = desc_of(4, 4);
  // With three channels get_length counts 3 per texel, but the image itself holds four.
  desc.channels = 3;
  const auto texture = TextureHolder::Make(velmarin::testing::shared_queue(), desc);
  EXPECT_EQ(texture->get_length(), 4u * 4u * 3u * 4u);
  std::vector<std::uint8_t> buffer(texture->get_length(), 0);
  // A buffer of get_length bytes is too small for four channels, so the pointer read fails with
  // 603; the vector overload sizes its own buffer and returns 16 texels x 4 channels x 4 bytes =
  // 256 bytes.
  EXPECT_EQ(texture->get_bytes(buffer.data(), buffer.size()).value(), 603);
  std::vector<std::uint8_t> vector;
  EXPECT_EQ(texture->get_bytes(vector).value(), 0);
  EXPECT_EQ(vector.size(), 4u * 4u * 4u * 4u);
}

TEST(OpenClTexture, CopiesFromDeviceObjects) {
  const auto queue = velmarin::testing::shared_queue();
  const auto source = velmarin::testing::make_coordinate_texture(queue, 4, 3);
  const std::vector<float> expected = velmarin::testing::read_floats(source);

  // From a 2-D image.
  const auto from_image = TextureHolder::Make(queue, desc_of(4, 3), source->get_memory(), true);
  EXPECT_EQ(velmarin::testing::read_floats(from_image), expected);

  // From a buffer, and back into one.
  const auto buffer = velmarin::MemoryHolder::Make(queue, expected.data(), expected.size() * 4, 1);
  // A buffer of 4 x 3 texels x 4 floats, that is 48 floats or 192 bytes, is laid out as the
  // image's rows.
  const auto from_buffer = TextureHolder::Make(queue, desc_of(4, 3), buffer->get_memory(), true);
  EXPECT_EQ(velmarin::testing::read_floats(from_buffer), expected);
  // Null host data gives an uninitialised buffer of the same size to receive the copy.
  const auto target = velmarin::MemoryHolder::Make(queue, nullptr, expected.size() * 4, 1);
  EXPECT_EQ(from_buffer->get_contents(target->get_memory()).value(), 0);
  std::vector<float> copied(expected.size());
  EXPECT_EQ(target->get_contents(copied.data(), copied.size() * 4).value(), 0);
  EXPECT_EQ(copied, expected);

  // A null target is refused with 603 and a message of its own rather than treated as a copy.
  const velmarin::Error no_target = from_buffer->get_contents(nullptr);
  EXPECT_EQ(no_target.value(), 603);
  EXPECT_EQ(no_target.message(), "Target buffer is undefined");
}

// Textures the device refuses for their size in bytes, their extents or their
// source are no memory shortage: each failure names the texture and the
// reason. (The size stays within the device's image extents, so it reaches
// the runtime, which refuses anything above its largest allocation.)
TEST(OpenClTexture, RefusedTexturesFailNamingTheTextureAndTheReason) {
  // A 2x2x2 3-D texture serves as a source of the wrong type in the last case.
  TextureDesc cube = desc_of(2, 2);
  cube.depth = 2;
  cube.type = TextureDesc::i3d;
  const auto volume = TextureHolder::Make(velmarin::testing::shared_queue(), cube);
  TextureDesc huge = cube;
  // 2048 x 2048 x 600 texels x 16 bytes come to about 37.5 GiB.
  huge.width = huge.height = 2048;
  huge.depth = 600;
  struct Case {
    const char* name;
    TextureDesc desc;
    const void* from;
    bool device;  // `from` is a device object
    std::string text;
  };
  const Case cases[] = {
      {"no texels", desc_of(0, 0), nullptr, false,
       "Texture of 0x0 rgba32float could not be made: the device refuses its size (OpenCL status -61)"},
      {"more bytes than one allocation", huge, nullptr, false,
       "Texture of 2048x2048x600 rgba32float could not be made: the device refuses its size (OpenCL status -61)"},
      {"a null source", desc_of(2, 2), nullptr, true,
       "Texture of 2x2 rgba32float could not be made: its source is not a memory object of the device (OpenCL "
       "status -38)"},
      {"a 3-D source", desc_of(2, 2), volume->get_memory(), true,
       "Texture of 2x2 rgba32float could not be made: its source is neither an image nor a buffer (type 4338)"},
  };
  // Each case must throw creation_exception with the exact text; a memory_exception is reported as
  // a failure, and any other exception fails the test through gtest.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      TextureHolder::Make(velmarin::testing::shared_queue(), c.desc, c.from, c.device);
      ADD_FAILURE() << "a texture was made";
    } catch (const velmarin::texture::creation_exception& e) {
      EXPECT_EQ(e.what(), c.text);
    } catch (const velmarin::texture::memory_exception& e) {
      ADD_FAILURE() << "reported as out of memory: " << e.what();
    }
  }
}

// Kernels read and write every texture as floats; integer textures carry
// normalised codes, so a full 8-bit or 16-bit code reads as 1.
TEST(OpenClTexture, IntegerFormatsReadAndWriteAsNormalisedFloats) {
  const auto queue = velmarin::testing::shared_queue();
  const std::vector<std::uint8_t> bytes = {255, 0, 51, 255};
  // 51 of 255 and 13107 of 65535 are both 0.2; full codes give 1 and zero gives 0.
  const auto eight = TextureHolder::Make(queue, desc_of(1, 1, TextureDesc::rgba8uint), bytes.data());
  const std::vector<std::uint16_t> words = {65535, 0, 13107, 65535};
  const auto sixteen = TextureHolder::Make(queue, desc_of(1, 1, TextureDesc::rgba16uint), words.data());
  for (const auto& texture : {eight, sixteen}) {
    // A crop with no margins into rgba32float shows what a kernel reads from the integer texture.
    const auto floats = velmarin::testing::read_floats(TextureHolder::Crop(texture, 0, 0, 0, 0, TextureDesc::rgba32float));
    EXPECT_THAT(floats, ::testing::ElementsAre(1.0f, 0.0f, ::testing::FloatEq(0.2f), 1.0f))
        << texture->get_pixel_format();
  }

  const auto half_grey = velmarin::testing::make_texture(queue, 1, 1, {0.5f, 1.5f, -1.0f, 1.0f});
  std::vector<std::uint8_t> written;
  // Writing floats into 8-bit codes: 0.5 x 255 = 127.5 becomes 128, 1.5 saturates to 255 and -1 to
  // 0.
  ASSERT_EQ(TextureHolder::Crop(half_grey, 0, 0, 0, 0, TextureDesc::rgba8uint)->get_bytes(written).value(), 0);
  EXPECT_EQ(written, (std::vector<std::uint8_t>{128, 255, 0, 255}));
}

// A host may release its queue while textures made on it live; they keep it.
TEST(OpenClTexture, TexturesKeepTheirQueueAlive) {
  cl_command_queue queue = velmarin::testing::new_queue();
  // Reads the queue's OpenCL reference count without taking a reference itself.
  const auto references = [&] {
    cl_uint count = 0;
    clGetCommandQueueInfo(queue, CL_QUEUE_REFERENCE_COUNT, sizeof count, &count, nullptr);
    return count;
  };
  auto texture = TextureHolder::Make(queue, desc_of(2, 2));
  // The texture holds exactly one reference, and dropping the last holder gives it back.
  EXPECT_EQ(references(), 2u);
  texture.reset();
  EXPECT_EQ(references(), 1u);
  // Gives back the test's own reference so the queue is freed.
  clReleaseCommandQueue(queue);
}

// The device's own figures, read here without the library; the 3-D case at
// one more than the largest depth, the others at one more width or height.
TEST(OpenClTexture, ImagesBeyondTheDeviceLimitsAreRefusedNamingSizeAndLimit) {
  // A failed query records a test failure and yields 0.
  const auto limit = [](cl_device_info info) {
    std::size_t value = 0;
    EXPECT_EQ(clGetDeviceInfo(velmarin::testing::shared_device(), info, sizeof value, &value, nullptr), CL_SUCCESS);
    return value;
  };
  const std::size_t w2 = limit(CL_DEVICE_IMAGE2D_MAX_WIDTH);
  const std::size_t h2 = limit(CL_DEVICE_IMAGE2D_MAX_HEIGHT);
  const std::size_t w3 = limit(CL_DEVICE_IMAGE3D_MAX_WIDTH);
  const std::size_t h3 = limit(CL_DEVICE_IMAGE3D_MAX_HEIGHT);
  const std::size_t d3 = limit(CL_DEVICE_IMAGE3D_MAX_DEPTH);
  // The text of the largest 2-D extent both 2-D refusals end with.
  const std::string largest2 = std::to_string(w2) + "x" + std::to_string(h2);
  struct Case {
    TextureDesc::Type type;
    std::size_t width, height, depth;
    std::string refusal;  // empty: made
  };
  // The case at exactly the largest width is made, so the limit is inclusive.
  const Case cases[] = {
      {TextureDesc::i2d, w2 + 1, 2, 1,
       "Texture of " + std::to_string(w2 + 1) + "x2 exceeds the device's largest 2-D image of " + largest2},
      {TextureDesc::i2d, 2, h2 + 1, 1,
       "Texture of 2x" + std::to_string(h2 + 1) + " exceeds the device's largest 2-D image of " + largest2},
      {TextureDesc::i2d, w2, 2, 1, ""},
      {TextureDesc::i3d, 2, 2, d3 + 1,
       "Texture of 2x2x" + std::to_string(d3 + 1) + " exceeds the device's largest 3-D image of " +
           std::to_string(w3) + "x" + std::to_string(h3) + "x" + std::to_string(d3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.depth));
    TextureDesc desc = desc_of(c.width, c.height);
    desc.type = c.type;
    desc.depth = c.depth;
    // An empty refusal marks a case that must succeed.
    if (c.refusal.empty()) {
      EXPECT_NE(TextureHolder::Make(velmarin::testing::shared_queue(), desc), nullptr);
      continue;
    }
    try {
      TextureHolder::Make(velmarin::testing::shared_queue(), desc);
      ADD_FAILURE() << "a texture was made";
    } catch (const velmarin::texture::size_exception& e) {
      EXPECT_EQ(e.what(), c.refusal);
    } catch (const velmarin::texture::memory_exception& e) {
      ADD_FAILURE() << "reported as out of memory: " << e.what();
    }
  }
}

TEST(OpenClTexture, CommandsReportTheDeviceImageLimits) {
  const velmarin::Command command(velmarin::testing::shared_queue(), false);
  const auto flat = command.get_max_texture_size(TextureDesc::i2d);
  EXPECT_GT(flat.width, 0u);
  EXPECT_EQ(flat.depth, 1u);
  // A 1-D request reports the same limits as a 2-D one.
  EXPECT_EQ(command.get_max_texture_size(TextureDesc::i1d), flat);
  // Only the 3-D limit has a depth above 1.
  EXPECT_GT(command.get_max_texture_size(TextureDesc::i3d).depth, 1u);
}

}  // namespace
