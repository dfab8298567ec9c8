/*
 * Tests read_image and write_image: exact round trips per format and depth, clamping and rounding
 * into integer formats, and errors that name the file and the reason. Helper writers use libpng,
 * libtiff and OpenEXR directly, or raw bytes for PFM, to produce layouts the host does not write
 * itself. Each layout case returns the Frame the file should read as. picture() builds such frames
 * bottom row first, so a file's rows are compared in the order the reader must deliver them.
 * scratch() supplies the path of each file.
 */
#include "image_file.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfRgbaFile.h>
#include <ImfTiledOutputFile.h>
#include <png.h>
#include <tiffio.h>

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>

namespace velmarin::ofxhost {
namespace {

using testing::scratch;


// Sample values every depth holds exactly (multiples of 1/255 are also exact
// at 16 bits only through rounding, so each depth gets its own grid).
Frame grid(int width, int height, double levels) {
  Frame frame;
  frame.width = width;
  frame.height = height;
  frame.has_alpha = true;
  for (int i = 0; i < width * height * 4; ++i) {
    // Each sample is k / levels for an integer k from 0 to levels. For example, with levels 255
    // and i = 7, 259 % 256 gives 3, so the sample is 3/255. With levels 1000 and i = 30, 1110 %
    // 1001 gives 109, so 0.109.
    frame.pixels.push_back(static_cast<float>((i * 37 % static_cast<int>(levels + 1)) / levels));
  }
  return frame;
}

TEST(ImageFile, RoundTripsEachFormatAtItsDepthExactly) {
  struct Case {
    const char* name;
    int bits;
    double levels;
    bool keeps_alpha;
  };
  // The bits field is the depth passed to write_image and also the depth read_image must report.
  // The extension picks the format, so .tif and .tiff files differ here only in the requested
  // depth. PFM drops alpha.
  const Case cases[] = {{"a.png", 8, 255.0, true},   {"b.png", 16, 65535.0, true}, {"c.tif", 16, 65535.0, true},
                        {"d.tiff", 32, 1000.0, true}, {"e.exr", 32, 1000.0, true},  {"f.pfm", 32, 1000.0, false},
                        {"g.tif", 8, 255.0, true}};
  for (const Case& c : cases) {
    const Frame written = grid(7, 3, c.levels);
    write_image(scratch(c.name), written, c.bits);
    int bits = 0;
    const Frame read = read_image(scratch(c.name), &bits);
    ASSERT_EQ(read.width, 7) << c.name;
    ASSERT_EQ(read.height, 3) << c.name;
    EXPECT_EQ(bits, c.bits) << c.name;
    EXPECT_EQ(read.has_alpha, c.keeps_alpha) << c.name;
    for (std::size_t i = 0; i < written.pixels.size(); ++i) {
      // Where the format dropped alpha, the alpha sample must read as 1 rather than the written
      // value.
      const float expected = (i % 4 == 3 && !c.keeps_alpha) ? 1.0f : written.pixels[i];
      ASSERT_EQ(read.pixels[i], expected) << c.name << " sample " << i;
    }
  }
}

// Integer formats hold 0..1: values beyond clamp, NaN reads as 0, and the
// rest round to the nearest code. Float formats keep every value; PNG
// holds 16 bits at most.
TEST(ImageFile, WritesEachDepthsRangeAndRounding) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  // Expected 8-bit results: -0.5 and NaN become 0, 1.5 and infinity become 1. 0.2/255 rounds to
  // code 0, 0.7/255 to code 1, and 100.4/255 to code 100.
  const float written[] = {-0.5f, 1.5f, nan, infinity, 0.2f / 255.0f, 0.7f / 255.0f, 100.4f / 255.0f, 1.0f};
  const float in_8_bits[] = {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f / 255.0f, 100.0f / 255.0f, 1.0f};
  // Code k of 16 bits is k x 257 of 8.
  const float in_16_bits[] = {0.0f, 1.0f, 0.0f, 1.0f, 51.0f / 65535.0f, 180.0f / 65535.0f, 25803.0f / 65535.0f, 1.0f};
  struct Case {
    const char* name;
    int bits;
    int bits_read;
    const float* expected;  // nullptr: as written
  };
  // range16.png asks for 32 bits but reads back at 16, since PNG stops there. The PFM and EXR
  // files ask for 8 but read back as 32-bit floats, so the requested depth does not narrow a float
  // format.
  const Case cases[] = {{"range.png", 8, 8, in_8_bits},   {"range.tif", 8, 8, in_8_bits},
                        {"range16.png", 32, 16, in_16_bits}, {"range16.tif", 16, 16, in_16_bits},
                        {"range.tiff", 32, 32, nullptr}, {"range.pfm", 8, 32, nullptr},
                        {"range.exr", 8, 32, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame frame;
    frame.width = 2;
    frame.height = 1;
    frame.has_alpha = true;
    frame.pixels.assign(std::begin(written), std::end(written));
    write_image(scratch(c.name), frame, c.bits);
    int bits = 0;
    const Frame read = read_image(scratch(c.name), &bits);
    EXPECT_EQ(bits, c.bits_read);
    for (std::size_t i = 0; i < 8; ++i) {
      SCOPED_TRACE(i);
      if (c.expected != nullptr) {
        EXPECT_EQ(read.pixels[i], c.expected[i]);
      } else if (i % 4 == 3 && !read.has_alpha) {
        EXPECT_EQ(read.pixels[i], 1.0f);
      } else {
        // Comparing bit patterns makes the NaN sample count as equal to itself, and it would also
        // tell +0 from -0.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(read.pixels[i]), std::bit_cast<std::uint32_t>(written[i]));
      }
    }
  }
}

TEST(ImageFile, BadFilesAreClearErrors) {
  // A missing file, a file with the right extension but wrong contents, and an unsupported
  // extension on write all throw HostError.
  EXPECT_THROW(read_image(scratch("missing.png")), HostError);
  std::ofstream(scratch("garbage.png")) << "not a picture";
  EXPECT_THROW(read_image(scratch("garbage.png")), HostError);
  EXPECT_THROW(write_image(scratch("out.jpg"), grid(1, 1, 255.0), 8), HostError);
  try {
    read_image(scratch("garbage.png"));
  } catch (const HostError& e) {
    // The error text must name the offending file.
    EXPECT_NE(std::string(e.what()).find("garbage.png"), std::string::npos);
  }
}

// The 8-bit code of sample `c` at (x, y), rows counted from the top as files
// store them; distinct enough that a swapped channel, row or byte shows.
int code(int x, int y, int c) { return (x * 37 + y * 101 + c * 53 + 11) % 256; }

// The frame a picture reads as: RGBA, bottom row first.
Frame picture(int width, int height, bool alpha, const std::function<std::array<float, 4>(int, int)>& pixel) {
  // Frame row 0 takes the picture's bottom row: for height 3, frame row 0 holds y = 2 and frame
  // row 2 holds y = 0.
  Frame frame;
  frame.width = width;
  frame.height = height;
  frame.has_alpha = alpha;
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) {
      for (const float v : pixel(x, height - 1 - row)) frame.pixels.push_back(v);
    }
  }
  return frame;
}

// Scales a stored integer code to 0..1, e.g. 128 of 255 becomes about 0.502.
float unit(double value, double full_scale) { return static_cast<float>(value / full_scale); }

// Mirrors the header fields png_set_IHDR takes, plus optional palette and transparency chunks.
// Empty vectors mean the chunk is not written.
struct Png {
  int width = 0;
  int height = 0;
  int bit_depth = 8;
  int colour_type = PNG_COLOR_TYPE_GRAY;
  bool interlaced = false;
  std::vector<png_color> palette{};
  std::vector<png_byte> transparency{};
  std::vector<std::vector<png_byte>> rows{};  // as stored, or one byte a pixel below 8 bits
};

// Order matters here. The header and the palette and transparency chunks are set before
// png_write_info, and packing and interlace handling are turned on after it but before
// png_write_image. Only then can rows give one byte per pixel below 8 bits and be written as the
// seven Adam7 passes.
void write_png(const std::filesystem::path& path, Png& image) {
  FILE* file = std::fopen(path.c_str(), "wb");
  // ASSERT_NE returns from this void function on failure, so no file is written.
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height),
               image.bit_depth, image.colour_type, image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!image.palette.empty()) png_set_PLTE(png, info, image.palette.data(), static_cast<int>(image.palette.size()));
  if (!image.transparency.empty()) {
    png_set_tRNS(png, info, image.transparency.data(), static_cast<int>(image.transparency.size()), nullptr);
  }
  png_write_info(png, info);
  if (image.bit_depth < 8) png_set_packing(png);
  if (image.interlaced) png_set_interlace_handling(png);
  std::vector<png_bytep> rows;
  for (auto& row : image.rows) rows.push_back(row.data());
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

TEST(ImageFile, FramesStartAtTheBottomRowOfThePicture) {
  Png picture{.width = 1, .height = 2, .colour_type = PNG_COLOR_TYPE_RGB};
  // Rows are listed top first, as PNG stores them.
  picture.rows = {{255, 0, 0}, {0, 0, 255}};  // top row red, bottom row blue
  write_png(scratch("rows.png"), picture);
  const Frame frame = read_image(scratch("rows.png"));
  // Index 2 is the blue sample of frame pixel 0, and index 4 the red sample of pixel 1, which is
  // the file's top row.
  EXPECT_EQ(frame.pixels[2], 1.0f);  // row 0: blue, the bottom
  EXPECT_EQ(frame.pixels[4], 1.0f);  // row 1: red, the top
  EXPECT_EQ(frame.pixels[7], 1.0f);  // opaque without an alpha channel
  EXPECT_FALSE(frame.has_alpha);
}

// Describes a TIFF to write through libtiff. The sample callback returns each stored value at (x,
// y, channel), which is then cast to the sample type chosen by format and bits.
struct Tiff {
  int width = 0;
  int height = 0;
  std::uint16_t samples = 1;
  std::uint16_t bits = 8;
  std::uint16_t format = SAMPLEFORMAT_UINT;
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  bool separate = false;
  bool big_endian = false;
  std::uint32_t tile = 0;            // tile side, or 0 for strips
  std::uint32_t rows_per_strip = 0;  // 0: the whole image in one strip
  std::uint16_t compression = COMPRESSION_NONE;
  std::vector<std::uint16_t> colour_map{};  // red, green and blue entries one after another
  std::function<double(int x, int y, int c)> sample{};
};

template <class T>
void put_sample(std::vector<std::byte>& bytes, double value) {
  // The value is converted to T and its bytes are appended in the machine's own byte order.
  const T sample = static_cast<T>(value);
  const auto* raw = reinterpret_cast<const std::byte*>(&sample);
  bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

// Blocks are written in the layout a reader has to undo: planes one after
// another when separate, tiles padded out past the image's edge.
void write_tiff(const std::filesystem::path& path, const Tiff& image) {
  // libtiff's mode letters pick the file's byte order: 'b' for big-endian, 'l' for little-endian.
  TIFF* tiff = TIFFOpen(path.c_str(), image.big_endian ? "wb" : "wl");
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, image.samples);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, image.bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, image.format);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, image.photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, image.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, image.compression);
  // With two or four samples, the last one is marked as unassociated alpha.
  if (image.samples == 2 || image.samples == 4) {
    const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  if (!image.colour_map.empty()) {
    // The colour map is split into three equal thirds for red, green and blue. The palette case
    // supplies 256 entries each for its 8-bit indices.
    const std::size_t n = image.colour_map.size() / 3;
    TIFFSetField(tiff, TIFFTAG_COLORMAP, image.colour_map.data(), image.colour_map.data() + n,
                 image.colour_map.data() + 2 * n);
  }
  // A block is a square tile, or else a strip spanning the full width and rows_per_strip rows, or
  // the whole height when that is 0.
  const int block_width = image.tile != 0 ? static_cast<int>(image.tile) : image.width;
  int block_height = image.tile != 0 ? static_cast<int>(image.tile) : image.height;
  if (image.tile != 0) {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, image.tile);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, image.tile);
  } else {
    if (image.rows_per_strip != 0) block_height = static_cast<int>(image.rows_per_strip);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, block_height);
  }
  const int planes = image.separate ? image.samples : 1;
  for (int plane = 0; plane < planes; ++plane) {
    for (int y0 = 0; y0 < image.height; y0 += block_height) {
      for (int x0 = 0; x0 < image.width; x0 += block_width) {
        std::vector<std::byte> block;
        // Strips at the bottom are cut to the rows that remain, e.g. height 3 with 2 rows per
        // strip gives strips of 2 and 1 rows. Tiles always keep full size, and the loop below
        // fills their part beyond the image with zeros.
        const int rows = image.tile != 0 ? block_height : std::min(block_height, image.height - y0);
        for (int y = y0; y < y0 + rows; ++y) {
          for (int x = x0; x < x0 + block_width; ++x) {
            // With separate planes, each block carries only the current plane's channel. Otherwise
            // all samples of a pixel are interleaved.
            for (int c = image.separate ? plane : 0; c < (image.separate ? plane + 1 : image.samples); ++c) {
              const double v = x < image.width && y < image.height ? image.sample(x, y, c) : 0.0;
              if (image.format == SAMPLEFORMAT_IEEEFP) {
                put_sample<float>(block, v);
              } else if (image.bits == 16) {
                put_sample<std::uint16_t>(block, v);
              } else {
                put_sample<std::uint8_t>(block, v);
              }
            }
          }
        }
        const auto x = static_cast<std::uint32_t>(x0);
        const auto y = static_cast<std::uint32_t>(y0);
        const auto p = static_cast<std::uint16_t>(plane);
        const tmsize_t size = static_cast<tmsize_t>(block.size());
        // TIFFComputeTile and TIFFComputeStrip turn the block's origin and plane into libtiff's
        // block index. The assert checks that the whole block was accepted.
        const tmsize_t written = image.tile != 0
                                     ? TIFFWriteEncodedTile(tiff, TIFFComputeTile(tiff, x, y, 0, p), block.data(), size)
                                     : TIFFWriteEncodedStrip(tiff, TIFFComputeStrip(tiff, y, p), block.data(), size);
        ASSERT_EQ(written, size);
      }
    }
  }
  TIFFClose(tiff);
}

// One float slice of `values` (`channels` a pixel) per named channel.
Imf::FrameBuffer exr_slices(const std::vector<std::string>& names, std::vector<float>& values,
                            const Imath::Box2i& window, Imf::PixelType type, std::vector<half>& halves) {
  // Every channel's slice points into one interleaved buffer, offset by its channel index. The x
  // stride is one pixel of all channels, and the y stride is one row of them.
  Imf::FrameBuffer buffer;
  const std::size_t channels = names.size();
  const auto width = static_cast<std::size_t>(window.max.x - window.min.x + 1);
  for (std::size_t c = 0; c < channels; ++c) {
    // The half buffer is used when the file's type is HALF. Slice::Make with the window lets the
    // buffer start at the window's minimum corner, even away from the origin.
    if (type == Imf::HALF) {
      buffer.insert(names[c], Imf::Slice::Make(Imf::HALF, halves.data() + c, window, channels * sizeof(half),
                                               width * channels * sizeof(half)));
    } else {
      buffer.insert(names[c], Imf::Slice::Make(Imf::FLOAT, values.data() + c, window, channels * sizeof(float),
                                               width * channels * sizeof(float)));
    }
  }
  return buffer;
}

// An OpenEXR image of the named channels, each sample from `sample`; tiled
// when `tile` is not 0.
void write_exr(const std::filesystem::path& path, const std::vector<std::string>& names, Imf::PixelType type,
               const Imath::Box2i& window, int tile, const std::function<float(int x, int y, int c)>& sample) {
  // The display window is set equal to the data window.
  Imf::Header header(window, window);
  for (const std::string& name : names) header.channels().insert(name, Imf::Channel(type));
  std::vector<float> values;
  std::vector<half> halves;
  // The sample callback gets coordinates relative to the window's minimum corner, starting at 0.
  // Both float and half copies are filled, and exr_slices picks the one matching type.
  for (int y = 0; y <= window.max.y - window.min.y; ++y) {
    for (int x = 0; x <= window.max.x - window.min.x; ++x) {
      for (std::size_t c = 0; c < names.size(); ++c) {
        values.push_back(sample(x, y, static_cast<int>(c)));
        halves.push_back(half(values.back()));
      }
    }
  }
  const Imf::FrameBuffer buffer = exr_slices(names, values, window, type, halves);
  if (tile != 0) {
    header.setTileDescription(Imf::TileDescription(static_cast<unsigned>(tile), static_cast<unsigned>(tile)));
    Imf::TiledOutputFile file(path.c_str(), header);
    file.setFrameBuffer(buffer);
    // Writes every tile of level 0, including partial edge tiles.
    file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
  } else {
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(buffer);
    // Writes all rows of the window in one call.
    file.writePixels(window.max.y - window.min.y + 1);
  }
}

std::string big_endian_floats(const std::vector<float>& values) {
  std::string bytes;
  for (const float v : values) {
    // std::byteswap always reverses the four bytes, which yields big-endian words on a
    // little-endian machine.
    const auto word = std::byteswap(std::bit_cast<std::uint32_t>(v));
    bytes.append(reinterpret_cast<const char*>(&word), 4);
  }
  return bytes;
}

// The layouts each format stores that the host does not write itself, read
// to the frame they hold: expansions of grey, palettes and transparency,
// interlacing, planes, strips (compressed ones decoded a row at a time) and
// edge tiles, byte orders, half floats, data windows away from the origin,
// luminance and missing channels.
TEST(ImageFile, ReadsTheLayoutsEachFormatStores) {
  struct Case {
    const char* name;
    int bits;
    // Writes the file at the given path and returns the frame the reader is expected to produce.
    std::function<Frame(const std::filesystem::path&)> write;  // returns the frame the file holds
  };
  const Case cases[] = {
      {"grey_1bit_interlaced.png", 8,
       [](const std::filesystem::path& path) {
         // A 1-bit grey PNG, interlaced, with each row byte holding 0 or 1 (packing turns this
         // into bits). It reads back at a reported depth of 8 with samples of exactly 0 or 1.
         Png image{.width = 5, .height = 3, .bit_depth = 1, .interlaced = true};
         for (int y = 0; y < 3; ++y) {
           image.rows.emplace_back();
           for (int x = 0; x < 5; ++x) image.rows.back().push_back(static_cast<png_byte>(code(x, y, 0) & 1));
         }
         write_png(path, image);
         return picture(5, 3, false, [](int x, int y) {
           const float v = static_cast<float>(code(x, y, 0) & 1);
           return std::array{v, v, v, 1.0f};
         });
       }},
      {"grey_alpha_16bit.png", 16,
       [](const std::filesystem::path& path) {
         Png image{.width = 5, .height = 3, .bit_depth = 16, .colour_type = PNG_COLOR_TYPE_GRAY_ALPHA};
         for (int y = 0; y < 3; ++y) {
           image.rows.emplace_back();
           for (int x = 0; x < 5; ++x) {
             for (int c = 0; c < 2; ++c) {
               // The high byte is the 8-bit code and the low byte is the channel number. This
               // makes the grey and alpha words differ in both bytes, so a swapped byte pair would
               // show.
               const int v = code(x, y, c) * 256 + c;
               image.rows.back().push_back(static_cast<png_byte>(v >> 8));
               image.rows.back().push_back(static_cast<png_byte>(v & 255));
             }
           }
         }
         write_png(path, image);
         return picture(5, 3, true, [](int x, int y) {
           const float v = unit(code(x, y, 0) * 256, 65535.0);
           return std::array{v, v, v, unit(code(x, y, 1) * 256 + 1, 65535.0)};
         });
       }},
      {"palette_transparency.png", 8,
       [](const std::filesystem::path& path) {
         // Four palette entries, of which only the first two get transparency values.
         Png image{.width = 5, .height = 3, .colour_type = PNG_COLOR_TYPE_PALETTE};
         image.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {200, 210, 220}};
         image.transparency = {0, 128};  // the last two entries are opaque
         for (int y = 0; y < 3; ++y) {
           image.rows.emplace_back();
           for (int x = 0; x < 5; ++x) image.rows.back().push_back(static_cast<png_byte>((x + y) % 4));
         }
         write_png(path, image);
         return picture(5, 3, true, [](int x, int y) {
           const int i = (x + y) % 4;
           const int rgb[4][3] = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {200, 210, 220}};
           // Entries without a tRNS value read as fully opaque, 255.
           const int alpha[4] = {0, 128, 255, 255};
           return std::array{unit(rgb[i][0], 255.0), unit(rgb[i][1], 255.0), unit(rgb[i][2], 255.0),
                             unit(alpha[i], 255.0)};
         });
       }},
      {"rgb_16bit_planes_strips_big_endian.tif", 16,
       [](const std::filesystem::path& path) {
         // Three 16-bit channels in separate planes, big-endian, with strips of 2 rows over 3
         // rows, so the second strip is short. Each low byte again carries the channel number.
         Tiff image{.width = 5, .height = 3, .samples = 3, .bits = 16, .photometric = PHOTOMETRIC_RGB,
                    .separate = true, .big_endian = true, .rows_per_strip = 2};
         image.sample = [](int x, int y, int c) { return code(x, y, c) * 256 + c; };
         write_tiff(path, image);
         return picture(5, 3, false, [](int x, int y) {
           return std::array{unit(code(x, y, 0) * 256, 65535.0), unit(code(x, y, 1) * 256 + 1, 65535.0),
                             unit(code(x, y, 2) * 256 + 2, 65535.0), 1.0f};
         });
       }},
      {"grey_alpha_lzw_planes_strips.tif", 8,
       [](const std::filesystem::path& path) {
         // Two 8-bit samples give grey with alpha, stored LZW-compressed in separate planes. Five
         // rows with 2 per strip give strips of 2, 2 and 1 rows.
         Tiff image{.width = 7, .height = 5, .samples = 2, .separate = true, .rows_per_strip = 2,
                    .compression = COMPRESSION_LZW};
         image.sample = [](int x, int y, int c) { return code(x, y, c); };
         write_tiff(path, image);
         return picture(7, 5, true, [](int x, int y) {
           const float v = unit(code(x, y, 0), 255.0);
           return std::array{v, v, v, unit(code(x, y, 1), 255.0)};
         });
       }},
      {"rgba_float_edge_tiles.tif", 32,
       [](const std::filesystem::path& path) {
         // 20x17 with 16-pixel tiles needs 2x2 tiles, three of them partly outside the image.
         // Subtracting 0.25 puts negative values into the float samples.
         Tiff image{.width = 20, .height = 17, .samples = 4, .bits = 32, .format = SAMPLEFORMAT_IEEEFP,
                    .photometric = PHOTOMETRIC_RGB, .tile = 16};
         image.sample = [](int x, int y, int c) { return code(x, y, c) / 255.0 - 0.25; };
         write_tiff(path, image);
         return picture(20, 17, true, [](int x, int y) {
           std::array<float, 4> v{};
           for (int c = 0; c < 4; ++c) {
             v[static_cast<std::size_t>(c)] = static_cast<float>(code(x, y, c) / 255.0 - 0.25);
           }
           return v;
         });
       }},
      {"palette.tif", 8,
       [](const std::filesystem::path& path) {
         Tiff image{.width = 5, .height = 3, .photometric = PHOTOMETRIC_PALETTE};
         for (int c = 0; c < 3; ++c) {
           // Each 8-bit code is stored as code x 257 in the 16-bit colour map, so it reads back as
           // exactly code / 255.
           for (int i = 0; i < 256; ++i) image.colour_map.push_back(static_cast<std::uint16_t>(code(i, 0, c) * 257));
         }
         // Indices run from 0 to 6, so only the first seven colour map entries are used.
         image.sample = [](int x, int y, int) { return (x + 2 * y) % 7; };
         write_tiff(path, image);
         return picture(5, 3, false, [](int x, int y) {
           const int i = (x + 2 * y) % 7;
           return std::array{unit(code(i, 0, 0), 255.0), unit(code(i, 0, 1), 255.0), unit(code(i, 0, 2), 255.0), 1.0f};
         });
       }},
      {"half_red_green_away_from_origin.exr", 32,
       [](const std::filesystem::path& path) {
         // Halves hold multiples of 1/256 below 1 exactly; blue is absent.
         write_exr(path, {"R", "G"}, Imf::HALF, Imath::Box2i({-3, 7}, {1, 9}), 0,
                   [](int x, int y, int c) { return static_cast<float>(code(x, y, c) / 256.0); });
         // The window from (-3, 7) to (1, 9) is 5x3. The frame has no alpha, so it reads as 1, and
         // the absent blue channel reads as 0.
         return picture(5, 3, false, [](int x, int y) {
           return std::array{static_cast<float>(code(x, y, 0) / 256.0), static_cast<float>(code(x, y, 1) / 256.0),
                             0.0f, 1.0f};
         });
       }},
      {"luminance_alpha_tiled.exr", 32,
       [](const std::filesystem::path& path) {
         // Channels A and Y in 2-pixel tiles over a 5x3 window, which needs 3x2 tiles. The
         // luminance Y is copied into red, green and blue.
         write_exr(path, {"A", "Y"}, Imf::FLOAT, Imath::Box2i({0, 0}, {4, 2}), 2,
                   [](int x, int y, int c) { return static_cast<float>(code(x, y, c) / 255.0 - 0.5); });
         return picture(5, 3, true, [](int x, int y) {
           const float luminance = static_cast<float>(code(x, y, 1) / 255.0 - 0.5);
           return std::array{luminance, luminance, luminance, static_cast<float>(code(x, y, 0) / 255.0 - 0.5)};
         });
       }},
      {"grey_big_endian.pfm", 32,
       [](const std::filesystem::path& path) {
         // The bottom row comes first; a positive scale marks big-endian.
         std::ofstream(path, std::ios::binary) << "Pf\n3 2\n1.0\n"
                                               << big_endian_floats({-1.0f, 0.25f, 2.0f, 0.5f, 1e-3f, 7.0f});
         // PFM already stores the bottom row first, so the expected frame takes the six values in
         // file order, as grey in RGB with alpha 1.
         Frame frame = picture(3, 2, false, [](int, int) { return std::array{0.0f, 0.0f, 0.0f, 1.0f}; });
         const float grey[] = {-1.0f, 0.25f, 2.0f, 0.5f, 1e-3f, 7.0f};
         for (int i = 0; i < 6; ++i) {
           for (int c = 0; c < 3; ++c) frame.pixels[static_cast<std::size_t>(i * 4 + c)] = grey[i];
         }
         return frame;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes its file and gets back the expected frame; read_image must then match it
    // exactly, including the reported depth.
    const Frame expected = c.write(scratch(c.name));
    int bits = 0;
    const Frame read = read_image(scratch(c.name), &bits);
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(read.width, expected.width);
    EXPECT_EQ(read.height, expected.height);
    EXPECT_EQ(read.has_alpha, expected.has_alpha);
    EXPECT_EQ(read.pixels, expected.pixels);
  }
}

// Luminance with chroma is turned into RGB by the library's conversion,
// which keeps within a few steps of its half floats.
TEST(ImageFile, ReadsLuminanceAndChromaAsRgb) {
  // Chroma is sampled every second pixel both ways, from even coordinates.
  const Imath::Box2i window({2, 4}, {5, 5});
  {
    // A 4x2 window written as luminance and chroma. The buffer pointer is shifted so that pixel
    // (2, 4) lands on pixels[0], with x stride 1 and y stride 4.
    Imf::RgbaOutputFile file(scratch("chroma.exr").c_str(), Imf::Header(window, window), Imf::WRITE_YC);
    // Eight pixels of one colour; the fourth component is the constructor's default, which is not
    // stored in this luminance-chroma file.
    std::vector<Imf::Rgba> pixels(8, Imf::Rgba(0.5f, 0.25f, 0.125f));
    file.setFrameBuffer(pixels.data() - window.min.x - window.min.y * 4, 1, 4);
    file.writePixels(2);
  }
  const Frame read = read_image(scratch("chroma.exr"));
  ASSERT_EQ(read.width, 4);
  ASSERT_EQ(read.height, 2);
  EXPECT_FALSE(read.has_alpha);
  for (std::size_t i = 0; i < read.pixels.size(); i += 4) {
    EXPECT_NEAR(read.pixels[i], 0.5f, 5e-3f) << i;
    EXPECT_NEAR(read.pixels[i + 1], 0.25f, 5e-3f) << i;
    EXPECT_NEAR(read.pixels[i + 2], 0.125f, 5e-3f) << i;
    // No alpha channel was written, so alpha reads as exactly 1.
    EXPECT_EQ(read.pixels[i + 3], 1.0f) << i;
  }
}

// Files a reader library would take apart, refused with what the host
// cannot read in them.
TEST(ImageFile, RefusesWhatItDoesNotReadWithTheReason) {
  // A file whose only channel is Z, which is none of R, G, B or Y.
  write_exr(scratch("depth.exr"), {"Z"}, Imf::FLOAT, Imath::Box2i({0, 0}, {1, 1}), 0,
            [](int, int, int) { return 1.0f; });
  {
    const Imath::Box2i window({0, 0}, {1, 1});
    Imf::Header header(window, window);
    header.channels().insert("R", Imf::Channel(Imf::UINT));
    // A 2x2 window at the origin, so a plain Slice can point at the data directly. Its y stride is
    // two unsigned values.
    std::vector<unsigned> ids(4, 7);
    Imf::FrameBuffer buffer;
    buffer.insert("R",
                  Imf::Slice(Imf::UINT, reinterpret_cast<char*>(ids.data()), sizeof(unsigned), 2 * sizeof(unsigned)));
    Imf::OutputFile file(scratch("ids.exr").c_str(), header);
    file.setFrameBuffer(buffer);
    file.writePixels(2);
  }
  // A single-sample 16-bit TIFF with signed integer samples.
  Tiff signed_grey{.width = 2, .height = 2, .bits = 16, .format = SAMPLEFORMAT_INT};
  signed_grey.sample = [](int, int, int) { return 5.0; };
  write_tiff(scratch("signed.tif"), signed_grey);
  // A grey PFM whose scale is 0, followed by one float's worth of zero bytes.
  std::ofstream(scratch("zero_scale.pfm"), std::ios::binary) << "Pf\n1 1\n0\n" << std::string(4, '\0');
  // A colour PFM header that stops after the dimensions.
  std::ofstream(scratch("cut_header.pfm"), std::ios::binary) << "PF\n4 4";

  const std::pair<const char*, std::string> cases[] = {
      {"depth.exr", "the EXR image has no R, G, B or Y channel"},
      {"ids.exr", "the EXR channel R holds whole numbers, which this host does not read"},
      {"signed.tif", "the TIFF image holds 16-bit signed integers (1 a pixel), which this host does not read"},
      {"zero_scale.pfm", "the PFM header gives a scale of 0, but the scale must be a nonzero number (its sign gives "
                         "the byte order)"},
      {"cut_header.pfm", "the PFM header ends early"},
  };
  for (const auto& [name, sentence] : cases) {
    SCOPED_TRACE(name);
    try {
      read_image(scratch(name));
      ADD_FAILURE() << "read";
    } catch (const HostError& e) {
      // Each error must read exactly as the full path, then ": ", then the reason, then a final
      // full stop.
      EXPECT_EQ(std::string(e.what()), scratch(name).string() + ": " + sentence + ".");
    }
  }
}

}  // namespace
}  // namespace velmarin::ofxhost
