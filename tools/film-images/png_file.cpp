// PNG encoding through libpng. The whole deflate stream goes into one IDAT:
// libpng emits an IDAT each time its compression buffer fills, so the buffer
// is made as large as the raw image, which no deflate stream of it exceeds
// by more than a few bytes per 64 KiB (the margin below).

#include <png.h>
#include <zlib.h>

#include <stdexcept>
#include <string>

#include "film_images.h"

namespace film_images {

namespace {

// Names the tool and nothing of the frame, so sets drawn from the same pixels
// are the same bytes.
constexpr const char* kXmpPacket =
    "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
    "    xmp:CreatorTool=\"velmarin film-images\"/>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n"
    "<?xpacket end=\"r\"?>";

// 72 pixels per inch.
constexpr png_uint_32 kPixelsPerMetre = 2835;

void on_warning(png_structp, png_const_charp) {}

void append(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void flush(png_structp) {}

// libpng reports errors by longjmp (its default handler prints the message),
// which must not cross C++ frames: everything with a destructor lives in the
// caller, and this function only returns whether the encode finished.
bool encode(const PngLayout& layout, const RowWriter& rows, Bytes& out, std::vector<std::uint8_t>& row,
            png_structp png, png_infop info, png_text& text) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &out, append, flush);
  const std::size_t raw = (row.size() + 1) * static_cast<std::size_t>(layout.height);
  png_set_compression_buffer_size(png, raw + raw / 1000 + 4096);
  if (layout.flat) {
    // Sub turns a run of equal pixels into zeros, which run-length deflate
    // codes at memory speed.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, 6);
    png_set_compression_strategy(png, Z_RLE);
  } else {
    png_set_compression_level(png, 9);
  }
  png_set_IHDR(png, info, static_cast<png_uint_32>(layout.width), static_cast<png_uint_32>(layout.height), 8,
               layout.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_set_pHYs(png, info, kPixelsPerMetre, kPixelsPerMetre, PNG_RESOLUTION_METER);
  png_set_text(png, info, &text, 1);
  png_write_info(png, info);
  for (int y = 0; y < layout.height; ++y) {
    rows(y, row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

Bytes encode_png(const PngLayout& layout, const RowWriter& rows) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, on_warning);
  if (png == nullptr) throw std::runtime_error("png_create_write_struct failed");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    throw std::runtime_error("png_create_info_struct failed");
  }
  const std::size_t row_bytes = static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.channels);
  std::vector<std::uint8_t> row(row_bytes);
  std::string key = "XML:com.adobe.xmp";
  std::string packet = kXmpPacket;
  std::string empty;
  png_text text{};
  text.compression = PNG_ITXT_COMPRESSION_NONE;
  text.key = key.data();
  text.text = packet.data();
  text.itxt_length = packet.size();
  text.lang = empty.data();
  text.lang_key = empty.data();
  const bool done = encode(layout, rows, out, row, png, info, text);
  png_destroy_write_struct(&png, &info);
  if (!done) throw std::runtime_error("PNG encoding failed");
  return out;
}

}  // namespace film_images
