/*
 * Converts a texture through a colour stream's transform on the GPU. The stream's look-up table,
 * gamma and log parameters, and forward and inverse matrices are bound as arguments.
 * is_pass_through tells when a launch would change nothing. setup fetches the table from the
 * stream table cache before each launch.
 */
#include "velmarin/kernels/stream_transform.h"

#include <stdexcept>

#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/stream_clut_cache.h"

namespace velmarin {

StreamTransform::StreamTransform(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
                                 std::shared_ptr<TextureHolder> destination, const StreamSpace& space,
                                 std::int32_t direction, float impact, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, kernel_names::stream_transform, std::move(source), std::move(destination),
             wait_until_completed, library_path),
      direction_(direction),
      impact_(impact) {
  space_ = space;
}

bool StreamTransform::is_pass_through() const {
  // All three must hold: an identity function, no stream table for this direction, and an impact
  // of exactly 1, so any other impact still launches.
  return space_.transform_func.is_identity && !StreamClutCache::uses_stream_table(space_, direction_) &&
         impact_ == 1.0f;
}

void StreamTransform::setup(CommandEncoder& encoder) {
  const std::shared_ptr<CLutCubeInput> table = StreamClutCache::get(get_command_queue(), space_, direction_);
  // Throws instead of launching without a table; the message names the stream by id and name.
  if (!table || !table->get_texture())
    throw std::runtime_error("The look-up table of colour stream '" + space_.id + "' (" + space_.name +
                             ") could not be uploaded");
  const TransformFunction& function = space_.transform_func;
  // Only the stream's own table may be read (the lut-enabled flag): the
  // placeholder bound otherwise holds a single zero entry.
  encoder.set_arguments(
      CommandEncoder::kFirstOwnArgument, table->get_texture(), CommandEncoder::bytes_of(function.cs_params.gamma),
      CommandEncoder::bytes_of(function.cs_params.log), function.cs_forward_matrix, function.cs_inverse_matrix,
      direction_, StreamClutCache::uses_stream_table(space_, direction_), !function.is_identity, impact_);
}

}  // namespace velmarin
