#pragma once
// The process-wide cache of uploaded stream look-up tables.
//
// Uploading a 65^3 table for every frame would cost more than the frame, so
// the stream transform takes its table from here: uploaded once per command
// queue, stream record and direction, kept until the library is unloaded.
//
// Keys: the whole tuple (queue, direction, the record's id, type, expandable
// flag, curve flags and bases, and the table it uploads), compared field by
// field, so two different requests never share an entry. Like every cache of
// GPU objects it keeps the tables of the 16 most recently used queues, holds
// those queues, and is emptied when the plug-in is unloaded
// (velmarin/gpu/keyed_cache.h).
//
// Thread safety: any render thread may call get; a table is uploaded once
// even when several threads ask at the same time. The returned pointer keeps
// the table alive on its own.

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>

#include "velmarin/gpu/clut.h"
#include "velmarin/gpu/gpu_types.h"
#include "velmarin/processor/stream_space.h"

namespace velmarin {

class StreamClutCache {
 public:
  struct Key {
    CommandQueue command_queue;
    std::int32_t direction;
    std::string id;
    std::int32_t type;
    bool expandable;
    bool log_enabled;
    std::uint32_t log_base_bits;
    bool gamma_enabled;
    std::uint32_t gamma_base_bits;
    std::uintptr_t table;
    std::uint32_t size;
    std::uint32_t channels;

    bool operator==(const Key&) const = default;
    auto fields() const {
      return std::tie(command_queue, direction, id, type, expandable, log_enabled, log_base_bits, gamma_enabled,
                      gamma_base_bits, table, size, channels);
    }
  };

  // The table for the queue, stream and direction, uploaded on the first
  // request; empty when the upload failed (nothing is stored, so the next
  // request tries again).
  static std::shared_ptr<CLutCubeInput> get(CommandQueue command_queue, const StreamSpace& space,
                                            std::int32_t direction);

  static Key make_key(CommandQueue command_queue, const StreamSpace& space, std::int32_t direction);

  // The table a request uploads: the record's forward table in direction 0
  // when enabled, its inverse table in direction 1 when enabled, else the
  // one-entry placeholder (size 1, one zero RGBA entry).
  static const LutDescriptor& select_table(const StreamSpace& space, std::int32_t direction);
  // True when select_table gives the record's own table, the only case in
  // which a kernel may read it.
  static bool uses_stream_table(const StreamSpace& space, std::int32_t direction);

  StreamClutCache() = delete;
};

}  // namespace velmarin
