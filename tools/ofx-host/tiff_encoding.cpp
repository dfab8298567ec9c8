// TIFF through libtiff into memory, with handlers of this file's own: the
// library's messages never reach the tool's streams.

#include <tiffio.h>

#include <cstdio>
#include <new>

#include "image_encoding.h"
#include "tiff_quiet.h"

namespace velmarin::ofxhost {
namespace {

MemorySink& sink_of(thandle_t handle) { return *static_cast<MemorySink*>(handle); }

tmsize_t read_sink(thandle_t handle, void* out, tmsize_t size) {
  return size > 0 ? static_cast<tmsize_t>(sink_of(handle).read(out, static_cast<std::size_t>(size))) : 0;
}

tmsize_t write_sink(thandle_t handle, void* data, tmsize_t size) {
  if (size <= 0) return 0;
  return sink_of(handle).write(data, static_cast<std::size_t>(size)) ? size : -1;
}

// toff_t is unsigned: a step back arrives wrapped and wraps back here.
toff_t seek_sink(thandle_t handle, toff_t offset, int whence) {
  MemorySink& sink = sink_of(handle);
  switch (whence) {
    case SEEK_SET: sink.seek(offset); break;
    case SEEK_CUR: sink.seek(sink.tell() + offset); break;
    case SEEK_END: sink.seek(sink.size() + offset); break;
    default: return static_cast<toff_t>(-1);
  }
  return sink.tell();
}

int close_sink(thandle_t) { return 0; }
toff_t size_of_sink(thandle_t handle) { return sink_of(handle).size(); }
int map_sink(thandle_t, void**, toff_t*) { return 0; }
void unmap_sink(thandle_t, void*, toff_t) {}

bool write_rows(TIFF* tiff, const Raster& raster) {
  const bool floats = raster.type == SampleType::Float32;
  const std::uint16_t alpha[] = {EXTRASAMPLE_UNASSALPHA};
  bool set = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(raster.width)) &&
             TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(raster.height)) &&
             TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(raster.channels)) &&
             TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(raster.sample_bytes() * 8)) &&
             TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, floats ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT) &&
             TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
             TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
             TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
             TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
  if (raster.channels == 4) set = set && TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, alpha);
  // Integer samples shrink well as differences from their left neighbour;
  // floats are stored as they are.
  if (!floats) {
    set = set && TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
          TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  }
  if (!set) return false;
  for (int y = 0; y < raster.height; ++y) {
    if (TIFFWriteScanline(tiff, raster.row(y), static_cast<std::uint32_t>(y), 0) < 0) return false;
  }
  return TIFFFlush(tiff) == 1;
}

}  // namespace

Encoded encode_tiff(const Raster& raster) {
  MemorySink sink;
  const QuietTiffOptions options;
  // "m": never mapped, so that every access goes through the sink.
  TiffHandle tiff(TIFFClientOpenExt("image", "wm", &sink, read_sink, write_sink, seek_sink, close_sink,
                                    size_of_sink, map_sink, unmap_sink, options.options));
  const bool written = tiff && write_rows(tiff.get(), raster);
  // Closed before the bytes are taken; after the flush it writes nothing.
  tiff.reset();
  if (sink.out_of_memory()) throw std::bad_alloc();
  if (!written) return std::unexpected("the image cannot be encoded as TIFF");
  return sink.take();
}

}  // namespace velmarin::ofxhost
