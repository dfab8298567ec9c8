#pragma once
// The description of a GPU texture: extents, storage of one channel,
// dimensionality and memory flags. Always RGBA.

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmarin {

struct TextureDesc {
  enum PixelFormat : std::int32_t {
    rgba16float = 0,
    rgba32float = 1,
    rgba8uint = 2,
    rgba16uint = 3,
    rgba32uint = 4,
  };

  enum Type : std::int32_t {
    i1d = 0,
    i2d = 1,
    i3d = 2,
  };

  // Bits of `mem_flags`. The first three map onto the back end's access flags;
  // `intermediate` marks the working textures that filters make for one pass.
  enum MemFlags : std::uint32_t {
    read_write = 1,
    write_only = 2,
    read_only = 4,
    intermediate = 8,
  };

  std::size_t width = 0;
  std::size_t height = 0;
  std::size_t depth = 1;
  std::size_t channels = 4;
  PixelFormat pixel_format = rgba32float;
  Type type = i2d;
  std::uint32_t mem_flags = read_write;
  std::string label;  // for diagnostics only

  // Every field but the label.
  bool operator==(const TextureDesc& other) const;
};

// Bytes of one channel of a pixel format; 0 for a value outside the enumeration.
std::size_t bytes_per_channel(TextureDesc::PixelFormat pixel_format);

}  // namespace velmarin
