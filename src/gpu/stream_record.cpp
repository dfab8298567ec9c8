/*
 * Serialises a StreamSpace into a byte record for kernels. Fields are appended in order, booleans
 * take a caller-chosen width, and the record pads to four-byte boundaries after the function
 * section, after the LUT flag and at its end. stream_space_size packs a default StreamSpace to
 * learn the length, which assumes the record length does not depend on field values.
 */
#include "velmarin/gpu/stream_record.h"

#include <cstring>

#include "velmarin/processor/stream_space.h"

namespace velmarin {

namespace {

// Rounds up to a multiple of four: 13 becomes 16, and 16 stays 16.
constexpr std::size_t align4(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

// Appends fields at the current offset; booleans take `bool_size` bytes as a
// little-endian 0 or 1.
class RecordWriter {
 public:
  explicit RecordWriter(std::size_t bool_size) : bool_size_(bool_size) {}

  void put_bool(bool value) {
    // The low bytes of this word are written: bool_size 1 gives one byte, and 4 gives the whole
    // word.
    const std::uint32_t word = value ? 1u : 0u;
    put(&word, bool_size_);
  }
  template <typename T>
  void put_value(const T& value) {
    put(&value, sizeof(T));
  }
  void put(const void* data, std::size_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), bytes, bytes + length);
  }
  // Padding bytes are zero.
  void align() { bytes_.resize(align4(bytes_.size()), 0); }

  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::size_t bool_size_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::vector<std::uint8_t> pack_stream_space(const StreamSpace& stream, std::size_t bool_size) {
  RecordWriter writer(bool_size);
  writer.put_value(stream.type);
  writer.put_bool(stream.expandable);

  // transform_func is packed: no padding between its members.
  const TransformFunction& func = stream.transform_func;
  writer.put_bool(func.is_identity);
  writer.put(func.cs_forward_matrix.m.data(), sizeof(float) * func.cs_forward_matrix.m.size());
  writer.put(func.cs_inverse_matrix.m.data(), sizeof(float) * func.cs_inverse_matrix.m.size());
  writer.put_value(func.cs_params.gamma);
  writer.put_value(func.cs_params.log);
  // Pads after the curve parameters so the LUT section starts on a four-byte boundary.
  writer.align();

  const TransformLut& lut = stream.transform_lut;
  writer.put_bool(lut.is_identity);
  // The table parameters start aligned, after the single flag.
  writer.align();
  writer.put_value(lut.forward.params);
  writer.put_value(lut.inverse.params);
  writer.align();
  // The final align makes the total length a multiple of four.
  return writer.take();
}

std::size_t stream_space_size(std::size_t bool_size) {
  return pack_stream_space(StreamSpace{}, bool_size).size();
}

}  // namespace velmarin
