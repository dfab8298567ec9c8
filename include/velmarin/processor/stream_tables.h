#pragma once
// The built-in 65-point look-up tables of the colour streams and their
// descriptors.
//
// Four encodings each have a pair of tables: the forward table maps working
// values (display-referred Rec.709) to the stream's codes, the inverse table
// maps the stream's codes to working values. The tables are made at build time
// and embedded as read-only data; the descriptors point into that data and are
// constant-initialised, so any static initialiser may use them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "velmarin/processor/stream_space.h"

namespace velmarin::processor {

// Lattice of every built-in table: 65 points per axis, RGBA floats.
inline constexpr std::size_t kStreamTableSize = 65;
inline constexpr std::size_t kStreamTableChannels = 4;
inline constexpr std::size_t kStreamTableEntries = kStreamTableSize * kStreamTableSize * kStreamTableSize;

// Forward tables take working values on [kForwardDomainMin, kForwardDomainMax]:
// node k of an axis is kForwardDomainMin + (kForwardDomainMax - kForwardDomainMin) k / 64.
// Inverse tables take stream codes k / 64.
inline constexpr double kForwardDomainMin = -0.01;
inline constexpr double kForwardDomainMax = 1.009;

// One embedded table: a 16-byte header, then size^3 entries of `channels`
// floats, red index fastest, then green, then blue.
struct StreamTableData {
  std::uint64_t size;
  std::uint64_t channels;
  float values[kStreamTableEntries * kStreamTableChannels];
};
static_assert(sizeof(StreamTableData) == 16 + kStreamTableEntries * kStreamTableChannels * sizeof(float));

// The encodings with a table pair. The value is the pair's index: its forward
// table is table 2k, its inverse table 2k + 1.
enum class StreamTablePair : std::size_t {
  aces_cct = 0,
  wide_gamut_rec709 = 1,
  wide_gamut_intermediate = 2,
  cineon_log = 3,
};
inline constexpr std::size_t kStreamTablePairCount = 4;
inline constexpr std::size_t kStreamTableCount = 2 * kStreamTablePairCount;

inline constexpr std::size_t forward_table_index(StreamTablePair pair) { return 2 * static_cast<std::size_t>(pair); }
inline constexpr std::size_t inverse_table_index(StreamTablePair pair) { return forward_table_index(pair) + 1; }

// The eight embedded tables, in table order.
std::span<const StreamTableData, kStreamTableCount> stream_table_data();

// The eight descriptors, in table order: enabled, 65 points, 4 channels, the
// table's first value.
const std::array<LutDescriptor, kStreamTableCount>& stream_table_descriptors();

const LutDescriptor& forward_table(StreamTablePair pair);
const LutDescriptor& inverse_table(StreamTablePair pair);

// The LUT part of a stream that uses `pair` in both directions.
TransformLut make_table_transform_lut(StreamTablePair pair);

}  // namespace velmarin::processor
