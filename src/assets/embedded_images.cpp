/*
 * Turns the generated blob table into lists of embedded images, each a pointer into a blob plus a
 * byte count. The three damage sprite sets and every gate format's layers are built once, on first
 * use, into function-local statics. Callers receive spans over those lists, which stay valid for
 * the life of the process.
 */
#include "embedded_images.h"

#include <array>
#include <vector>

#include "film_image_table.h"

namespace velmarin::embedded {

namespace {

using film_images::BlobSet;

std::vector<EmbeddedImage> images_of(const BlobSet& set) {
  std::vector<EmbeddedImage> images;
  images.reserve(set.count);
  // A set's frames lie one after another in kFrames from `first`, and each offset counts from that
  // set's own blob, so a set with first 5 and count 2 yields kFrames[5] and kFrames[6].
  for (std::uint32_t i = 0; i < set.count; ++i) {
    const film_images::BlobFrame& frame = film_images::kFrames[set.first + i];
    images.push_back({set.blob + frame.offset, frame.size});
  }
  return images;
}

// Built on first use: the image sets read these during static
// initialisation, whose order between files is not fixed.
const std::vector<EmbeddedImage>& damage_images(std::size_t type) {
  static const std::array<std::vector<EmbeddedImage>, 3> images = {
      images_of(film_images::kDamageSets[0]), images_of(film_images::kDamageSets[1]),
      images_of(film_images::kDamageSets[2])};
  return images[type];
}

}  // namespace

std::span<const EmbeddedImage> dust_sprites() { return damage_images(0); }
std::span<const EmbeddedImage> hairs_sprites() { return damage_images(1); }
std::span<const EmbeddedImage> scratches_sprites() { return damage_images(2); }

std::span<const EmbeddedImage> gate_frames(std::size_t format, std::size_t layer) {
  static const auto images = [] {
    std::array<std::array<std::vector<EmbeddedImage>, kGateLayerCount>, kGateFormatCount> all;
    for (std::size_t f = 0; f < kGateFormatCount; ++f)
      for (std::size_t l = 0; l < kGateLayerCount; ++l) all[f][l] = images_of(film_images::kGateSets[f][l]);
    return all;
  }();
  // A format or layer past the table's bounds gives an empty span instead of reading past the
  // arrays.
  if (format >= kGateFormatCount || layer >= kGateLayerCount) return {};
  return images[format][layer];
}

}  // namespace velmarin::embedded
