// The byte layout of every argument kind, as an OpenCL kernel receives it:
// the echo kernels write their arguments' bytes back.

#include "velmarin/platforms/opencl/function.h"

#include <gtest/gtest.h>

#include <cstring>

#include "opencl_test_support.h"
#include "velmarin/gpu/function.h"
#include "velmarin/gpu/memory.h"
#include "velmarin/gpu/stream_record.h"
#include "velmarin/processor/stream_space.h"

namespace {

using velmarin::CommandEncoder;
using velmarin::MemoryHolder;
namespace math = velmarin::math;

using velmarin::testing::bits;
using velmarin::testing::echo;
using velmarin::testing::kEchoLibrary;

// Each scalar comes back as one 32-bit word: true as 1, 'A' as 65, a float as its bit pattern, and
// negative integers sign-widened, so int16 -2 reads back as the word for -2.
TEST(OpenClEncoder, ScalarsArriveAtTheirKernelWidths) {
  const auto got = echo("kernel_echo_scalars", 8, [](CommandEncoder& e) {
    e.set(true, 1);
    e.set(std::int32_t{-5}, 2);
    e.set(std::uint32_t{7}, 3);
    e.set(1.5f, 4);
    e.set(std::int16_t{-2}, 5);
    e.set(std::uint16_t{65000}, 6);
    e.set('A', 7);
    e.set(std::uint8_t{250}, 8);
  });
  const std::vector<std::uint32_t> expected = {1u, static_cast<std::uint32_t>(-5), 7u, bits(1.5f),
                                               static_cast<std::uint32_t>(-2), 65000u, 65u, 250u};
  EXPECT_EQ(got, expected);
}

// 36 words = 9 for each of bool, int, uint and float vectors; three-component vectors give three
// words, not four.
TEST(OpenClEncoder, VectorsArriveComponentByComponent) {
  const auto got = echo("kernel_echo_vectors", 36, [](CommandEncoder& e) {
    e.set(math::bool4{{true, false, true, true}}, 1);
    e.set(math::bool3{{false, true, true}}, 2);
    e.set(math::bool2{{true, false}}, 3);
    e.set(math::int4{{-1, 2, -3, 4}}, 4);
    e.set(math::int3{{5, -6, 7}}, 5);
    e.set(math::int2{{-8, 9}}, 6);
    e.set(math::uint4{{10, 11, 12, 13}}, 7);
    e.set(math::uint3{{14, 15, 16}}, 8);
    e.set(math::uint2{{17, 18}}, 9);
    e.set(math::float4{0.5f, 1.5f, 2.5f, 3.5f}, 10);
    e.set(math::float3{1.0f, 2.0f, 3.0f}, 11);
    e.set(math::float2{-1.0f, -2.0f}, 12);
  });
  // Turns a negative int into the two's-complement word the kernel writes.
  auto u = [](int v) { return static_cast<std::uint32_t>(v); };
  // Words follow argument order 1 to 12: bool4, bool3, bool2, then int, uint and float in the same
  // 4, 3, 2 pattern.
  const std::vector<std::uint32_t> expected = {
      1, 0, 1, 1,  0, 1, 1,  1, 0,
      u(-1), 2, u(-3), 4,  5, u(-6), 7,  u(-8), 9,
      10, 11, 12, 13,  14, 15, 16,  17, 18,
      bits(0.5f), bits(1.5f), bits(2.5f), bits(3.5f),  bits(1.0f), bits(2.0f), bits(3.0f),  bits(-1.0f), bits(-2.0f)};
  EXPECT_EQ(got, expected);
}

TEST(OpenClEncoder, MatricesAndTheStreamRecordArriveWhole) {
  math::float4x4 m4;
  for (int i = 0; i < 16; ++i) m4.m[i] = static_cast<float>(i);
  // The 89 words are 16 for m4, 9 for m3, 4 for m2 and 60 for the packed stream record.
  const math::float3x3 m3{{1, 2, 3, 4, 5, 6, 7, 8, 9}};
  const math::float2x2 m2{{-1, -2, -3, -4}};
  velmarin::StreamSpace stream;
  // Several stream fields are given non-default values, so a field placed at the wrong offset
  // changes the words compared below.
  stream.type = VLMR_Camera;
  stream.expandable = true;
  stream.transform_func.cs_params.log.base = 10.0f;
  stream.transform_lut.forward.params = {1, 65, 4};

  const auto got = echo("kernel_echo_records", 89, [&](CommandEncoder& e) {
    e.set(m4, 1);
    e.set(m3, 2);
    e.set(m2, 3);
    e.set(stream, 4);
  });
  for (int i = 0; i < 16; ++i) EXPECT_EQ(got[i], bits(static_cast<float>(i)));
  for (int i = 0; i < 9; ++i) EXPECT_EQ(got[16 + i], bits(static_cast<float>(i + 1)));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(got[25 + i], bits(static_cast<float>(-1 - i)));

  // The host packing must be 240 bytes, or 60 words, which must equal words 29 through 88 as the
  // kernel saw them.
  const std::vector<std::uint8_t> packed = velmarin::pack_stream_space(stream, 4);
  ASSERT_EQ(packed.size(), 240u);
  std::vector<std::uint32_t> packed_words(60);
  // memcpy reads the packed bytes as host-order words, the same form echo returns.
  std::memcpy(packed_words.data(), packed.data(), packed.size());
  EXPECT_EQ(std::vector<std::uint32_t>(got.begin() + 29, got.end()), packed_words);
}

TEST(OpenClEncoder, BuffersAndTexturesAreBoundAsObjects) {
  const velmarin::CommandQueue queue = velmarin::testing::shared_queue();
  const std::vector<std::uint32_t> values = {11, 22, 33, 44};
  const auto buffer = MemoryHolder::Make(queue, values.data(), values.size() * 4, 1);
  const auto texture = velmarin::testing::make_texture(queue, 2, 1, {0, 0, 0, 0, 0.25f, 0.5f, 0.75f, 1.0f});

  const auto got = echo("kernel_echo_objects", 6, [&](CommandEncoder& e) {
    e.set(buffer, 1);
    e.set(texture, 2);
  });
  // The buffer's first and last words come back, followed by the RGBA of the 2x1 texture's second
  // texel.
  EXPECT_EQ(got, (std::vector<std::uint32_t>{11, 44, bits(0.25f), bits(0.5f), bits(0.75f), bits(1.0f)}));
}

// A texture whose back-end object is missing.
class ImagelessTexture final : public velmarin::TextureHolder {
 public:
  // A 1x1x1 texture with no queue and no memory; its other getters report success and a 16-byte
  // length, so only the missing object can make binding fail.
  ImagelessTexture() : velmarin::TextureHolder(one_texel()) {}
  static velmarin::TextureDesc one_texel() {
    velmarin::TextureDesc desc;
    desc.width = desc.height = desc.depth = 1;
    return desc;
  }
  velmarin::CommandQueue get_command_queue() const override { return nullptr; }
  void* get_memory() override { return nullptr; }
  const void* get_memory() const override { return nullptr; }
  velmarin::Error get_bytes(void*, std::size_t) const override { return {}; }
  velmarin::Error get_bytes(std::vector<std::uint8_t>&) const override { return {}; }
  velmarin::Error get_contents(void*) const override { return {}; }
  std::size_t get_length() const override { return 16; }
};

// Runs kernel_echo_objects with the echo library over a single work item and returns the
// runtime_error message the binder causes, or "no error".
std::string bind_error(const std::function<void(CommandEncoder&)>& bind) {
  velmarin::Function function(velmarin::testing::shared_queue(), "kernel_echo_objects", true, kEchoLibrary);
  try {
    function.execute([&](CommandEncoder& e) {
      bind(e);
      return CommandEncoder::Size{1, 1, 1};
    });
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "no error";
}

// The message names the kernel and the index given to set; a null MemoryHolder pointer gives the
// same message as the texture without a memory object.
TEST(OpenClEncoder, BindingFailuresNameTheKernelAndIndex) {
  const std::shared_ptr<velmarin::TextureHolder> imageless = std::make_shared<ImagelessTexture>();
  EXPECT_EQ(bind_error([&](CommandEncoder& e) { e.set(imageless, 4); }),
            "Unable to pass to kernel kernel_echo_objects the memory object at index: 4");
  EXPECT_EQ(bind_error([&](CommandEncoder& e) { e.set(std::int16_t{1}, 0); }),
            "Unable to pass to kernel kernel_echo_objects bytes at index: 0, error code: -51");
  EXPECT_EQ(bind_error([&](CommandEncoder& e) { e.set(std::shared_ptr<MemoryHolder>(), 1); }),
            "Unable to pass to kernel kernel_echo_objects the memory object at index: 1");
}

}  // namespace
