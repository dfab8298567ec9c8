#pragma once
// The kernel layout of the colour-stream record (VLMR_StreamSpace): the host
// record's fields without id, name and table pointers, in order:
//
//   type                        int32
//   expandable                  bool
//   transform_func (packed)     is_identity bool, forward and inverse 4x4
//                               matrices, gamma (28 bytes), log (44 bytes)
//   transform_lut (4-aligned)   is_identity bool padded to 4, forward and
//                               inverse VLMR_LutParameters (12 bytes each)
//
// With 4-byte booleans (OpenCL) the record takes 240 bytes, with 1-byte
// booleans (CUDA) 236.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmarin {

struct StreamSpace;

// The record's size for a boolean width of `bool_size` bytes.
std::size_t stream_space_size(std::size_t bool_size);

// The record's bytes for a boolean width of `bool_size` bytes (1 or 4);
// padding bytes are zero.
std::vector<std::uint8_t> pack_stream_space(const StreamSpace& stream, std::size_t bool_size);

}  // namespace velmarin
