/*
 * Turns argument values into raw bytes for CommandEncoder's byte-level set and picks dispatch
 * shapes. Scalars pass their own bytes, and matrices pass their float array whole. Vectors go
 * through set_vector, which stages them in a zero-padded 16-byte buffer and sizes three-component
 * vectors by the back end's wire format; bools use wire_format().bool_size. get_compute_size
 * chooses a block shape from the device's maximum block size and rounds the grid up to whole
 * blocks.
 */
#include "velmarin/gpu/encoder.h"

#include <array>
#include <cstring>

#include "velmarin/gpu/stream_record.h"
#include "velmarin/gpu/texture.h"

namespace velmarin {

namespace {

// Ceiling division: 1000 over 16 gives 63.
std::size_t blocks_over(std::size_t extent, std::size_t block) { return (extent + block - 1) / block; }

// Converts each component to a 32-bit word: bools become 0 or 1, and other types have 4 bytes of
// their bit pattern copied.
template <typename T, std::size_t N>
std::array<std::uint32_t, N> as_words(const std::array<T, N>& components) {
  std::array<std::uint32_t, N> words{};
  for (std::size_t i = 0; i < N; ++i) {
    if constexpr (std::is_same_v<T, bool>) {
      words[i] = components[i] ? 1u : 0u;
    } else {
      std::memcpy(&words[i], &components[i], sizeof(std::uint32_t));
    }
  }
  return words;
}

}  // namespace

CommandEncoder::Size CommandEncoder::Size::From(const std::shared_ptr<TextureHolder>& texture) {
  // A null texture gives an empty Size.
  if (!texture) return {};
  return {texture->get_width(), texture->get_height(), texture->get_depth()};
}

CommandEncoder::~CommandEncoder() = default;

CommandEncoder::ComputeSize CommandEncoder::get_compute_size(const std::shared_ptr<TextureHolder>& texture) const {
  const Size size = Size::From(texture);
  return get_compute_size(size.width, size.height, size.depth);
}

CommandEncoder::ComputeSize CommandEncoder::get_compute_size(const Size& size) const {
  return get_compute_size(size.width, size.height, size.depth);
}

CommandEncoder::ComputeSize CommandEncoder::get_compute_size(std::size_t width, std::size_t height,
                                                             std::size_t depth) const {
  // Block shapes by limit: 8 gives 8×1, 256 gives 16×16, 1024 gives 64×16, 2048 gives 64×32, and 0
  // gives 1×1.
  const std::size_t limit = get_block_max_size();
  Size block{0, 0, 1};
  if (limit < 16) {
    // Too small for 16 columns: one row, so no block extent is ever zero.
    block.width = limit == 0 ? 1 : limit;
    block.height = 1;
  } else if (limit <= 256) {
    block.width = 16;
    block.height = limit / 16;
  } else if (limit <= 1024) {
    block.width = limit / 16;
    block.height = 16;
  } else {
    block.width = limit / 32;
    block.height = 32;
  }
  // Example: 1000×600 with a 16×16 block gives 63 × 38 blocks and a 1008×608 grid; threads_in_grid
  // holds the block count, 2394.
  const std::size_t columns = blocks_over(width, block.width);
  const std::size_t rows = blocks_over(height, block.height);
  ComputeSize result;
  result.block = block;
  result.grid = {block.width * columns, block.height * rows, depth};
  result.threads_in_grid = columns * rows;
  return result;
}

// count is at most 4, since the staging buffer holds 16 bytes; the copy reads count × 4 bytes from
// components.
void CommandEncoder::set_vector(const void* components, std::size_t count, std::uint32_t index) {
  // Three-component vectors take the back end's vector3 width, padded with zeros.
  std::array<std::uint8_t, 16> bytes{};
  std::memcpy(bytes.data(), components, count * 4);
  const std::size_t length = count == 3 ? wire_format().vector3_size : count * 4;
  set(bytes.data(), length, index);
}

void CommandEncoder::set(const StreamSpace& stream, std::uint32_t index) {
  // pack_stream_space lays out the stream space using the back end's bool width.
  const std::vector<std::uint8_t> bytes = pack_stream_space(stream, wire_format().bool_size);
  set(bytes.data(), bytes.size(), index);
}

// Bool vectors are widened to 32-bit 0/1 words before set_vector.
void CommandEncoder::set(const math::bool4& value, std::uint32_t index) { set_vector(as_words(value.v).data(), 4, index); }
void CommandEncoder::set(const math::bool3& value, std::uint32_t index) { set_vector(as_words(value.v).data(), 3, index); }
void CommandEncoder::set(const math::bool2& value, std::uint32_t index) { set_vector(as_words(value.v).data(), 2, index); }
// Integer and float vectors pass their components' bytes unchanged.
void CommandEncoder::set(const math::int4& value, std::uint32_t index) { set_vector(value.v.data(), 4, index); }
void CommandEncoder::set(const math::int3& value, std::uint32_t index) { set_vector(value.v.data(), 3, index); }
void CommandEncoder::set(const math::int2& value, std::uint32_t index) { set_vector(value.v.data(), 2, index); }
void CommandEncoder::set(const math::uint4& value, std::uint32_t index) { set_vector(value.v.data(), 4, index); }
void CommandEncoder::set(const math::uint3& value, std::uint32_t index) { set_vector(value.v.data(), 3, index); }
void CommandEncoder::set(const math::uint2& value, std::uint32_t index) { set_vector(value.v.data(), 2, index); }
void CommandEncoder::set(const math::float4& value, std::uint32_t index) { set_vector(value.memptr(), 4, index); }
void CommandEncoder::set(const math::float3& value, std::uint32_t index) { set_vector(value.memptr(), 3, index); }
void CommandEncoder::set(const math::float2& value, std::uint32_t index) { set_vector(value.memptr(), 2, index); }

// Matrices are sent as their float array, sizeof(float) × element count bytes, with no padding
// added.
void CommandEncoder::set(const math::float4x4& value, std::uint32_t index) {
  set(value.m.data(), sizeof(float) * value.m.size(), index);
}
void CommandEncoder::set(const math::float3x3& value, std::uint32_t index) {
  set(value.m.data(), sizeof(float) * value.m.size(), index);
}
void CommandEncoder::set(const math::float2x2& value, std::uint32_t index) {
  set(value.m.data(), sizeof(float) * value.m.size(), index);
}

// Scalars send exactly their own size in bytes.
void CommandEncoder::set(float value, std::uint32_t index) { set(&value, sizeof value, index); }
void CommandEncoder::set(std::uint32_t value, std::uint32_t index) { set(&value, sizeof value, index); }
void CommandEncoder::set(std::int16_t value, std::uint32_t index) { set(&value, sizeof value, index); }
void CommandEncoder::set(std::int8_t value, std::uint32_t index) { set(&value, sizeof value, index); }
void CommandEncoder::set(std::int32_t value, std::uint32_t index) { set(&value, sizeof value, index); }
void CommandEncoder::set(std::uint16_t value, std::uint32_t index) { set(&value, sizeof value, index); }
void CommandEncoder::set(std::uint8_t value, std::uint32_t index) { set(&value, sizeof value, index); }
void CommandEncoder::set(char value, std::uint32_t index) { set(&value, sizeof value, index); }

void CommandEncoder::set(bool value, std::uint32_t index) {
  // Little-endian: the first bool_size bytes of the word carry the 0 or 1.
  const std::uint32_t word = value ? 1u : 0u;
  set(&word, wire_format().bool_size, index);
}

}  // namespace velmarin
