/*
 * Exposes the embedded false-colour legend PNGs as two fixed tables, one for the gradient and one
 * for the scale. Each table has entries for resolution indices 0, 1 and 2. Every entry in a table
 * points at the same embedded bytes and size, and the entries differ only in their index and name.
 */
#include "velmarin/kernels/legend_images.h"

#include <array>

#include "legend_image_sizes.h"  // generated with the images

// Defined in legend_images.S. Hidden, so the tables reach them without a
// dynamic symbol.
extern "C" {
__attribute__((visibility("hidden"))) extern const std::uint8_t
    velmarin_falsecolor_gradient_png[VELMARIN_FALSECOLOR_GRADIENT_PNG_SIZE];
__attribute__((visibility("hidden"))) extern const std::uint8_t
    velmarin_falsecolor_scale_png[VELMARIN_FALSECOLOR_SCALE_PNG_SIZE];
}

namespace velmarin::overlay {
namespace {

// The entry takes the array's length from sizeof, so it always matches the generated size
// constant.
constexpr ImageTableEntry gradient(std::int32_t resolution_index, std::string_view name) {
  return {resolution_index, name, velmarin_falsecolor_gradient_png, sizeof velmarin_falsecolor_gradient_png};
}

constexpr ImageTableEntry scale(std::int32_t resolution_index, std::string_view name) {
  return {resolution_index, name, velmarin_falsecolor_scale_png, sizeof velmarin_falsecolor_scale_png};
}

// constinit makes the tables constant-initialised, so they are ready before any dynamic static
// initialiser could ask for them.
constinit const std::array<ImageTableEntry, 3> kGradientImages = {
    gradient(0, "falsecolor_gradient_1k"),
    gradient(1, "falsecolor_gradient_4k"),
    gradient(2, "falsecolor_gradient_8k"),
};

constinit const std::array<ImageTableEntry, 3> kScaleImages = {
    scale(0, "falsecolor_scale_1k"),
    scale(1, "falsecolor_scale_4k"),
    scale(2, "falsecolor_scale_8k"),
};

}  // namespace

// The span views a static array, so it stays valid for the life of the program.
std::span<const ImageTableEntry> false_color_gradient_images() { return kGradientImages; }

std::span<const ImageTableEntry> false_color_scale_images() { return kScaleImages; }

}  // namespace velmarin::overlay
