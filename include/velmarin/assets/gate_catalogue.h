#pragma once
// The gate catalogue: the built-in film formats that the film-gate and
// overscan tool lays over a frame, each with the picture-window geometry of
// its gate images, four gate shapes, a perforation strip per perforation mode
// and an exposure offset, and the maths that fits a gate over a frame.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "velmarin/assets/catalogue_store.h"
#include "velmarin/assets/image_sets.h"
#include "velmarin/math/vectors.h"
#include "velmarin/states/damage.h"

namespace velmarin {

// The picture window of a format's gate images, in pixels of those images
// (origin top-left, y downwards). `bottom_right` is carried, never read.
struct GateGeometry {
  math::float2 image_size;
  math::float2 top_left;
  math::float2 bottom_left;
  math::float2 bottom_right;
  math::float2 top_right;

  // Window width and height.
  math::float2 get_size() const;
  // Window centre as a fraction of the gate image.
  math::float2 get_center() const;
};

// One drawable layer of a format: a gate shape or a perforation strip.
struct OverscanLayerDefinition {
  states::PatchState state;
  // The layer's encoded frames (static data, never owned, never decoded here).
  const ImageSet* frames = nullptr;
  // For a perforation strip: draw it along the left / right edge.
  bool show_left = true;
  bool show_right = true;
  // Stored with the layer; nothing reads it.
  float layer_value = 0.0f;
};

// Width and height of a texture description, in pixels.
struct GateExtent {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// A side in whole texels, at least one: a frame a few texels wide would
// otherwise fit a gate piece or window into none. NaN and negatives give 1.
std::uint64_t whole_texels(float side);

// One film format. The fitting maths take texture descriptions of any type
// with `width` and `height` members; only those enter the maths.
struct OverscanBundleDefinition {
  std::string id;
  std::string caption;
  // Category numbers, the filter of GateRepository::get_keys.
  std::vector<std::int32_t> types;
  // Nominal aspect ratio (the one in the caption); nothing reads it.
  float aspect = 0.0f;
  GateGeometry geometry;
  // Always Neat Normal, Neat Sharp, Neat Rounded, OFF.
  std::vector<OverscanLayerDefinition> shapes;
  // By perforation mode: 0 negative, 1 positive (mode 2 shows no strip).
  std::array<OverscanLayerDefinition, 2> perforations;
  // Added to the overscan exposure when this format is drawn.
  float exposure_offset = 0.0f;

  // The shape layer with this id (compared byte for byte); throws
  // std::runtime_error when the format has none.
  const OverscanLayerDefinition& find_layer(const std::string& shape_id) const;

  // The zoom at which the picture window, fitted to the frame, covers the whole
  // frame, raised for off-centre windows. Sizes must be non-zero.
  float cover_zoom(GateExtent frame, GateExtent reference) const;
  // `overscan.scale` mapped from its range onto [1, cover zoom].
  float scale(const states::Overscan& overscan, GateExtent frame, GateExtent reference) const;
  // `overscan.lens_zoom` mapped inverted onto [1, min(z, 1/z)]: its maximum gives 1.
  float lens_zoom(const states::Overscan& overscan, GateExtent frame, GateExtent reference) const;
  // The size at which a decoded layer image is drawn over the frame: a strip
  // spans the frame's height keeping its aspect; a gate fits the frame width,
  // enlarged by `scale`.
  GateExtent layer_size(const states::Overscan& overscan, GateExtent frame, GateExtent layer,
                        bool perforation) const;

  template <typename Desc>
  float get_cover_zoom(const Desc& frame, const Desc& reference) const {
    return cover_zoom(extent_of(frame), extent_of(reference));
  }
  template <typename Desc>
  float get_scale(const states::Overscan& overscan, const Desc& frame, const Desc& reference) const {
    return scale(overscan, extent_of(frame), extent_of(reference));
  }
  template <typename Desc>
  float get_lens_zoom(const states::Overscan& overscan, const Desc& frame, const Desc& reference) const {
    return lens_zoom(overscan, extent_of(frame), extent_of(reference));
  }
  // A copy of the layer description with the drawn width and height.
  template <typename Desc>
  Desc get_layer_desc(const states::Overscan& overscan, const Desc& frame, const Desc& layer,
                      bool perforation) const {
    const GateExtent size = layer_size(overscan, extent_of(frame), extent_of(layer), perforation);
    Desc result = layer;
    result.width = static_cast<decltype(result.width)>(size.width);
    result.height = static_cast<decltype(result.height)>(size.height);
    return result;
  }

 private:
  template <typename Desc>
  static GateExtent extent_of(const Desc& desc) {
    return {static_cast<std::uint64_t>(desc.width), static_cast<std::uint64_t>(desc.height)};
  }
};

// The built-in formats, in catalogue order (function-local static, built on
// first use so that no other static initialiser can see it half made).
const std::vector<OverscanBundleDefinition>& gate_table();

class GateRepository {
 public:
  // Loads the built-in table.
  GateRepository();

  // Clears the store and fills it from the built-in table; returns the number of keys.
  std::size_t load();

  // See impl::CatalogueStore::get_keys.
  std::vector<std::uint64_t> get_keys(const std::vector<std::int32_t>& filter) const;
  // The format under `key`, or an empty pointer. Never changes the catalogue.
  std::shared_ptr<const OverscanBundleDefinition> get(std::uint64_t key) const;

  // get() on the process-wide catalogue with the hash of `id`.
  static std::shared_ptr<const OverscanBundleDefinition> find(const std::string& id);
  // The key of the default format, "film_gates_academy_super_35mm_137".
  static std::uint64_t default_key();

 private:
  impl::CatalogueStore<OverscanBundleDefinition> store_;
};

// The process-wide gate catalogue, built on first call (thread-safe) and
// read-only afterwards.
const GateRepository& get_gate_repository();

}  // namespace velmarin
