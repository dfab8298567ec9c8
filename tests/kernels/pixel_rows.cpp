/*
 * Carries lists of double pixels through float RGBA textures on the shared queue: pixels_texture
 * lays a list out row by row, run_stage runs one stage from that texture into a destination of the
 * same description, and texture_pixels reads the first count pixels back in list order.
 */
#include "pixel_rows.h"

#include <algorithm>

#include "opencl_test_support.h"

namespace velmarin::testing {

namespace {

constexpr std::size_t kRowLength = 1024;

}  // namespace

Pixel as_float(const Pixel& pixel) {
  Pixel result{};
  // Each channel is rounded through float, so 0.1 comes back as 0.100000001490116.
  for (int c = 0; c < 4; ++c) result[c] = static_cast<float>(pixel[c]);
  return result;
}

std::vector<Pixel> as_float(std::vector<Pixel> pixels) {
  for (Pixel& pixel : pixels) pixel = as_float(pixel);
  return pixels;
}

std::shared_ptr<TextureHolder> pixels_texture(const std::vector<Pixel>& pixels) {
  // A list of 1500 pixels gives width 1024 and height 2; the 548 slots past the list stay zero.
  const std::size_t width = std::clamp<std::size_t>(pixels.size(), 1, kRowLength);
  const std::size_t height = (pixels.size() + width - 1) / width;
  std::vector<float> floats(width * height * 4, 0.0f);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    for (int c = 0; c < 4; ++c) floats[i * 4 + c] = static_cast<float>(pixels[i][c]);
  return make_texture(shared_queue(), width, height, floats);
}

std::vector<Pixel> texture_pixels(const std::shared_ptr<TextureHolder>& texture, std::size_t count) {
  const std::vector<float> floats = read_floats(texture);
  std::vector<Pixel> pixels(count);
  for (std::size_t i = 0; i < count; ++i)
    for (int c = 0; c < 4; ++c) pixels[i][c] = floats[i * 4 + c];
  return pixels;
}

std::vector<Pixel> run_stage(Kernel& stage, const std::vector<Pixel>& pixels) {
  const std::shared_ptr<TextureHolder> source = pixels_texture(pixels);
  const std::shared_ptr<TextureHolder> destination = TextureHolder::Make(shared_queue(), source->get_desc());
  stage.process(source, destination);
  return texture_pixels(destination, pixels.size());
}

}  // namespace velmarin::testing
