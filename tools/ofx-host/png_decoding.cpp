// PNG through libpng, with its messages kept to this file: libpng's own
// handlers would print them on standard error.

#include <png.h>

#include <vector>

#include "image_decoding.h"

namespace velmarin::ofxhost {
namespace {

// Deflate spends at least two bits on a run of 258 bytes, so no PNG holds
// more than 1032 bytes of image data for each byte of the file.
constexpr std::uint64_t kMostDeflateRatio = 1032;

struct Source {
  ImageSource& file;
  std::uint64_t at = 0;
};

// The file remembers a short read, which tells the reason afterwards.
void read_source(png_structp png, png_bytep out, std::size_t length) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  const std::size_t got = source->file.read_at(source->at, {reinterpret_cast<std::byte*>(out), length});
  source->at += got;
  if (got < length) png_error(png, "end of data");
}

// The reason is told from the source instead, in the tool's own words.
[[noreturn]] void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

struct Header {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int color_type = 0;
  int file_channels = 0;  // as stored, before any expansion
};

struct Layout {
  int channels = 0;
  int bit_depth = 0;
  std::size_t row_bytes = 0;
};

// The steps below call libpng only: its errors jump back to their setjmp,
// which must not cross a frame that holds a C++ object.
bool read_header(png_structp png, png_infop info, Header& header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  header.width = png_get_image_width(png, info);
  header.height = png_get_image_height(png, info);
  header.bit_depth = png_get_bit_depth(png, info);
  header.color_type = png_get_color_type(png, info);
  header.file_channels = png_get_channels(png, info);
  return true;
}

// Grey stays grey and colour colour; palettes, transparency chunks and
// depths below 8 bits are expanded, 16-bit samples come in the host's order.
bool set_up_rows(png_structp png, png_infop info, Layout& layout) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_expand(png);
  png_set_swap(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  layout.channels = png_get_channels(png, info);
  layout.bit_depth = png_get_bit_depth(png, info);
  layout.row_bytes = png_get_rowbytes(png, info);
  return true;
}

bool read_rows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

Raster decode_png(ImageSource& file, Frame& frame) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  struct Release {
    png_structp& png;
    png_infop& info;
    ~Release() { png_destroy_read_struct(&png, &info, nullptr); }
  } release{png, info};
  if (info == nullptr) throw std::bad_alloc();
  Source source{file};
  png_set_read_fn(png, &source, read_source);
  // The sizes are judged below, where the message can say what they are.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  const auto fail = [&] { fail_reading(file, "PNG"); };

  Header header;
  if (!read_header(png, info, header)) fail();
  const std::uint64_t row_bits = saturating_product(header.width, static_cast<std::uint64_t>(header.file_channels),
                                                    static_cast<std::uint64_t>(header.bit_depth));
  // Each row is stored with one filter byte before its samples.
  const std::uint64_t image_bytes = saturating_product(header.height, row_bits / 8 + (row_bits % 8 != 0) + 1);
  check_header_size(file, "PNG", header.width, header.height, image_bytes / kMostDeflateRatio);

  Layout layout;
  if (!set_up_rows(png, info, layout)) fail();
  Raster raster = make_raster(frame, static_cast<int>(header.width), static_cast<int>(header.height), layout.channels,
                              layout.bit_depth == 16 ? SampleType::UInt16 : SampleType::UInt8);
  if (layout.row_bytes != raster.row_bytes()) refuse(file, "the PNG rows do not have the size of the image");
  std::vector<png_bytep> rows(header.height);
  for (int y = 0; y < raster.height; ++y) {
    rows[static_cast<std::size_t>(y)] = reinterpret_cast<png_bytep>(raster.row(y));
  }
  if (!read_rows(png, rows.data())) fail();
  return raster;
}

}  // namespace velmarin::ofxhost
