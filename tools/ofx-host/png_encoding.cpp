// PNG through libpng into memory, with its messages kept to this file:
// libpng's own handlers would print them on standard error.

#include <png.h>

#include <new>
#include <vector>

#include "image_encoding.h"

namespace velmarin::ofxhost {
namespace {

void write_sink(png_structp png, png_bytep data, std::size_t length) {
  if (!static_cast<MemorySink*>(png_get_io_ptr(png))->write(data, length)) png_error(png, "out of memory");
}
void flush_sink(png_structp) {}

// The reason is told from the sink instead, in the tool's own words.
[[noreturn]] void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

// Calls libpng only: its errors jump back to the setjmp, which must not
// cross a frame that holds a C++ object.
bool write_rows(png_structp png, png_infop info, const Raster& raster, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  const int depth = raster.type == SampleType::UInt16 ? 16 : 8;
  png_set_IHDR(png, info, static_cast<png_uint_32>(raster.width), static_cast<png_uint_32>(raster.height), depth,
               raster.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The file holds 16-bit samples most significant byte first.
  if (depth == 16) png_set_swap(png);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

}  // namespace

Encoded encode_png(const Raster& raster) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  struct Release {
    png_structp& png;
    png_infop& info;
    ~Release() { png_destroy_write_struct(&png, &info); }
  } release{png, info};
  if (info == nullptr) throw std::bad_alloc();
  MemorySink sink;
  png_set_write_fn(png, &sink, write_sink, flush_sink);
  std::vector<png_bytep> rows(static_cast<std::size_t>(raster.height));
  for (int y = 0; y < raster.height; ++y) {
    rows[static_cast<std::size_t>(y)] = reinterpret_cast<png_bytep>(raster.row(y));
  }
  if (!write_rows(png, info, raster, rows.data())) {
    if (sink.out_of_memory()) throw std::bad_alloc();
    return std::unexpected("the image cannot be encoded as PNG");
  }
  return sink.take();
}

}  // namespace velmarin::ofxhost
