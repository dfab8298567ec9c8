/*
 * Decodes compressed images into cv::Mat, and reads a PNG's size from its header without decoding
 * it. PNG data goes through libpng with an in-memory reader and error handlers that log and jump
 * back to the setjmp in read_header or read_rows. decode_png owns the libpng structures, checks
 * the size limits, allocates the Mat and lets libpng write straight into its rows. Other formats
 * go to OpenCV's imdecode. read_png_size checks the 33 bytes of signature and header chunk by
 * hand, under the same side and pixel limits.
 */
#include "velmarin/common/image_decoding.h"

#include <png.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <climits>
#include <cstring>
#include <exception>
#include <vector>

#include "velmarin/common/format.h"
#include "velmarin/common/log.h"

namespace velmarin {

namespace {

// The image library's own limits on a decoded image, kept for PNG too.
constexpr png_uint_32 kMaxSide = 1u << 20;
// The product of width and height is checked in 64 bits, so two sides of up to 2^20 cannot
// overflow it.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 30;

// A read cursor over the caller's bytes: at is the offset of the next unread byte and never passes
// bytes.size().
struct Source {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

void read_source(png_structp png, png_bytep out, std::size_t length) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  // Subtracting first keeps the bound check free of overflow. A short read raises a libpng error,
  // which jumps back instead of returning.
  if (length > source->bytes.size() - source->at) png_error(png, "the data ends inside the image");
  std::memcpy(out, source->bytes.data() + source->at, length);
  source->at += length;
}

// As libpng's error handler it must not return, so it logs and then longjmps to the active setjmp.
[[noreturn]] void on_error(png_structp png, png_const_charp message) {
  log::error("PNG image not decoded: %s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp message) { log::debug("PNG image: %s", message); }

struct Header {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int color_type = 0;
  bool transparency = false;  // a tRNS chunk
};

// The two steps below call libpng only: its errors jump back to their
// setjmp, which must not cross a frame that holds a C++ object.
bool read_header(png_structp png, png_infop info, Header& header) {
  // A nonzero setjmp result means that a libpng error jumped back here during png_read_info.
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  header.width = png_get_image_width(png, info);
  header.height = png_get_image_height(png, info);
  header.bit_depth = png_get_bit_depth(png, info);
  header.color_type = png_get_color_type(png, info);
  header.transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  return true;
}

bool read_rows(png_structp png, png_infop info, const Header& header, int channels, png_bytepp rows,
               std::size_t row_bytes) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_swap(png);  // 16-bit samples in the host's (little-endian) order
  // With four channels a tRNS chunk becomes alpha; otherwise any alpha is dropped so the rows fit
  // the one- or three-channel Mat.
  if (channels == 4) {
    png_set_tRNS_to_alpha(png);
  } else {
    png_set_strip_alpha(png);
  }
  // Palette and sub-byte grey are expanded to 8-bit samples, so a 4-bit grey row of 10 pixels
  // becomes 10 bytes.
  if (header.color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if ((header.color_type & PNG_COLOR_MASK_COLOR) == 0 && header.bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  // Colour comes out in OpenCV's BGR order. Grey with alpha (four channels) is widened to three
  // colour samples so its alpha lands in the fourth slot.
  if ((header.color_type & PNG_COLOR_MASK_COLOR) != 0) {
    png_set_bgr(png);
  } else if (channels > 1) {
    png_set_gray_to_rgb(png);
  }
  // This lets png_read_image run every Adam7 pass of an interlaced image into the full rows.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // After the transforms, libpng's row size must equal the Mat's: a 100-pixel, 16-bit,
  // four-channel row is 800 bytes on both sides.
  if (png_get_rowbytes(png, info) != row_bytes) png_error(png, "the rows do not have the size of the image");
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  return true;
}

// The channels the image library gives: grey alone stays one channel, grey
// with alpha becomes four, colour gains alpha from a transparency chunk.
int channels_of(const Header& header) {
  switch (header.color_type) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_PALETTE: return header.transparency ? 4 : 3;
    default: return 4;
  }
}

bool decode_png(std::span<const std::uint8_t> bytes, cv::Mat& image) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // Release holds references, so on every return from here on it destroys whatever png and info
  // then point to.
  struct Release {
    png_structp& png;
    png_infop& info;
    ~Release() { png_destroy_read_struct(&png, &info, nullptr); }
  } release{png, info};
  if (info == nullptr) return false;
  Source source{bytes};
  png_set_read_fn(png, &source, read_source);
  // libpng refuses larger sides itself. The total pixel count is checked once the header has been
  // read.
  png_set_user_limits(png, kMaxSide, kMaxSide);

  Header header;
  if (!read_header(png, info, header)) return false;
  // Example: 40000 x 40000 is 1.6 billion pixels, above 2^30 (about 1.07 billion), so the image is
  // refused before any allocation.
  if (std::uint64_t{header.width} * header.height > kMaxPixels) {
    log::error("PNG image not decoded: %u x %u pixels are too many", header.width, header.height);
    return false;
  }
  // 16-bit PNGs become CV_16U and all others CV_8U. Sides are at most 2^20, so the int casts
  // cannot overflow.
  const int channels = channels_of(header);
  image.create(static_cast<int>(header.height), static_cast<int>(header.width),
               CV_MAKETYPE(header.bit_depth == 16 ? CV_16U : CV_8U, channels));
  // libpng writes each row straight into the Mat through these pointers, so no copy follows.
  std::vector<png_bytep> rows(header.height);
  for (int y = 0; y < image.rows; ++y) rows[static_cast<std::size_t>(y)] = image.ptr(y);
  // If the read fails, the partly filled Mat is released so the caller never sees half an image.
  if (!read_rows(png, info, header, channels, rows.data(), image.cols * image.elemSize())) {
    image.release();
    return false;
  }
  return true;
}

// The chunk checksum of PNG (the CRC-32 of ISO 3309), bit by bit over the
// header's 17 bytes: zlib's crc32 would make zlib a library the bundles
// themselves need, for this alone.
std::uint32_t chunk_checksum(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xffffffffu;
  for (const std::uint8_t byte : bytes) {
    crc ^= byte;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in only for a set bit.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Whether PNG allows `bit_depth` with `color_type`.
bool allowed_depth(int color_type, int bit_depth) {
  const bool packed = bit_depth == 1 || bit_depth == 2 || bit_depth == 4;
  const bool whole = bit_depth == 8 || bit_depth == 16;
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY: return packed || whole;
    case PNG_COLOR_TYPE_PALETTE: return packed || bit_depth == 8;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA: return whole;
    default: return false;
  }
}

std::unexpected<Error> refused(const std::string& why) {
  return std::unexpected(Error(error_codes::unsupported_format, why));
}

}  // namespace

Expected<ImageSize> read_png_size(std::span<const std::uint8_t> bytes) {
  // The signature, then the header chunk: length, type, 13 bytes of fields,
  // checksum over type and fields.
  constexpr std::size_t kHeaderEnd = 8 + 4 + 4 + 13 + 4;
  // Each failure returns unsupported_format with a message that names the first check that failed.
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return refused("Image is not a PNG file");
  if (bytes.size() < kHeaderEnd) return refused("PNG file ends inside its header");
  // Bytes 8..11 hold the chunk length and bytes 12..15 its type; the header chunk must come first
  // and carry exactly 13 bytes.
  if (png_get_uint_32(bytes.data() + 8) != 13 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
    return refused("PNG file does not begin with its header chunk");
  // The checksum covers bytes 12..28, the type plus the 13 fields, and is stored big-endian in
  // bytes 29..32.
  if (chunk_checksum(bytes.subspan(12, 17)) != png_get_uint_32(bytes.data() + 29))
    return refused("PNG header is damaged: its checksum does not match");

  // Offsets of the fields: width 16, height 20, bit depth 24 and colour type 25, then compression,
  // filter and interlace at 26..28.
  const std::uint32_t width = png_get_uint_32(bytes.data() + 16);
  const std::uint32_t height = png_get_uint_32(bytes.data() + 20);
  const int bit_depth = bytes[24];
  const int color_type = bytes[25];
  if (width == 0 || height == 0)
    return refused(format_plain("PNG header gives an empty image of %u x %u pixels", width, height));
  // These are the same side and pixel limits that decode_png applies.
  if (width > kMaxSide || height > kMaxSide || std::uint64_t{width} * height > kMaxPixels)
    return refused(format_plain("PNG image of %u x %u pixels is too large to decode", width, height));
  if (!allowed_depth(color_type, bit_depth))
    return refused(format_plain("PNG header gives colour type %d with bit depth %d, which PNG does not allow",
                                color_type, bit_depth));
  if (bytes[26] != PNG_COMPRESSION_TYPE_BASE)
    return refused(format_plain("PNG header gives the unknown compression method %d", bytes[26]));
  if (bytes[27] != PNG_FILTER_TYPE_BASE)
    return refused(format_plain("PNG header gives the unknown filter method %d", bytes[27]));
  if (bytes[28] != PNG_INTERLACE_NONE && bytes[28] != PNG_INTERLACE_ADAM7)
    return refused(format_plain("PNG header gives the unknown interlace method %d", bytes[28]));
  return ImageSize{width, height};
}

bool decode_encoded_image(std::span<const std::uint8_t> bytes, cv::Mat& image) {
  image.release();
  // image is released first, so it is empty after every failure. Data with a PNG signature always
  // takes the libpng path and never reaches OpenCV.
  if (bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0) return decode_png(bytes, image);
  // cv::_InputArray takes an int length, hence the INT_MAX cap; empty input is refused outright.
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return false;
  try {
    // IMREAD_UNCHANGED keeps the file's depth and channel count, including alpha.
    image = cv::imdecode(cv::_InputArray(bytes.data(), static_cast<int>(bytes.size())), cv::IMREAD_UNCHANGED);
  } catch (const std::exception& e) {
    log::error("Image not decoded: %s", e.what());
    image.release();
  }
  return !image.empty();
}

}  // namespace velmarin
