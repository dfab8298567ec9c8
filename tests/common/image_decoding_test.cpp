#include "velmarin/common/image_decoding.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Layout {
  const char* name;
  int color_type;
  int bit_depth;
  bool transparency;  // a tRNS chunk
  bool interlaced;
};

void append(png_structp png, png_bytep data, std::size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void flush(png_structp) {}

[[noreturn]] void refuse(png_structp, png_const_charp message) { throw std::runtime_error(message); }

// A 5 x 3 PNG of that layout whose samples differ from texel to texel. libpng
// reports errors by a C++ exception here: the writer is only ever given valid
// layouts, so an error is a fault of the test.
Bytes encode(const Layout& layout) {
  constexpr png_uint_32 kWidth = 5;
  constexpr png_uint_32 kHeight = 3;
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, refuse, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, append, flush);
  png_set_IHDR(png, info, kWidth, kHeight, layout.bit_depth, layout.color_type,
               layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[4] = {{10, 20, 30}, {200, 100, 50}, {0, 255, 0}, {255, 255, 255}};
  if (layout.color_type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 4);
  png_byte alphas[2] = {0, 128};
  png_color_16 key{0, 7, 7, 7, 7};
  if (layout.transparency) png_set_tRNS(png, info, alphas, 2, &key);
  png_write_info(png, info);
  if (layout.bit_depth == 16) png_set_swap(png);
  const int passes = png_set_interlace_handling(png);
  const int channels = png_get_channels(png, info);
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  std::vector<Bytes> rows(kHeight, Bytes(row_bytes));
  for (std::size_t y = 0; y < kHeight; ++y) {
    for (std::size_t i = 0; i < row_bytes; ++i) {
      // Palette indices and packed grey stay within their range.
      const std::uint8_t value = static_cast<std::uint8_t>(7 + 31 * y + 13 * i);
      rows[y][i] = layout.color_type == PNG_COLOR_TYPE_PALETTE ? static_cast<std::uint8_t>(value % 4)
                   : layout.bit_depth < 8 && channels == 1     ? static_cast<std::uint8_t>(value)
                                                               : value;
    }
  }
  for (int pass = 0; pass < passes; ++pass) {
    for (Bytes& row : rows) png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A chunk of `type` holding `data`, with its checksum.
Bytes chunk(const char* type, const std::string& data) {
  Bytes bytes(4);
  const auto length = static_cast<std::uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
  bytes.insert(bytes.end(), type, type + 4);
  bytes.insert(bytes.end(), data.begin(), data.end());
  const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, bytes.data() + 4, static_cast<uInt>(4 + data.size())));
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(crc >> (24 - 8 * i)));
  return bytes;
}

// `png` with `extra` placed right after its header chunk (8 + 25 bytes).
Bytes with_chunk_after_header(Bytes png, const Bytes& extra) {
  png.insert(png.begin() + 33, extra.begin(), extra.end());
  return png;
}

bool same(const cv::Mat& a, const cv::Mat& b) {
  return a.type() == b.type() && a.size() == b.size() &&
         std::equal(a.datastart, a.dataend, b.datastart, b.dataend);
}

// Every PNG layout decodes to what the image library's unchanged read gives:
// the same type (channels, depth) and the same bytes.
TEST(ImageDecoding, PngLayoutsDecodeAsTheImageLibraryReadsThem) {
  const Layout layouts[] = {
      {"grey 1-bit", PNG_COLOR_TYPE_GRAY, 1, false, false},
      {"grey 4-bit", PNG_COLOR_TYPE_GRAY, 4, false, false},
      {"grey 8-bit with a transparent value", PNG_COLOR_TYPE_GRAY, 8, true, false},
      {"grey 16-bit", PNG_COLOR_TYPE_GRAY, 16, false, false},
      {"grey and alpha 8-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
      {"grey and alpha 16-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false},
      {"RGB 8-bit", PNG_COLOR_TYPE_RGB, 8, false, false},
      {"RGB 8-bit with a transparent colour", PNG_COLOR_TYPE_RGB, 8, true, false},
      {"RGB 16-bit", PNG_COLOR_TYPE_RGB, 16, false, false},
      {"RGB 16-bit interlaced", PNG_COLOR_TYPE_RGB, 16, false, true},
      {"palette", PNG_COLOR_TYPE_PALETTE, 8, false, false},
      {"palette 2-bit with alphas", PNG_COLOR_TYPE_PALETTE, 2, true, false},
      {"RGBA 8-bit interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, true},
      {"RGBA 16-bit", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const Bytes png = encode(layout);
    cv::Mat decoded;
    ASSERT_TRUE(velmarin::decode_encoded_image(png, decoded));
    const cv::Mat expected = cv::imdecode(png, cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(same(decoded, expected)) << decoded.type() << " " << expected.type();
  }
  // Other formats go to the image library.
  const cv::Mat grey(2, 3, CV_16UC1, cv::Scalar(700));
  Bytes tiff;
  ASSERT_TRUE(cv::imencode(".tiff", grey, tiff));
  cv::Mat decoded;
  ASSERT_TRUE(velmarin::decode_encoded_image(tiff, decoded));
  EXPECT_TRUE(same(decoded, grey));
}

// `png` with the header field at `offset` (counted from the file's start) set
// to `value`, big-endian over `width` bytes, and the header's checksum made
// right again: what is wrong is the field alone.
Bytes with_header_field(Bytes png, std::size_t offset, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i)
    png[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
  const auto crc = static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17));
  for (int i = 0; i < 4; ++i) png[29 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  return png;
}

// The header gives the size the decoder gives, whatever the layout.
TEST(ImageDecoding, PngHeadersGiveTheDecodedSize) {
  for (const Layout& layout : {Layout{"grey 1-bit", PNG_COLOR_TYPE_GRAY, 1, false, false},
                               Layout{"palette 2-bit with alphas", PNG_COLOR_TYPE_PALETTE, 2, true, false},
                               Layout{"RGB 8-bit", PNG_COLOR_TYPE_RGB, 8, false, false},
                               Layout{"RGB 16-bit interlaced", PNG_COLOR_TYPE_RGB, 16, false, true},
                               Layout{"RGBA 16-bit", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false}}) {
    SCOPED_TRACE(layout.name);
    const Bytes png = encode(layout);
    cv::Mat decoded;
    ASSERT_TRUE(velmarin::decode_encoded_image(png, decoded));
    const velmarin::Expected<velmarin::ImageSize> size = velmarin::read_png_size(png);
    ASSERT_TRUE(size.has_value()) << size.error().message();
    EXPECT_EQ(size->width, static_cast<std::uint32_t>(decoded.cols));
    EXPECT_EQ(size->height, static_cast<std::uint32_t>(decoded.rows));
  }
}

// A header is refused, saying why, exactly where the decoder would refuse the
// image for it: the same failure, found without decoding.
TEST(ImageDecoding, RefusedPngHeadersSayWhyAndDoNotDecode) {
  const Bytes png = encode({"RGB", PNG_COLOR_TYPE_RGB, 8, false, false});
  Bytes bad_checksum = png;
  bad_checksum[32] ^= 0x01;
  Bytes long_header = png;
  long_header[11] = 14;
  constexpr std::size_t kWidth = 16, kHeight = 20, kDepth = 24, kColour = 25, kCompression = 26, kFilter = 27,
                        kInterlace = 28;
  const struct {
    const char* name;
    Bytes bytes;
    const char* says;
  } cases[] = {
      {"empty", {}, "not a PNG file"},
      {"another format", {0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F'}, "not a PNG file"},
      {"cut inside the header", Bytes(png.begin(), png.begin() + 30), "ends inside its header"},
      {"header chunk renamed", with_header_field(png, 12, 0x49484452u + 1, 4), "does not begin with its header"},
      {"header chunk too long", long_header, "does not begin with its header"},
      {"checksum", bad_checksum, "checksum does not match"},
      {"no columns", with_header_field(png, kWidth, 0, 4), "empty image of 0 x 3"},
      {"no rows", with_header_field(png, kHeight, 0, 4), "empty image of 5 x 0"},
      {"wider than the decoder goes", with_header_field(png, kWidth, (1u << 20) + 1, 4), "too large"},
      {"more pixels than the decoder takes",
       with_header_field(with_header_field(png, kWidth, 1u << 20, 4), kHeight, (1u << 10) + 1, 4), "too large"},
      {"width beyond PNG's range", with_header_field(png, kWidth, 0x80000000u, 4), "too large"},
      {"RGB of 4 bits", with_header_field(png, kDepth, 4, 1), "colour type 2 with bit depth 4"},
      {"palette of 16 bits",
       with_header_field(with_header_field(png, kColour, PNG_COLOR_TYPE_PALETTE, 1), kDepth, 16, 1),
       "colour type 3 with bit depth 16"},
      {"grey of 3 bits",
       with_header_field(with_header_field(png, kColour, PNG_COLOR_TYPE_GRAY, 1), kDepth, 3, 1),
       "colour type 0 with bit depth 3"},
      {"colour type 5", with_header_field(png, kColour, 5, 1), "colour type 5"},
      {"compression method", with_header_field(png, kCompression, 1, 1), "compression method 1"},
      {"filter method", with_header_field(png, kFilter, 64, 1), "filter method 64"},
      {"interlace method", with_header_field(png, kInterlace, 2, 1), "interlace method 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const velmarin::Expected<velmarin::ImageSize> size = velmarin::read_png_size(c.bytes);
    ASSERT_FALSE(size.has_value());
    EXPECT_EQ(size.error().value(), velmarin::error_codes::unsupported_format);
    EXPECT_NE(size.error().message().find(c.says), std::string::npos) << size.error().message();
    cv::Mat decoded;
    EXPECT_FALSE(velmarin::decode_encoded_image(c.bytes, decoded));
  }
}

// libpng speaks to the plug-in's log, never to the host's standard error:
// not for an ancillary chunk whose checksum is wrong (a warning; the image
// still decodes), nor for image data whose checksum is wrong, data cut short
// or no image at all (errors; nothing decodes).
TEST(ImageDecoding, DamagedImagesSayNothingOnStandardError) {
  const Bytes png = encode({"RGB", PNG_COLOR_TYPE_RGB, 8, false, false});
  Bytes bad_text = chunk("tEXt", std::string("Comment\0fixture", 15));
  bad_text[bad_text.size() - 1] ^= 0xff;
  Bytes bad_data = png;
  const auto idat = std::search(bad_data.begin(), bad_data.end(), std::begin("IDAT"), std::end("IDAT") - 1);
  ASSERT_NE(idat, bad_data.end());
  idat[5] ^= 0x5a;
  const struct {
    const char* name;
    Bytes bytes;
    bool decodes;
  } cases[] = {
      {"ancillary chunk checksum", with_chunk_after_header(png, bad_text), true},
      {"image data checksum", bad_data, false},
      {"cut short", Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2)), false},
      {"signature only", Bytes(png.begin(), png.begin() + 8), false},
      {"no image", Bytes{1, 2, 3}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat decoded;
    ::testing::internal::CaptureStderr();
    const bool decodes = velmarin::decode_encoded_image(c.bytes, decoded);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(decodes, c.decodes);
    EXPECT_EQ(decoded.empty(), !c.decodes);
  }
}

}  // namespace
