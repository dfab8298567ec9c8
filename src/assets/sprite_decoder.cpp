/*
 * Reads only an encoded sprite's width and height. It first checks that the image decodes to 8- or
 * 16-bit samples with one, three or four channels. The checks are the same as
 * SpritePixels::decode's, but a decoding failure is reported here as unsupported_format, not
 * exception.
 */
#include <opencv2/core.hpp>

#include "velmarin/assets/damage_catalogue.h"
#include "velmarin/common/image_decoding.h"

namespace velmarin {

Expected<SpriteSize> decode_sprite_size(const ImageBytes& bytes) {
  // Refused before the decoder is run.
  if (bytes.empty()) return std::unexpected(Error(error_codes::unsupported_format, "Image is empty"));
  try {
    cv::Mat image;
    if (!decode_encoded_image(bytes, image))
      return std::unexpected(Error(error_codes::unsupported_format, "Image could not be decoded"));
    if (image.depth() != CV_8U && image.depth() != CV_16U)
      return std::unexpected(Error(error_codes::unsupported_format, "Image pixel depth is not supported"));
    const int channels = image.channels();
    if (channels != 1 && channels != 3 && channels != 4)
      return std::unexpected(Error(error_codes::unsupported_format, "Image channels depth is not supported"));
    // The whole image is decoded, although only its size is returned.
    return SpriteSize{static_cast<std::uint64_t>(image.cols), static_cast<std::uint64_t>(image.rows), 4};
  } catch (const std::exception& e) {
    // Exceptions from decoding become an error value, so none escape.
    return std::unexpected(Error(error_codes::exception, e.what()));
  }
}

}  // namespace velmarin
