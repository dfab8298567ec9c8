/*
 * Makes a 1x1 2D rgba32float texture labelled "mask placeholder", filled with white (1.0 in all
 * four channels), on the given queue.
 */
#include "velmarin/gpu/mask_placeholder.h"

namespace velmarin {

std::shared_ptr<TextureHolder> make_mask_placeholder(CommandQueue command_queue) {
  TextureDesc desc;
  desc.width = 1;
  desc.height = 1;
  desc.pixel_format = TextureDesc::rgba32float;
  desc.type = TextureDesc::i2d;
  desc.label = "mask placeholder";
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  return TextureHolder::Make(command_queue, desc, white);
}

}  // namespace velmarin
