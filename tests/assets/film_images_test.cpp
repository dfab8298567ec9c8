// The built-in gate frames, perforation strips and damage sprites: their PNG
// layout, their sizes and what they show, and that the generator draws the
// same bytes on any number of threads.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "velmarin/assets/damage_catalogue.h"
#include "velmarin/assets/gate_catalogue.h"
#include "velmarin/assets/image_sets.h"
#include "velmarin/common/text.h"

namespace velmarin {
namespace {

// Labels for SCOPED_TRACE and failure messages, indexed like the first dimension of
// gate_frame_sets.
const char* const kFormatNames[kGateFormatCount] = {"super 8",     "standard 16", "super 16",    "ultra 16",
                                                     "academy 35", "widescreen 35", "panavision 65"};

// Reads four bytes at at as a big-endian unsigned integer, the byte order PNG uses for chunk
// lengths and header fields.
std::uint32_t be32(const ImageBytes& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// What scan() found: chunk types in file order, the IHDR fields and the iTXt keyword. All of them
// stay zero or empty for input that is not a PNG.
struct PngLayout {
  std::vector<std::string> chunks;
  std::uint32_t width = 0, height = 0;
  int depth = 0, colour_type = 0, interlace = 0;
  std::string text_key;
};

// Walks the chunks without decoding.
PngLayout scan(const ImageBytes& png) {
  static const std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  PngLayout layout;
  // Without the eight-byte PNG signature the layout comes back empty, so every chunk comparison
  // against it fails.
  if (png.size() < 8 || !std::equal(kSignature, kSignature + 8, png.begin())) return layout;
  std::size_t at = 8;
  // Each chunk is a 4-byte length, a 4-byte type, its data and a 4-byte CRC, hence the 12 bytes
  // beyond the data.
  while (at + 12 <= png.size()) {
    const std::uint32_t length = be32(png, at);
    const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4), png.begin() + static_cast<std::ptrdiff_t>(at + 8));
    // A chunk whose declared length runs past the end is not recorded and stops the walk. That
    // leaves at short of the end, so the trailing-bytes marker is added.
    if (at + 12 + length > png.size()) break;
    layout.chunks.push_back(type);
    if (type == "IHDR") {
      // IHDR data starts at at + 8: width, then height, then depth at data offset 8, colour type
      // at 9 and interlace method at 12.
      layout.width = be32(png, at + 8);
      layout.height = be32(png, at + 12);
      layout.depth = png[at + 16];
      layout.colour_type = png[at + 17];
      layout.interlace = png[at + 20];
    } else if (type == "iTXt") {
      const auto begin = png.begin() + static_cast<std::ptrdiff_t>(at + 8);
      // The iTXt keyword ends at the first zero byte, searched for only within the chunk's data.
      layout.text_key.assign(begin, std::find(begin, begin + length, 0));
    }
    at += 12 + length;
  }
  if (at != png.size()) layout.chunks.push_back("trailing bytes");
  return layout;
}

// IMREAD_UNCHANGED keeps the alpha channel, so RGBA frames decode as CV_8UC4 rather than being
// flattened to three channels.
cv::Mat decode(const ImageBytes& png) {
  return cv::imdecode(cv::_InputArray(png.data(), static_cast<int>(png.size())), cv::IMREAD_UNCHANGED);
}

// Gate image size and picture window of a format, from the catalogue.
struct Window {
  int width, height, left, top, right, bottom;
};
// The right edge comes from the top-right corner's x and the bottom edge from the bottom-left
// corner's y; all values are pixel coordinates within the gate image.
Window window_of(std::size_t format) {
  const GateGeometry& g = gate_table()[format].geometry;
  return {static_cast<int>(g.image_size.x.get()), static_cast<int>(g.image_size.y.get()),
          static_cast<int>(g.top_left.x.get()),   static_cast<int>(g.top_left.y.get()),
          static_cast<int>(g.top_right.x.get()),  static_cast<int>(g.bottom_left.y.get())};
}

// Expected pixel width of the perforation strip images for each format; their height is checked
// against the gate image's height.
std::size_t strip_width(std::size_t format) {
  constexpr std::size_t kWidths[kGateFormatCount] = {1077, 663, 663, 663, 791, 790, 790};
  return kWidths[format];
}

// Checks every frame of every format and layer by its chunk layout alone, without decoding pixels.
TEST(FilmImages, EveryGateFrameIsOneCompletePngOfItsSize) {
  std::size_t frames = 0;
  for (std::size_t format = 0; format < kGateFormatCount; ++format)
    for (std::size_t layer = 0; layer < kGateLayerCount; ++layer) {
      SCOPED_TRACE(std::string(kFormatNames[format]) + " layer " + std::to_string(layer));
      const ImageSet& set = gate_frame_sets[format][layer];
      // The empty layer holds one frame and every other layer holds ten.
      ASSERT_EQ(set.size(), layer == kGateEmpty ? 1u : 10u);
      const Window window = window_of(format);
      // Layers from kGatePerforationNegative on are strips, so their width is the strip width
      // rather than the gate image's.
      const bool strip = layer >= kGatePerforationNegative;
      for (std::size_t i = 0; i < set.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const PngLayout png = scan(set[i]);
        // Exactly these chunks, in this order. Depth 8 with colour type 6 means 8-bit RGBA, and
        // interlace 0 means none.
        EXPECT_EQ(png.chunks, (std::vector<std::string>{"IHDR", "pHYs", "iTXt", "IDAT", "IEND"}));
        EXPECT_EQ(png.width, strip ? strip_width(format) : static_cast<std::size_t>(window.width));
        EXPECT_EQ(png.height, static_cast<std::uint32_t>(window.height));
        EXPECT_EQ(png.depth, 8);
        EXPECT_EQ(png.colour_type, 6);
        EXPECT_EQ(png.interlace, 0);
        EXPECT_EQ(png.text_key, "XML:com.adobe.xmp");
        ++frames;
      }
    }
  // Seven formats reach 357 only at 51 frames each: one empty frame plus ten for each of five
  // other layers.
  EXPECT_EQ(frames, 357u);
}

// Where alpha leaves 255 and where it reaches 0, walking in from one side.
struct Edge {
  // -1 means the condition was not met within the walked length.
  int soft = -1, clear = -1;
};
template <typename At>
Edge walk(int length, At alpha_at) {
  Edge edge;
  for (int i = 0; i < length && edge.clear < 0; ++i) {
    const int a = alpha_at(i);
    if (edge.soft < 0 && a < 255) edge.soft = i;
    if (a == 0) edge.clear = i;
  }
  return edge;
}

// Radius of a window corner estimated from how far the window's first clear
// pixel on the diagonal lies from the corner of its two sides: r (1 - 1/sqrt 2).
double corner_radius(const cv::Mat& alpha, int side_x, int side_y, int step_x, int step_y) {
  // Each diagonal step moves one pixel on both axes, so s steps span s × sqrt 2. A corner arc of
  // radius r lies r(sqrt 2 - 1) from the corner point, which is s = r(1 - 1/sqrt 2) steps; ten
  // steps give r ≈ 34.1. Finding no clear pixel within 1000 steps returns 1e9, which exceeds every
  // maximum.
  for (int s = 0; s < 1000; ++s)
    if (alpha.at<std::uint8_t>(side_y + step_y * s, side_x + step_x * s) == 0) return s / (1 - 1 / std::sqrt(2.0));
  return 1e9;
}

TEST(FilmImages, GateShapesFrameTheirFormatsWindow) {
  const struct {
    std::size_t layer;
    double min_radius, max_radius;
  } shapes[] = {{kGateNeatNormal, 20, 120}, {kGateNeatSharp, 0, 25}, {kGateNeatRounded, 140, 330}};
  for (std::size_t format = 0; format < kGateFormatCount; ++format) {
    if (format == 4) continue;  // the Standard 16mm images, compared below
    const Window w = window_of(format);
    for (const auto& shape : shapes)
      for (const std::size_t index : {0u, 9u}) {
        SCOPED_TRACE(std::string(kFormatNames[format]) + " shape " + std::to_string(shape.layer) + " frame " +
                     std::to_string(index));
        // Frames 0 and 9 are the first and last of each ten-frame set.
        const cv::Mat image = decode(gate_frame_sets[format][shape.layer][index]);
        ASSERT_EQ(image.type(), CV_8UC4);
        std::vector<cv::Mat> channels;
        cv::split(image, channels);
        const cv::Mat& alpha = channels[3];
        // The shape is carried by alpha alone.
        for (int c = 0; c < 3; ++c) EXPECT_EQ(cv::countNonZero(channels[c]), 0) << "colour is black everywhere";
        // The central rectangle, half the image's width and half its height, must be fully clear.
        EXPECT_EQ(cv::countNonZero(alpha(cv::Rect(w.width / 4, w.height / 4, w.width / 2, w.height / 2))), 0)
            << "the middle is clear";

        const int mid_x = w.width / 2, mid_y = w.height / 2;
        const auto row = [&](int x) { return alpha.at<std::uint8_t>(mid_y, x); };
        const auto column = [&](int y) { return alpha.at<std::uint8_t>(y, mid_x); };
        // Each side is walked inwards along the middle row or column, so the edges found are the
        // window's straight sides, not its corners.
        const Edge left = walk(w.width, row);
        const Edge right = walk(w.width, [&](int i) { return row(w.width - 1 - i); });
        const Edge top = walk(w.height, column);
        const Edge bottom = walk(w.height, [&](int i) { return column(w.height - 1 - i); });
        const struct {
          const char* side;
          Edge edge;
          int geometry;
        } sides[] = {{"left", left, w.left},
                     {"right", right, w.width - 1 - w.right},
                     {"top", top, w.top},
                     {"bottom", bottom, w.height - 1 - w.bottom}};
        for (const auto& side : sides) {
          // Both the start of the fade and the first clear pixel must lie within 25 pixels of the
          // catalogue's window edge.
          EXPECT_NEAR(side.edge.soft, side.geometry, 25) << side.side;
          EXPECT_NEAR(side.edge.clear, side.geometry, 25) << side.side;
          EXPECT_GT(side.edge.clear, side.edge.soft) << side.side << ": a soft edge";
        }
        const struct {
          int x, y;
        } outside[] = {{w.left - 60, mid_y}, {w.right + 60, mid_y}, {mid_x, w.top - 60}, {mid_x, w.bottom + 60}};
        for (const auto& p : outside)
          if (p.x >= 0 && p.y >= 0 && p.x < w.width && p.y < w.height) {
            EXPECT_EQ(alpha.at<std::uint8_t>(p.y, p.x), 255) << p.x << ", " << p.y;
          }

        // The top-left corner, from the sides' clear lines.
        const double radius = corner_radius(alpha, left.clear, top.clear, 1, 1);
        EXPECT_GE(radius, shape.min_radius);
        EXPECT_LE(radius, shape.max_radius);
      }
  }
}

TEST(FilmImages, EmptyGatesAreClear) {
  for (std::size_t format = 0; format < kGateFormatCount; ++format) {
    SCOPED_TRACE(kFormatNames[format]);
    const cv::Mat image = decode(gate_frame_sets[format][kGateEmpty][0]);
    ASSERT_EQ(image.type(), CV_8UC4);
    std::vector<cv::Mat> channels;
    cv::split(image, channels);
    // No nonzero alpha means the empty gate covers nothing.
    EXPECT_EQ(cv::countNonZero(channels[3]), 0);
  }
}

TEST(FilmImages, StripsShowTheirHolesOnAClearGround) {
  // Column through the holes, and how many runs of opaque pixels it crosses
  // (the 16mm hole is split into halves at the top and bottom edges).
  const struct {
    int column;
    int holes;
  } strips[kGateFormatCount] = {{560, 1}, {332, 2}, {332, 2}, {332, 2}, {392, 4}, {392, 3}, {392, 5}};
  for (std::size_t format = 0; format < kGateFormatCount; ++format)
    for (std::size_t mode = 0; mode < 2; ++mode)
      for (const std::size_t index : {0u, 9u}) {
        SCOPED_TRACE(std::string(kFormatNames[format]) + " mode " + std::to_string(mode) + " frame " +
                     std::to_string(index));
        // Mode 0 is the negative strip and mode 1 the positive one.
        const cv::Mat image = decode(gate_frame_sets[format][kGatePerforationNegative + mode][index]);
        ASSERT_EQ(image.type(), CV_8UC4);
        const int width = image.cols;
        for (int y = 0; y < image.rows; ++y) {
          // Columns 20 pixels in from either edge must be transparent on every row.
          ASSERT_EQ(image.at<cv::Vec4b>(y, 20)[3], 0) << "ground at row " << y;
          ASSERT_EQ(image.at<cv::Vec4b>(y, width - 21)[3], 0) << "ground at row " << y;
        }
        int runs = 0;
        bool in_hole = false;
        int orange = 0, blue = 0;
        for (int y = 0; y < image.rows; ++y) {
          const cv::Vec4b p = image.at<cv::Vec4b>(y, strips[format].column);  // B, G, R, A
          const bool opaque = p[3] == 255;
          // A run is counted on its first opaque row only, and only that row's colour is checked.
          if (opaque && !in_hole) {
            ++runs;
            // Mid-hole colour by mode: black in mode 0, white in mode 1.
            for (int c = 0; c < 3; ++c) {
              if (mode == 0) {
                EXPECT_EQ(p[c], 0);
              } else {
                EXPECT_GE(p[c], 248);
              }
            }
          }
          in_hole = opaque;
          // The halo beside the hole on this row: faint, orange left, blue right.
          if (opaque && y % 16 == 0) {
            int x = strips[format].column;
            while (x > 0 && image.at<cv::Vec4b>(y, x)[3] == 255) --x;
            while (x > 0 && image.at<cv::Vec4b>(y, x)[3] > 0 && image.at<cv::Vec4b>(y, x)[3] >= 32) --x;
            const cv::Vec4b l = image.at<cv::Vec4b>(y, x - 3);
            if (l[3] > 0 && l[3] < 32 && l[2] > l[0]) ++orange;
            x = strips[format].column;
            while (x < width - 1 && image.at<cv::Vec4b>(y, x)[3] == 255) ++x;
            while (x < width - 1 && image.at<cv::Vec4b>(y, x)[3] >= 32) ++x;
            const cv::Vec4b r = image.at<cv::Vec4b>(y, x + 3);
            if (r[3] > 0 && r[3] < 32 && r[0] > r[2]) ++blue;
          }
        }
        EXPECT_EQ(runs, strips[format].holes);
        // At least one sampled row on each side must show its coloured halo.
        EXPECT_GT(orange, 0);
        EXPECT_GT(blue, 0);
      }
}

TEST(FilmImages, FramesOfASetDifferAndSharedSetsAreEqual) {
  for (std::size_t format = 0; format < kGateFormatCount; ++format)
    for (std::size_t layer = 0; layer < kGateLayerCount; ++layer) {
      const ImageSet& set = gate_frame_sets[format][layer];
      // No two frames within a set may be byte-identical.
      EXPECT_EQ(std::set<ImageBytes>(set.begin(), set.end()).size(), set.size()) << format << " " << layer;
    }
  // Some formats share whole sets byte for byte: the neat gates of formats 1 and 4, and the strips
  // of formats 1, 2 and 3.
  for (const std::size_t layer : {kGateNeatNormal, kGateNeatSharp, kGateNeatRounded})
    EXPECT_EQ(gate_frame_sets[1][layer], gate_frame_sets[4][layer]) << "standard 16 and academy 35, layer " << layer;
  for (const std::size_t layer : {kGatePerforationNegative, kGatePerforationPositive}) {
    EXPECT_EQ(gate_frame_sets[1][layer], gate_frame_sets[2][layer]) << layer;
    EXPECT_EQ(gate_frame_sets[1][layer], gate_frame_sets[3][layer]) << layer;
  }
  // The empty gates are compared by decoded pixels, not bytes, once their sizes are checked to
  // agree.
  const cv::Mat empty = decode(gate_frame_sets[0][kGateEmpty][0]);
  for (const std::size_t format : {1u, 3u, 4u}) {
    const cv::Mat other = decode(gate_frame_sets[format][kGateEmpty][0]);
    ASSERT_EQ(other.size(), empty.size());
    EXPECT_EQ(cv::norm(other, empty, cv::NORM_INF), 0.0) << kFormatNames[format];
  }
  // Both modes of a strip differ only in the holes' colour: same alpha.
  for (const std::size_t format : {0u, 1u, 6u}) {
    std::vector<cv::Mat> negative, positive;
    cv::split(decode(gate_frame_sets[format][kGatePerforationNegative][3]), negative);
    cv::split(decode(gate_frame_sets[format][kGatePerforationPositive][3]), positive);
    EXPECT_EQ(cv::norm(negative[3], positive[3], cv::NORM_INF), 0.0) << kFormatNames[format];
  }
}

// The three built-in sprite sets, walked together in the distinctness test.
const ImageSet* const kSpriteSets[] = {&dust_sprite_set, &hairs_sprite_set, &scratches_sprite_set};

TEST(FilmImages, SpritesComeInTheirSizeGroups) {
  // 800 + 600 + 200 = 1600 sprites, the number of distinct pixel hashes expected further down.
  EXPECT_EQ(dust_sprite_set.size(), 800u);
  EXPECT_EQ(hairs_sprite_set.size(), 600u);
  EXPECT_EQ(scratches_sprite_set.size(), 200u);
  const struct {
    const ImageSet* set;
    std::size_t index;
    std::uint32_t width, height;
  } sizes[] = {
      {&dust_sprite_set, 0, 128, 128},        {&dust_sprite_set, 199, 128, 128},     {&dust_sprite_set, 200, 16, 16},
      {&dust_sprite_set, 799, 64, 64},        {&hairs_sprite_set, 0, 128, 128},      {&hairs_sprite_set, 399, 256, 256},
      {&hairs_sprite_set, 400, 64, 64},       {&scratches_sprite_set, 0, 256, 1024}, {&scratches_sprite_set, 49, 256, 1024},
      {&scratches_sprite_set, 50, 64, 128},   {&scratches_sprite_set, 99, 64, 128},  {&scratches_sprite_set, 100, 128, 256},
      {&scratches_sprite_set, 149, 128, 256}, {&scratches_sprite_set, 150, 128, 512},
  };
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.index));
    const PngLayout png = scan((*size.set)[size.index]);
    EXPECT_EQ(png.width, size.width);
    EXPECT_EQ(png.height, size.height);
  }
}

TEST(FilmImages, SpritesAreDistinctGreyLightsOnBlack) {
  std::set<std::uint64_t> pixel_hashes;
  for (const ImageSet* set : kSpriteSets)
    for (std::size_t i = 0; i < set->size(); ++i) {
      SCOPED_TRACE(std::to_string(i));
      const PngLayout png = scan((*set)[i]);
      ASSERT_EQ(png.chunks, (std::vector<std::string>{"IHDR", "pHYs", "iTXt", "IDAT", "IEND"}));
      ASSERT_EQ(png.depth, 8);
      // Colour type 2 is 8-bit RGB with no alpha, unlike the gate frames.
      ASSERT_EQ(png.colour_type, 2);
      ASSERT_EQ(png.interlace, 0);
      const cv::Mat image = decode((*set)[i]);
      ASSERT_EQ(image.type(), CV_8UC3);
      int brightest = 0;
      bool grey = true, black_ring = true;
      for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x) {
          const cv::Vec3b p = image.at<cv::Vec3b>(y, x);
          // Grey means the three channels differ by at most 2 at every pixel.
          grey = grey && std::abs(p[0] - p[1]) <= 2 && std::abs(p[1] - p[2]) <= 2;
          // Only the outermost one-pixel ring must be black.
          if (x == 0 || y == 0 || x == image.cols - 1 || y == image.rows - 1) black_ring = black_ring && p == cv::Vec3b();
          brightest = std::max<int>(brightest, p[1]);
        }
      ASSERT_TRUE(grey);
      ASSERT_TRUE(black_ring);
      ASSERT_GE(brightest, 200) << "a clearly bright core";
      // Hashed over the decoded pixels, so two files with different bytes but equal images count
      // as one.
      pixel_hashes.insert(fnv1a64(image.data, image.total() * image.elemSize()));
    }
  EXPECT_EQ(pixel_hashes.size(), 1600u) << "no two sprites alike";
}

TEST(FilmImages, CatalogueGroupsTheBuiltInSprites) {
  const struct {
    const char* id;
    std::vector<std::uint64_t> keys;
    std::size_t count;
  } types[] = {{"dust", {256, 1024, 4096, 16384}, 200},
               {"hairs", {4096, 16384, 65536}, 200},
               {"scratches", {8192, 32768, 65536, 262144}, 50}};
  // Keys are pixel counts, such as 16 × 16 = 256 for dust or 256 × 1024 = 262144 for scratches.
  // Each set splits evenly over its keys: 800 dust sprites over four keys is 200 each, and 200
  // scratches over four keys is 50 each.
  for (const auto& type : types) {
    SCOPED_TRACE(type.id);
    const auto bundle = get_patch_repository().get(string_hash(type.id));
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->get_keys(), type.keys);
    for (const std::uint64_t key : type.keys) {
      EXPECT_EQ(bundle->count(key), type.count);
      const auto sprite = bundle->get(key, 0);
      ASSERT_NE(sprite, nullptr);
      // The key must equal the first sprite's width times its height.
      EXPECT_EQ(sprite->width * sprite->height, key);
    }
  }
}

// Reads the whole file as raw bytes. A missing file yields an empty buffer, which fails the
// comparison.
ImageBytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lays the set's images end to end, the form compared against the tool's .bin output.
ImageBytes concatenated(const ImageSet& set) {
  ImageBytes all;
  for (const ImageBytes& image : set) all.insert(all.end(), image.begin(), image.end());
  return all;
}

// One set of each kind drawn again on 1 and on 4 threads: the embedded bytes.
TEST(FilmImages, TheGeneratorDrawsTheSameBytesOnAnyNumberOfThreads) {
  // Each name is passed to the tool's --only option and names the .bin file it writes.
  const struct {
    const char* name;
    const ImageSet* set;
  } sets[] = {{"gates_5_1", &gate_frame_sets[5][kGateNeatSharp]},
              {"gates_5_3", &gate_frame_sets[5][kGateEmpty]},
              {"gates_4_4", &gate_frame_sets[4][kGatePerforationNegative]},
              {"scratches", &scratches_sprite_set}};
  // A per-process folder, so concurrent test runs write to different places.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("velmarin-film-images-" + std::to_string(::getpid()));
  for (const auto& set : sets)
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(std::string(set.name) + " on " + std::to_string(threads));
      // VELMARIN_FILM_IMAGES_TOOL is the generator's path, supplied at build time; its console
      // output is discarded.
      const std::string command = std::string(VELMARIN_FILM_IMAGES_TOOL) + " --threads " + std::to_string(threads) +
                                  " --only " + set.name + " " + folder.string() + " > /dev/null";
      // A nonzero exit status from the shell fails this case before any file is read.
      ASSERT_EQ(std::system(command.c_str()), 0);
      // Whether drawn on one thread or four, the file must equal the embedded set byte for byte.
      EXPECT_TRUE(read_file(folder / (std::string(set.name) + ".bin")) == concatenated(*set.set));
    }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace velmarin
