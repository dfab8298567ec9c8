// OpenEXR through its library, read from memory. The library throws where it
// finds a fault; what it says stays here, and the tool says what is wrong.

#include <IexBaseExc.h>
#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfPartType.h>
#include <ImfRgbaFile.h>
#include <ImfTileDescription.h>
#include <ImfVersion.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "host.h"
#include "image_decoding.h"

namespace velmarin::ofxhost {
namespace {

// The file remembers a short read, which tells the reason afterwards.
class FileStream final : public Imf::IStream {
 public:
  explicit FileStream(ImageSource& file) : Imf::IStream(file.name().c_str()), file_(file) {}

  bool read(char out[], int count) override {
    const std::size_t wanted = count > 0 ? static_cast<std::size_t>(count) : 0;
    const std::size_t got = file_.read_at(at_, {reinterpret_cast<std::byte*>(out), wanted});
    at_ += got;
    if (count < 0 || got < wanted) throw Iex::InputExc("end of data");
    return at_ < file_.size();
  }
  std::uint64_t tellg() override { return at_; }
  void seekg(std::uint64_t position) override { at_ = position; }
  void clear() override {}

 private:
  ImageSource& file_;
  std::uint64_t at_ = 0;
};

// Scan lines a chunk holds, by compression.
constexpr int kLinesPerChunk[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
static_assert(std::size(kLinesPerChunk) == Imf::NUM_COMPRESSION_METHODS);

// Each chunk has its 8-byte place in the offset table and starts with at
// least 8 bytes of its own; level 0 alone has as many chunks as any of the
// tile levels.
std::uint64_t least_bytes(const Imf::Header& header, bool tiled, std::int64_t width, std::int64_t height) {
  // Sizes the library's own checks refuse.
  if (width < 1 || height < 1 || (tiled && !header.hasTileDescription())) return 0;
  const auto blocks = [](std::int64_t size, std::int64_t block) {
    return static_cast<std::uint64_t>((size + block - 1) / block);
  };
  std::uint64_t chunks = 0;
  if (tiled) {
    const Imf::TileDescription& tiles = header.tileDescription();
    if (tiles.xSize == 0 || tiles.ySize == 0) return 0;
    chunks = saturating_product(blocks(width, tiles.xSize), blocks(height, tiles.ySize));
  } else {
    const int compression = header.compression();
    const int lines = compression >= 0 && compression < Imf::NUM_COMPRESSION_METHODS ? kLinesPerChunk[compression] : 1;
    chunks = blocks(height, lines);
  }
  return saturating_product(chunks, 16);
}

// The library allocates an attribute's value at the size the header gives
// before it reads any of it: a size past the end of the file is refused
// here, so that a few damaged bytes cannot claim gigabytes. A multi-part
// file has a header per part and an empty one after them.
void check_attribute_sizes(ImageSource& file, bool multi_part) {
  std::uint64_t at = 8;
  // A name or a type name, NUL-terminated; true if it is empty.
  const auto skip_name = [&] {
    for (int length = 0; length < 256; ++length) {
      std::byte c{};
      if (file.read_at(at++, {&c, 1}) < 1) fail_reading(file, "EXR");
      if (c == std::byte{0}) return length == 0;
    }
    fail_reading(file, "EXR");
  };
  for (bool first = true;; first = false) {
    for (bool empty_header = true;; empty_header = false) {
      if (skip_name()) {
        if (empty_header && !first) return;
        break;
      }
      if (skip_name()) fail_reading(file, "EXR");
      std::uint8_t size_bytes[4];
      if (file.read_at(at, std::as_writable_bytes(std::span(size_bytes))) < sizeof(size_bytes)) {
        fail_reading(file, "EXR");
      }
      at += sizeof(size_bytes);
      const auto size = static_cast<std::int32_t>(size_bytes[0] | size_bytes[1] << 8 | size_bytes[2] << 16 |
                                                  static_cast<std::uint32_t>(size_bytes[3]) << 24);
      if (size < 0) fail_reading(file, "EXR");
      if (static_cast<std::uint64_t>(size) > file.size() - std::min(at, file.size())) {
        refuse(file, "the EXR data ends early");
      }
      at += static_cast<std::uint64_t>(size);
    }
    if (!multi_part) return;
  }
}

// The channels the host reads: red, green and blue, or luminance with or
// without chroma, each with an optional alpha.
struct Channels {
  const Imf::Channel* r = nullptr;
  const Imf::Channel* g = nullptr;
  const Imf::Channel* b = nullptr;
  const Imf::Channel* a = nullptr;
  const Imf::Channel* y = nullptr;
  bool chroma = false;

  bool colour() const { return r != nullptr || g != nullptr || b != nullptr; }
};

Channels channels_of(const Imf::ChannelList& list) {
  Channels channels{list.findChannel("R"), list.findChannel("G"), list.findChannel("B"), list.findChannel("A"),
                    list.findChannel("Y")};
  channels.chroma = !channels.colour() && channels.y != nullptr &&
                    (list.findChannel("RY") != nullptr || list.findChannel("BY") != nullptr);
  return channels;
}

// Refuses channels whose samples the host does not take as colours.
void check_channels(const ImageSource& file, const Channels& channels) {
  if (!channels.colour() && channels.y == nullptr) refuse(file, "the EXR image has no R, G, B or Y channel");
  const std::pair<const char*, const Imf::Channel*> named[] = {
      {"R", channels.r}, {"G", channels.g}, {"B", channels.b}, {"A", channels.a}, {"Y", channels.y}};
  for (const auto& [name, channel] : named) {
    if (channel == nullptr) continue;
    if (channel->type == Imf::UINT) {
      refuse(file, std::string("the EXR channel ") + name + " holds whole numbers, which this host does not read");
    }
    if (!channels.chroma && (channel->xSampling != 1 || channel->ySampling != 1)) {
      refuse(file, std::string("the EXR channel ") + name + " is subsampled, which this host does not read");
    }
  }
}

// Luminance and chroma become RGB through the library's own conversion,
// into the raster's rows as half RGBA (8 bytes a pixel), then widened to
// floats in place from the last pixel to the first, as to_rgba does.
void read_chroma(FileStream& stream, const Imath::Box2i& window, Raster& raster) {
  Imf::RgbaInputFile input(stream);
  const std::size_t stride = raster.stride / sizeof(Imf::Rgba);
  // The buffer's origin is the data window's corner, wherever that lies.
  const auto origin = reinterpret_cast<std::intptr_t>(raster.row(0)) -
                      (static_cast<std::intptr_t>(window.min.x) +
                       static_cast<std::intptr_t>(window.min.y) * static_cast<std::intptr_t>(stride)) *
                          static_cast<std::intptr_t>(sizeof(Imf::Rgba));
  input.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(origin), 1, stride);
  input.readPixels(window.min.y, window.max.y);
  const auto channels = static_cast<std::size_t>(raster.channels);
  for (int y = 0; y < raster.height; ++y) {
    std::byte* row = raster.row(y);
    for (std::size_t x = static_cast<std::size_t>(raster.width); x-- > 0;) {
      Imf::Rgba pixel;
      std::memcpy(&pixel, row + x * sizeof(pixel), sizeof(pixel));
      const float out[4] = {pixel.r, pixel.g, pixel.b, pixel.a};
      std::memcpy(row + x * channels * sizeof(float), out, channels * sizeof(float));
    }
  }
}

void read_channels(FileStream& stream, const Imath::Box2i& window, const Channels& channels, Raster& raster) {
  Imf::FrameBuffer buffer;
  const auto slice = [&](int channel, double fill) {
    return Imf::Slice::Make(Imf::FLOAT, raster.row(0) + channel * sizeof(float), window,
                            static_cast<std::size_t>(raster.channels) * sizeof(float), raster.stride, 1, 1, fill);
  };
  if (channels.colour()) {
    // A colour channel the file lacks reads as 0.
    buffer.insert("R", slice(0, 0.0));
    buffer.insert("G", slice(1, 0.0));
    buffer.insert("B", slice(2, 0.0));
  } else {
    buffer.insert("Y", slice(0, 0.0));
  }
  if (channels.a != nullptr) buffer.insert("A", slice(raster.channels - 1, 1.0));
  Imf::InputFile input(stream);
  input.setFrameBuffer(buffer);
  input.readPixels(window.min.y, window.max.y);
}

}  // namespace

Raster decode_exr(ImageSource& file, Frame& frame) {
  FileStream stream(file);
  const auto fail = [&] { fail_reading(file, "EXR"); };
  // Library failures come as exceptions; the tool's own refusals and a lack
  // of memory pass through as they are.
  const auto guarded = [&](auto step) {
    try {
      step();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const HostError&) {
      throw;
    } catch (const std::exception&) {
      fail();
    }
  };

  std::uint8_t head[8];
  if (file.read_at(0, std::as_writable_bytes(std::span(head))) < sizeof(head)) fail();
  int version =
      static_cast<int>(head[4] | head[5] << 8 | head[6] << 16 | static_cast<std::uint32_t>(head[7]) << 24);
  if (Imf::getVersion(version) != Imf::EXR_VERSION || !Imf::supportsFlags(Imf::getFlags(version))) {
    refuse(file, "the EXR file is of a version this host does not read");
  }
  check_attribute_sizes(file, Imf::isMultiPart(version));
  Imf::Header header;
  guarded([&] {
    stream.seekg(8);
    header.readFrom(stream, version);
  });
  const bool typed = header.hasType();
  if (Imf::isNonImage(version) || (typed && Imf::isDeepData(header.type()))) {
    refuse(file, "the EXR image holds deep data, which this host does not read");
  }
  const bool tiled = typed ? Imf::isTiled(header.type()) : Imf::isTiled(version);
  const Imath::Box2i window = header.dataWindow();
  const std::int64_t width = std::int64_t{window.max.x} - window.min.x + 1;
  const std::int64_t height = std::int64_t{window.max.y} - window.min.y + 1;
  check_header_size(file, "EXR", width, height, least_bytes(header, tiled, width, height));

  const Channels channels = channels_of(header.channels());
  check_channels(file, channels);
  const int count = ((channels.colour() || channels.chroma) ? 3 : 1) + (channels.a != nullptr ? 1 : 0);
  Raster raster = make_raster(frame, static_cast<int>(width), static_cast<int>(height), count, SampleType::Float32);
  guarded([&] {
    stream.seekg(0);
    if (channels.chroma) {
      read_chroma(stream, window, raster);
    } else {
      read_channels(stream, window, channels, raster);
    }
  });
  return raster;
}

}  // namespace velmarin::ofxhost
