#pragma once
// Encoded images (PNG above all) decoded as the image library's unchanged
// read gives them: depth and channel count kept, colour in BGR(A) order.
//
//   cv::Mat image;
//   if (!decode_encoded_image(bytes, image)) return "could not be decoded";
//
// PNG goes through libpng directly, so that its warnings and errors reach the
// plug-in's log rather than the host's standard error (the library's own PNG
// reader leaves libpng printing there). Other formats go to the image library.

#include <cstdint>
#include <span>

namespace cv {
class Mat;
}

namespace velmarin {

// Replaces `image` with the decoded image; false, with `image` empty, when the
// bytes are no image the decoders can read whole (the reason is logged).
bool decode_encoded_image(std::span<const std::uint8_t> bytes, cv::Mat& image);

}  // namespace velmarin
