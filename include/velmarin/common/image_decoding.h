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
//
// The size of a PNG is in its header: read_png_size gives it without touching
// the compressed pixels, for callers that need no more than the size.

#include <cstdint>
#include <span>

#include "velmarin/common/error.h"

namespace cv {
class Mat;
}

namespace velmarin {

// Replaces `image` with the decoded image; false, with `image` empty, when the
// bytes are no image the decoders can read whole (the reason is logged).
bool decode_encoded_image(std::span<const std::uint8_t> bytes, cv::Mat& image);

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The size a PNG file declares in its signature and header chunk, both
// checked: the chunk's length, type and checksum and every header field
// against the values PNG allows, and the size against the limits of
// decode_encoded_image. Nothing past the header is read, so damaged image
// data shows only when the pixels are decoded. A refused header is an Error
// 300 saying what is wrong.
Expected<ImageSize> read_png_size(std::span<const std::uint8_t> bytes);

}  // namespace velmarin
