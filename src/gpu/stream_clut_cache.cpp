/*
 * Shares uploaded colour lookup tables of stream spaces across the process, one per key.
 * select_table picks the forward table, the inverse table or a placeholder. make_key folds the
 * queue, direction, space identity, curve settings and the table's address and shape into a key.
 * get builds and loads a CLutCubeInput through the process-wide cache, and returns null for a
 * table it cannot upload or a build that fails.
 */
#include "velmarin/gpu/stream_clut_cache.h"

#include <bit>
#include <exception>

#include "velmarin/gpu/keyed_cache.h"

namespace velmarin {

namespace {

// Bound when a record has no table for the direction; kernels never read it.
constexpr LutDescriptor kPlaceholder{{0, 1, 4}, kIdentityLutTable};

// A descriptor the upload can read: RGBA entries behind a table pointer.
bool uploadable(const LutDescriptor& lut) {
  return lut.table != nullptr && lut.params.size != 0 && lut.params.channels == 4;
}

using Tables = KeyedCache<StreamClutCache::Key, CLutCubeInput>;

}  // namespace

const LutDescriptor& StreamClutCache::select_table(const StreamSpace& space, std::int32_t direction) {
  const TransformLut& lut = space.transform_lut;
  // Forward accepts any nonzero enabled flag; inverse accepts only the value 1.
  if (direction == VLMR_Forward && lut.forward.params.enabled != 0) return lut.forward;
  if (direction == VLMR_Inverse && lut.inverse.params.enabled == 1) return lut.inverse;
  return kPlaceholder;
}

bool StreamClutCache::uses_stream_table(const StreamSpace& space, std::int32_t direction) {
  // The check compares addresses, so a stream table whose contents equal the placeholder still
  // counts as the stream's own.
  return &select_table(space, direction) != &kPlaceholder;
}

StreamClutCache::Key StreamClutCache::make_key(CommandQueue command_queue, const StreamSpace& space,
                                               std::int32_t direction) {
  const auto& curves = space.transform_func.cs_params;
  const LutDescriptor& table = select_table(space, direction);
  // Floats enter as bit patterns, so keys match only on exact bits. The table enters by address,
  // not content: a table rewritten in place with the same size maps to the same key.
  return Key{command_queue,
             direction,
             space.id,
             space.type,
             space.expandable,
             curves.log.enabled != 0,
             std::bit_cast<std::uint32_t>(curves.log.base),
             curves.gamma.enabled != 0,
             std::bit_cast<std::uint32_t>(curves.gamma.base),
             reinterpret_cast<std::uintptr_t>(table.table),
             table.params.size,
             table.params.channels};
}

std::shared_ptr<CLutCubeInput> StreamClutCache::get(CommandQueue command_queue, const StreamSpace& space,
                                                     std::int32_t direction) {
  const LutDescriptor& table = select_table(space, direction);
  // A table that cannot be uploaded returns null without touching the cache.
  if (!uploadable(table)) return nullptr;
  const Made<CLutCubeInput> input =
      process_wide<Tables>().get(make_key(command_queue, space, direction), [&]() -> Made<CLutCubeInput> {
        std::shared_ptr<CLutCubeInput> made;
        try {
          made = std::make_shared<CLutCubeInput>(command_queue);
        } catch (const std::exception& e) {
          return std::unexpected(Error(error_codes::exception, e.what()));  // the back end could not take the queue
        }
        if (Error error = made->load_from_lut(table.table, table.params.size); error.is_error())
          return std::unexpected(error);
        return made;
      });
  // Any error collapses to null, so callers cannot see its reason.
  return input ? *input : nullptr;
}

}  // namespace velmarin
