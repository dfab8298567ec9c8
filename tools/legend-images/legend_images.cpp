// Draws the two legend images of the false-colour monitor and writes them as
// PNG (8-bit RGBA, 3840 x 2160), together with a header that gives their byte
// lengths to the code that embeds them.
//
// Usage: velmarin_legend_images <output folder>
//
// Writes falsecolor_gradient.png (the ramp), falsecolor_scale.png (the labels)
// and legend_image_sizes.h. Everything is drawn with integer arithmetic and no
// outside data (the digits come from a small built-in bitmap font), so every
// run writes the same bytes.
//
// The ramp is laid over the picture before the zone colouring, so once coloured
// it shows every exposure zone as a band, brightest at the top. Zone k covers
// luminance [k/15, (k+1)/15) and a grey's luminance is its value, so with
// 8-bit greys read as code/255 zone k is codes 17k to 17k + 16 for k < 15 and
// zone 15 is code 255 alone. The grey therefore runs linearly over 16/15 of the
// code range and is cut at white: counting rows j from the bottom row (j = 0)
// over the bar's N = 1858 rows,
//
//   code(j) = min(255, floor(272 (j + 1/2) / N)),      272 = 16 * 17,
//
// so that zone(code) = floor(16 (j + 1/2) / N) and every zone takes 116 or 117
// rows, with the top sixteenth of the bar white.

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "velmarin/kernels/legend_images.h"

namespace {

using velmarin::overlay::kLegendImageHeight;
using velmarin::overlay::kLegendImageWidth;

// Inclusive pixel rectangle.
struct Area {
  int left, top, right, bottom;
  int height() const { return bottom - top + 1; }
};

constexpr Area kBar{163, 151, 222, 2008};
constexpr Area kPanel{0, 105, 162, 2054};

constexpr int kZones = 16;
constexpr int kCodesPerZone = 17;  // 255 / 15: the 8-bit codes of one zone
constexpr int kPanelGrey = 127;
constexpr int kPanelAlpha = 129;

// Label metrics, in pixels of the 3840 x 2160 image. The hosts show the legend
// fitted into the frame by a bicubic resample without prefiltering, down to 0.1875
// of this size for a 720 x 576 frame: an 11-pixel stroke still covers two pixels
// there, and a digit 77 pixels high is 14 pixels high (38 at 1920 x 1080).
constexpr int kFontCell = 11;                         // one font pixel
constexpr int kDigitSpacing = kFontCell;              // between the digits of a number
constexpr int kNumberRight = 131;                     // numbers are right-aligned on this column (exclusive)
constexpr int kTickLeft = 135;                        // ticks run from here to the bar
constexpr int kTickThickness = 10;                    // rows, centred on the boundary between two bands

using Pixel = cv::Vec4b;  // B, G, R, A as OpenCV stores it
const Pixel kTransparent{0, 0, 0, 0};
const Pixel kWhite{255, 255, 255, 255};

Pixel grey(int code, int alpha = 255) {
  const auto c = static_cast<unsigned char>(code);
  return {c, c, c, static_cast<unsigned char>(alpha)};
}

// Grey code of bar row `row` (image rows, top down): the mapping above.
int bar_code(int row) {
  const long j = kBar.bottom - row;
  const long n = kBar.height();
  return static_cast<int>(std::min<long>(255, (2 * 272 * j + 272) / (2 * n)));
}

int zone_of_code(int code) { return std::min(kZones - 1, code / kCodesPerZone); }

int bar_zone(int row) { return zone_of_code(bar_code(row)); }

// 5 x 7 digits, '#' for a set font pixel.
constexpr int kGlyphColumns = 5;
constexpr int kGlyphRows = 7;
using Glyph = std::array<std::string_view, kGlyphRows>;
constexpr std::array<Glyph, 10> kDigits = {{
    {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "},
    {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "},
    {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"},
    {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "},
    {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "},
    {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "},
    {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "},
    {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "},
    {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "},
    {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "},
}};
constexpr int kDigitWidth = kGlyphColumns * kFontCell;
constexpr int kDigitHeight = kGlyphRows * kFontCell;

void fill(cv::Mat& image, const Area& area, const Pixel& colour) {
  image(cv::Range(area.top, area.bottom + 1), cv::Range(area.left, area.right + 1)).setTo(cv::Scalar(colour));
}

void draw_digit(cv::Mat& image, int digit, int left, int top) {
  const Glyph& glyph = kDigits.at(static_cast<std::size_t>(digit));
  for (int r = 0; r < kGlyphRows; ++r)
    for (int c = 0; c < kGlyphColumns; ++c)
      if (glyph[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] == '#')
        fill(image, {left + c * kFontCell, top + r * kFontCell, left + (c + 1) * kFontCell - 1, top + (r + 1) * kFontCell - 1},
             kWhite);
}

// The number right-aligned on kNumberRight and centred on `centre_row`.
void draw_number(cv::Mat& image, int number, int centre_row) {
  const std::string text = std::to_string(number);
  const int width = static_cast<int>(text.size()) * (kDigitWidth + kDigitSpacing) - kDigitSpacing;
  int left = kNumberRight - width;
  const int top = centre_row - kDigitHeight / 2;
  for (char ch : text) {
    draw_digit(image, ch - '0', left, top);
    left += kDigitWidth + kDigitSpacing;
  }
}

cv::Mat blank_image() { return cv::Mat(kLegendImageHeight, kLegendImageWidth, CV_8UC4, cv::Scalar(kTransparent)); }

cv::Mat draw_ramp() {
  cv::Mat image = blank_image();
  for (int row = kBar.top; row <= kBar.bottom; ++row) fill(image, {kBar.left, row, kBar.right, row}, grey(bar_code(row)));
  return image;
}

cv::Mat draw_labels() {
  cv::Mat image = blank_image();
  fill(image, kPanel, grey(kPanelGrey, kPanelAlpha));
  // Walk the bar's bands from the top: each band gets its zone number, and the
  // line between two bands a tick.
  int band_top = kBar.top;
  for (int row = kBar.top; row <= kBar.bottom; ++row) {
    const bool band_ends = row == kBar.bottom || bar_zone(row + 1) != bar_zone(row);
    if (!band_ends) continue;
    draw_number(image, bar_zone(row), (band_top + row + 1) / 2);
    if (row != kBar.bottom) {
      const int boundary = row + 1;  // first row of the band below
      fill(image, {kTickLeft, boundary - kTickThickness / 2, kPanel.right, boundary + kTickThickness / 2 - 1}, kWhite);
    }
    band_top = row + 1;
  }
  return image;
}

std::vector<unsigned char> encode_png(const cv::Mat& image) {
  std::vector<unsigned char> bytes;
  if (!cv::imencode(".png", image, bytes, {cv::IMWRITE_PNG_COMPRESSION, 9}))
    throw std::runtime_error("cannot encode a legend image as PNG");
  return bytes;
}

// Only a complete file takes the final name, so a failed run leaves nothing that
// the build could take as up to date.
void write_file(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path partial = path.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + partial.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + partial.string());
  }
  std::filesystem::rename(partial, path);
}

void write_images(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const std::vector<unsigned char> ramp = encode_png(draw_ramp());
  const std::vector<unsigned char> labels = encode_png(draw_labels());
  const auto as_text = [](const std::vector<unsigned char>& v) {
    return std::string_view(reinterpret_cast<const char*>(v.data()), v.size());
  };
  write_file(folder / "falsecolor_gradient.png", as_text(ramp));
  write_file(folder / "falsecolor_scale.png", as_text(labels));
  // Plain defines, read by both the assembler file that embeds the images and
  // the C++ tables that describe them.
  const std::string header = "// Generated by velmarin_legend_images: byte lengths of the legend images.\n"
                             "#ifndef VELMARIN_LEGEND_IMAGE_SIZES_H\n"
                             "#define VELMARIN_LEGEND_IMAGE_SIZES_H\n"
                             "#define VELMARIN_FALSECOLOR_GRADIENT_PNG_SIZE " +
                             std::to_string(ramp.size()) +
                             "\n"
                             "#define VELMARIN_FALSECOLOR_SCALE_PNG_SIZE " +
                             std::to_string(labels.size()) +
                             "\n"
                             "#endif\n";
  write_file(folder / "legend_image_sizes.h", header);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  try {
    write_images(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "legend images: %s\n", e.what());
    return 1;
  }
  return 0;
}
