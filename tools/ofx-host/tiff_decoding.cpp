// TIFF through libtiff, read from memory with handlers of this file's own:
// the library's messages never reach the tool's streams.

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "image_decoding.h"
#include "tiff_quiet.h"

namespace velmarin::ofxhost {
namespace {

struct Source {
  ImageSource& file;
  std::uint64_t at = 0;
};

// The file remembers a short read, which tells the reason afterwards.
tmsize_t read_source(thandle_t handle, void* out, tmsize_t size) {
  auto* source = static_cast<Source*>(handle);
  const std::size_t count = size > 0 ? static_cast<std::size_t>(size) : 0;
  const std::size_t got = source->file.read_at(source->at, {static_cast<std::byte*>(out), count});
  source->at += got;
  return static_cast<tmsize_t>(got);
}

tmsize_t write_source(thandle_t, void*, tmsize_t) { return -1; }

// toff_t is unsigned: a step back arrives wrapped and wraps back here.
toff_t seek_source(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<Source*>(handle);
  switch (whence) {
    case SEEK_SET: source->at = offset; break;
    case SEEK_CUR: source->at += offset; break;
    case SEEK_END: source->at = source->file.size() + offset; break;
    default: return static_cast<toff_t>(-1);
  }
  return source->at;
}

int close_source(thandle_t) { return 0; }
toff_t size_of_source(thandle_t handle) { return static_cast<Source*>(handle)->file.size(); }
// Not mapped: every read then goes through read_source, which sees the end.
int map_source(thandle_t, void**, toff_t*) { return 0; }
void unmap_source(thandle_t, void*, toff_t) {}

struct Layout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t samples = 1;
  std::uint16_t bits = 1;
  std::uint16_t format = SAMPLEFORMAT_UINT;
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  std::uint16_t compression = COMPRESSION_NONE;
  std::uint16_t extra_samples = 0;
};

Layout layout_of(TIFF* tiff) {
  Layout layout;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &layout.format);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &layout.planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &layout.compression);
  std::uint16_t* extra_types = nullptr;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &layout.extra_samples, &extra_types);
  return layout;
}

// Grey or RGB, an alpha sample optional, in 8 or 16-bit integers or 32-bit
// floats: what the host itself writes, read sample for sample.
bool reads_directly(const Layout& layout) {
  const bool integers = layout.format == SAMPLEFORMAT_UINT && (layout.bits == 8 || layout.bits == 16);
  const bool floats = layout.format == SAMPLEFORMAT_IEEEFP && layout.bits == 32;
  const bool grey = layout.photometric == PHOTOMETRIC_MINISBLACK && (layout.samples == 1 || layout.samples == 2);
  const bool colour = layout.photometric == PHOTOMETRIC_RGB && (layout.samples == 3 || layout.samples == 4);
  return (integers || floats) && (grey || colour);
}

// Tiles are a few hundred pixels a side; a side beyond this is a damaged
// directory, whose buffer is not asked for.
constexpr std::uint32_t kMostTileSide = 1u << 16;

// Strips are read a row at a time, straight into the raster's rows: libtiff
// decodes a strip only as far as asked and reads its bytes as it goes. Tiles
// go through a buffer of one tile. A row or a tile holds all samples
// (contiguous) or one plane's (separate).
bool read_blocks(TIFF* tiff, const Layout& layout, const Raster& raster) {
  const bool separate = layout.planar == PLANARCONFIG_SEPARATE && layout.samples > 1;
  const std::size_t block_channels = separate ? 1 : layout.samples;
  const std::size_t sample_bytes = raster.sample_bytes();
  const std::uint16_t planes = separate ? layout.samples : 1;
  // `columns` pixels of one block row into the raster's row y from x on.
  const auto put = [&](const std::byte* in, std::uint32_t columns, std::uint16_t plane, std::uint32_t x,
                       std::uint32_t y) {
    std::byte* out = raster.row(static_cast<int>(y)) + x * raster.channels * sample_bytes;
    if (!separate) {
      std::memcpy(out, in, columns * block_channels * sample_bytes);
      return;
    }
    for (std::uint32_t column = 0; column < columns; ++column) {
      std::memcpy(out + (column * layout.samples + plane) * sample_bytes, in + column * sample_bytes, sample_bytes);
    }
  };

  if (!TIFFIsTiled(tiff)) {
    const std::size_t line_bytes = layout.width * block_channels * sample_bytes;
    if (TIFFScanlineSize64(tiff) != line_bytes) return false;
    const auto line = separate ? std::make_unique_for_overwrite<std::byte[]>(line_bytes) : nullptr;
    for (std::uint16_t plane = 0; plane < planes; ++plane) {
      for (std::uint32_t y = 0; y < layout.height; ++y) {
        std::byte* into = separate ? line.get() : raster.row(static_cast<int>(y));
        if (TIFFReadScanline(tiff, into, y, plane) < 0) return false;
        if (separate) put(line.get(), layout.width, plane, 0, y);
      }
    }
    return true;
  }

  std::uint32_t tile_width = 0;
  std::uint32_t tile_height = 0;
  TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width);
  TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile_height);
  if (tile_width == 0 || tile_height == 0 || tile_width > kMostTileSide || tile_height > kMostTileSide) return false;
  const std::size_t tile_row_bytes = tile_width * block_channels * sample_bytes;
  const std::size_t tile_bytes = tile_row_bytes * tile_height;
  const auto tile = std::make_unique_for_overwrite<std::byte[]>(tile_bytes);
  for (std::uint16_t plane = 0; plane < planes; ++plane) {
    for (std::uint32_t y = 0; y < layout.height; y += tile_height) {
      for (std::uint32_t x = 0; x < layout.width; x += tile_width) {
        const std::uint32_t rows = std::min(tile_height, layout.height - y);
        const std::uint32_t columns = std::min(tile_width, layout.width - x);
        const tmsize_t got = TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, x, y, 0, plane), tile.get(),
                                                 static_cast<tmsize_t>(tile_bytes));
        if (got < 0 || static_cast<std::size_t>(got) < rows * tile_row_bytes) return false;
        for (std::uint32_t row = 0; row < rows; ++row) {
          put(tile.get() + row * tile_row_bytes, columns, plane, x, y + row);
        }
      }
    }
  }
  return true;
}

// Palettes, bilevel, YCbCr, CMYK and the like, as libtiff renders them to
// 8-bit RGBA, in one block of 4 bytes a pixel; without an extra sample the
// alpha is dropped again. The block takes the end of the frame's storage,
// from where each row moves to the start of its own frame row: rows go first
// to last, and row y's place ends before the block's row y + 1 begins.
bool read_rendered(TIFF* tiff, const Layout& layout, Raster& raster) {
  const std::size_t row_bytes = std::size_t{layout.width} * 4;
  std::byte* block = raster.row(0) + raster.stride * layout.height - row_bytes * layout.height;
  if (TIFFReadRGBAImageOriented(tiff, layout.width, layout.height, reinterpret_cast<std::uint32_t*>(block),
                                ORIENTATION_TOPLEFT, 1) == 0) {
    return false;
  }
  for (std::uint32_t y = 0; y < layout.height; ++y) {
    std::byte* row = raster.row(static_cast<int>(y));
    std::memmove(row, block + y * row_bytes, row_bytes);
    // In place: each pixel moves to an earlier place or stays.
    if (layout.extra_samples == 0) {
      for (std::uint32_t x = 0; x < layout.width; ++x) std::memmove(row + x * 3, row + x * 4, 3);
    }
  }
  if (layout.extra_samples == 0) raster.channels = 3;
  return true;
}

std::string describe(const Layout& layout) {
  const char* kind = layout.format == SAMPLEFORMAT_IEEEFP ? "floats"
                     : layout.format == SAMPLEFORMAT_INT  ? "signed integers"
                                                          : "integers";
  return "the TIFF image holds " + std::to_string(layout.bits) + "-bit " + kind + " (" +
         std::to_string(layout.samples) + " a pixel), which this host does not read";
}

}  // namespace

Raster decode_tiff(ImageSource& file, Frame& frame) {
  Source source{file};
  const QuietTiffOptions options;
  // "m": never mapped, so that every read goes through the source.
  const TiffHandle tiff(TIFFClientOpenExt(file.name().c_str(), "rm", &source, read_source, write_source,
                                          seek_source, close_source, size_of_source, map_source, unmap_source,
                                          options.options));
  const auto fail = [&] { fail_reading(file, "TIFF"); };
  if (!tiff) fail();

  const Layout layout = layout_of(tiff.get());
  const bool direct = reads_directly(layout);
  // Uncompressed samples take their full size in the file.
  const std::uint64_t least_bytes =
      layout.compression == COMPRESSION_NONE
          ? saturating_product(layout.width, layout.height, std::uint64_t{layout.samples} * layout.bits) / 8
          : 0;
  check_header_size(file, "TIFF", layout.width, layout.height, least_bytes);

  const int width = static_cast<int>(layout.width);
  const int height = static_cast<int>(layout.height);
  if (direct) {
    Raster raster = make_raster(frame, width, height, layout.samples,
                                layout.bits == 8    ? SampleType::UInt8
                                : layout.bits == 16 ? SampleType::UInt16
                                                    : SampleType::Float32);
    if (!read_blocks(tiff.get(), layout, raster)) fail();
    return raster;
  }
  // libtiff would render signed samples as unsigned ones.
  const bool unsigned_samples = layout.format == SAMPLEFORMAT_UINT || layout.format == SAMPLEFORMAT_VOID;
  char reason[1024] = {};
  if (!unsigned_samples || TIFFRGBAImageOK(tiff.get(), reason) == 0) refuse(file, describe(layout));
  Raster raster = make_raster(frame, width, height, 4, SampleType::UInt8);
  if (!read_rendered(tiff.get(), layout, raster)) fail();
  return raster;
}

}  // namespace velmarin::ofxhost
