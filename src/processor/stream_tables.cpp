#include "velmarin/processor/stream_tables.h"

// Defined in stream_tables.S: the generated file, embedded whole. Hidden, so the
// descriptors reach it without a dynamic symbol.
extern "C" __attribute__((visibility("hidden"))) const velmarin::processor::StreamTableData
    velmarin_stream_tables[velmarin::processor::kStreamTableCount];

namespace velmarin::processor {
namespace {

// The header of every table holds the same size and channel count (checked when
// the tables are embedded and by the tests), so the descriptors can be
// constants: no initialiser runs at load and no load order can see them unset.
constexpr LutDescriptor table_descriptor(std::size_t index) {
  return {{1, kStreamTableSize, kStreamTableChannels}, velmarin_stream_tables[index].values};
}

constinit const std::array<LutDescriptor, kStreamTableCount> kDescriptors = {
    table_descriptor(0), table_descriptor(1), table_descriptor(2), table_descriptor(3),
    table_descriptor(4), table_descriptor(5), table_descriptor(6), table_descriptor(7),
};

}  // namespace

std::span<const StreamTableData, kStreamTableCount> stream_table_data() {
  return std::span<const StreamTableData, kStreamTableCount>(velmarin_stream_tables, kStreamTableCount);
}

const std::array<LutDescriptor, kStreamTableCount>& stream_table_descriptors() { return kDescriptors; }

const LutDescriptor& forward_table(StreamTablePair pair) { return kDescriptors[forward_table_index(pair)]; }

const LutDescriptor& inverse_table(StreamTablePair pair) { return kDescriptors[inverse_table_index(pair)]; }

TransformLut make_table_transform_lut(StreamTablePair pair) {
  TransformLut lut;
  lut.is_identity = false;
  lut.forward = forward_table(pair);
  lut.inverse = inverse_table(pair);
  return lut;
}

}  // namespace velmarin::processor
