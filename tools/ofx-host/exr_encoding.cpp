// OpenEXR through its library into memory. The library throws where it
// fails; what it says stays here, and the tool says what went wrong.

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>

#include <exception>
#include <new>

#include "image_encoding.h"

namespace velmarin::ofxhost {
namespace {

class MemoryStream final : public Imf::OStream {
 public:
  explicit MemoryStream(MemorySink& sink) : Imf::OStream("image"), sink_(sink) {}

  void write(const char data[], int count) override {
    if (count > 0 && !sink_.write(data, static_cast<std::size_t>(count))) throw std::bad_alloc();
  }
  std::uint64_t tellp() override { return sink_.tell(); }
  void seekp(std::uint64_t position) override { sink_.seek(position); }

 private:
  MemorySink& sink_;
};

constexpr const char* kChannelNames[] = {"R", "G", "B", "A"};

// 32-bit float channels, compressed losslessly (the header's default, ZIP),
// top row first.
void write_pixels(MemorySink& sink, const Raster& raster) {
  Imf::Header header(raster.width, raster.height);
  Imf::FrameBuffer buffer;
  for (int c = 0; c < raster.channels; ++c) {
    header.channels().insert(kChannelNames[c], Imf::Channel(Imf::FLOAT));
    buffer.insert(kChannelNames[c],
                  Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(raster.row(0)) + c * sizeof(float),
                             static_cast<std::size_t>(raster.channels) * sizeof(float), raster.stride));
  }
  MemoryStream stream(sink);
  // The file's offset table is written when it closes, here at the brace.
  Imf::OutputFile file(stream, header);
  file.setFrameBuffer(buffer);
  file.writePixels(raster.height);
}

}  // namespace

Encoded encode_exr(const Raster& raster) {
  MemorySink sink;
  try {
    write_pixels(sink, raster);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    if (sink.out_of_memory()) throw std::bad_alloc();
    return std::unexpected("the image cannot be encoded as OpenEXR");
  }
  if (sink.out_of_memory()) throw std::bad_alloc();
  return sink.take();
}

}  // namespace velmarin::ofxhost
