#include "velmarin/states/state_json.h"

// cereal's JSON header sets rapidjson's configuration (assertions that throw,
// its writer flags) before including rapidjson: nothing may include rapidjson
// ahead of it in this file.
#include <cereal/archives/json.hpp>
#include <cereal/cereal.hpp>
#include <cereal/types/vector.hpp>

#include <cmath>
#include <exception>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "velmarin/common/text.h"
#include "velmarin/platform/profile_resolution.h"
#include "velmarin/platform/user.h"
#include "velmarin/states/class_versions.h"
#include "velmarin/states/tool_profiles.h"

namespace velmarin {
namespace json_fields {

// The one gate of every float: rapidjson would write NaN or Infinity, which
// no JSON reader accepts, so the document is refused instead. Checked before
// the key is written, so the archive never holds a key without its value.
inline float finite(const char* key, float value) {
  if (!std::isfinite(value)) {
    throw std::domain_error(std::string("non-finite value for key \"") + key + "\"");
  }
  return value;
}

inline const std::string& utf8(const char* key, const std::string& text) {
  if (!is_valid_utf8(text)) throw std::domain_error(std::string("invalid UTF-8 in key \"") + key + "\"");
  return text;
}

// Why a member of a document being read cannot be taken, naming it by its
// path of keys from the root ("film.profiles.profile.amount"; the positions
// within arrays are not named). Each enclosing member adds its key as the
// error passes it, so the reason a reader gives says where to look.
class MemberError : public std::runtime_error {
 public:
  enum class Problem { missing, wrong_type, not_finite, not_utf8 };

  MemberError(std::string path, Problem problem)
      : std::runtime_error(describe(path, problem)), path_(std::move(path)), problem_(problem) {}

  Problem problem() const { return problem_; }
  MemberError within(const char* key) const { return MemberError(std::string(key) + "." + path_, problem_); }

 private:
  static std::string describe(const std::string& path, Problem problem) {
    const std::string member = "the member \"" + path + "\" ";
    switch (problem) {
      case Problem::missing:
        return member + "is missing";
      case Problem::wrong_type:
        return member + "holds a value of the wrong type";
      case Problem::not_finite:
        return member + "holds a number that is not finite as a float";
      case Problem::not_utf8:
        return member + "holds text that is not UTF-8";
    }
    return member + "cannot be read";
  }

  std::string path_;
  Problem problem_;
};

// The name in cereal's "provided NVP (<name>) not found", or empty.
inline std::string missing_name(const cereal::Exception& e) {
  const std::string_view text = e.what();
  constexpr std::string_view open = "NVP (";
  constexpr std::string_view close = ") not found";
  const std::size_t begin = text.find(open);
  const std::size_t end = text.rfind(close);
  if (begin == std::string_view::npos || end == std::string_view::npos || end < begin + open.size()) return {};
  return std::string(text.substr(begin + open.size(), end - begin - open.size()));
}

// Reads the member `key` into `field`, turning the archive's own failures
// (its messages name no place, or quote an assertion) into a MemberError.
// A member that an inner read already named passes on with `key` in front.
template <class Archive, class T>
void load_member(Archive& ar, const char* key, T& field) {
  try {
    ar(cereal::make_nvp(key, field));
  } catch (const MemberError& e) {
    throw e.within(key);
  } catch (const cereal::RapidJSONException&) {
    throw MemberError(key, MemberError::Problem::wrong_type);
  } catch (const cereal::Exception& e) {
    // A missing key of cereal's own (a class version) lies inside this member.
    const std::string name = missing_name(e);
    if (name.empty()) throw MemberError(key, MemberError::Problem::wrong_type);
    throw name == key ? MemberError(key, MemberError::Problem::missing)
                      : MemberError(name, MemberError::Problem::missing).within(key);
  }
}

// The same gates hold when a preset file is read: a float that narrows to
// infinity (1e39) or text that is not UTF-8 refuses the document. Every field
// named here belongs to a non-const record, so a loading archive may write it.
template <class Archive>
void put(Archive& ar, const char* key, const float& value) {
  if constexpr (Archive::is_loading::value) {
    float& field = const_cast<float&>(value);
    load_member(ar, key, field);
    if (!std::isfinite(field)) throw MemberError(key, MemberError::Problem::not_finite);
  } else {
    ar(cereal::make_nvp(key, finite(key, value)));
  }
}
template <class Archive>
void put(Archive& ar, const char* key, const std::string& value) {
  if constexpr (Archive::is_loading::value) {
    std::string& field = const_cast<std::string&>(value);
    load_member(ar, key, field);
    if (!is_valid_utf8(field)) throw MemberError(key, MemberError::Problem::not_utf8);
  } else {
    ar(cereal::make_nvp(key, utf8(key, value)));
  }
}
// Records, bools, ints and hashes.
template <class Archive, class T>
void put(Archive& ar, const char* key, const T& value) {
  if constexpr (Archive::is_loading::value) {
    load_member(ar, key, const_cast<T&>(value));
  } else {
    ar(cereal::make_nvp(key, const_cast<T&>(value)));
  }
}

}  // namespace json_fields

using json_fields::put;

// Unversioned records: no "cereal_class_version" is written for them.

template <class Archive>
void serialize(Archive& ar, Param& p) {
  put(ar, "value", p.value);
  put(ar, "min", p.min);
  put(ar, "max", p.max);
}

// The output range is derived from the tool's definition and not written.
template <class Archive>
void serialize(Archive& ar, ScaledParam& p) {
  put(ar, "value", p.value);
  put(ar, "min", p.min);
  put(ar, "max", p.max);
}

template <class Archive>
void serialize(Archive& ar, MaskView& m) {
  put(ar, "mode", m.mode);
  put(ar, "level", m.level);
}

namespace math {
// The names the writer gives unnamed values.
template <class Archive>
void serialize(Archive& ar, float2& v) {
  put(ar, "value0", static_cast<float>(v[0]));
  put(ar, "value1", static_cast<float>(v[1]));
}
}  // namespace math

namespace states {

// A profile reference writes no version although one is registered. The last
// three keys are hashes computed here; the record does not hold them.
template <class Archive>
void serialize(Archive& ar, CLutFile& f) {
  put(ar, "id", f.id);
  put(ar, "is_exist", f.is_exist);
  put(ar, "normalize", f.normalize);
  put(ar, "id_hash", f.id_hash);
  put(ar, "local_path", f.local_path);
  put(ar, "cache_dir_path", f.cache_dir_path);
  put(ar, "storage_dir_path", f.storage_dir_path);
  put(ar, "path_hash", fnv1a64(f.local_path));
  put(ar, "cache_dir_hash", fnv1a64(f.cache_dir_path));
  put(ar, "storage_dir_hash", fnv1a64(f.storage_dir_path));
}

template <class Archive>
void serialize(Archive& ar, Grain::CanvasSize& c) {
  put(ar, "width", c.width);
  put(ar, "height", c.height);
}

template <class Archive>
void serialize(Archive& ar, Halation::Exposure& e) {
  put(ar, "threshold", e.threshold);
  put(ar, "low", e.low);
  put(ar, "high", e.high);
}

template <class Archive>
void serialize(Archive& ar, Bloom::EdgesMask& e) {
  put(ar, "edge_radius", e.edge_radius);
  put(ar, "edge_width", e.edge_width);
  put(ar, "edge_strength", e.edge_strength);
  put(ar, "details_radius", e.details_radius);
}

template <class Archive>
void serialize(Archive& ar, Bloom::Thresholds& t) {
  put(ar, "upper_value", t.upper_value);
  put(ar, "min", t.min);
  put(ar, "max", t.max);
}

template <class Archive>
void serialize(Archive& ar, Bloom::InverseMask& m) {
  put(ar, "edge_radius", m.edge_radius);
}

template <class Archive>
void serialize(Archive& ar, Bloom::Glow& g) {
  put(ar, "thresholds", g.thresholds);
  put(ar, "diffusion_amount", g.diffusion_amount);
  put(ar, "brightness_amplify", g.brightness_amplify);
  put(ar, "inverse_mask", g.inverse_mask);
}

template <class Archive>
void serialize(Archive& ar, Vignette::Position& p) {
  put(ar, "coord", p.coord);
  put(ar, "in_progress", p.in_progress);
}

// Versioned records. The writer always writes at the registered version, so
// every key is present; `include` members are never written.

template <class Archive>
void serialize(Archive& ar, Camera::Exposure& e, std::uint32_t) {
  put(ar, "enabled", e.enabled);
  put(ar, "compensation", e.compensation);
  put(ar, "min", e.min);
  put(ar, "max", e.max);
  put(ar, "delim", e.delim);
}

template <class Archive>
void serialize(Archive& ar, Camera& c, std::uint32_t) {
  put(ar, "enabled", c.enabled);
  put(ar, "profile", c.profile);
  put(ar, "exposure", c.exposure);
}

template <class Archive>
void serialize(Archive& ar, WhiteBalance& wb, std::uint32_t) {
  put(ar, "temperature", wb.temperature);
  put(ar, "tint", wb.tint);
}

template <class Archive>
void serialize(Archive& ar, CAReduction& c, std::uint32_t) {
  put(ar, "enabled", c.enabled);
  put(ar, "basic_size", c.basic_size);
  put(ar, "amount", c.amount);
  put(ar, "details", c.details);
}

template <class Archive>
void serialize(Archive& ar, Developer& d, std::uint32_t) {
  put(ar, "enabled", d.enabled);
  put(ar, "contrast", d.contrast);
  put(ar, "midtone_point", d.midtone_point);
  put(ar, "color_contrast", d.color_contrast);
  put(ar, "color_boost", d.color_boost);
}

// The six "space." keys flatten the stream record; its tables are not written.
template <class Archive>
void serialize(Archive& ar, Input& in, std::uint32_t) {
  put(ar, "enabled", in.enabled);
  put(ar, "space.type", static_cast<int>(in.space.type));
  put(ar, "space.id", in.space.id);
  put(ar, "space.name", in.space.name);
  put(ar, "space.expandable", in.space.expandable);
  put(ar, "space.transform_func.is_identity", in.space.transform_func.is_identity);
  put(ar, "space.transform_lut.is_identity", in.space.transform_lut.is_identity);
  put(ar, "camera", in.camera);
  put(ar, "ca_reduction", in.ca_reduction);
  put(ar, "wb", in.wb);
  put(ar, "precision_half", in.precision_half);
  put(ar, "space_active", in.space_active);
  put(ar, "developer", in.developer);
}

template <class Archive>
void serialize(Archive& ar, FilmProfile& f, std::uint32_t) {
  put(ar, "enabled", f.enabled);
  put(ar, "iso_index", f.iso_index);
  put(ar, "compression_impact", f.compression_impact);
  put(ar, "compression_enabled", f.compression_enabled);
  put(ar, "profile", f.profile);
  put(ar, "compensate_paper", f.compensate_paper);
}

template <class Archive>
void serialize(Archive& ar, FilmCompression& c, std::uint32_t) {
  put(ar, "enabled", c.enabled);
  put(ar, "impact", c.impact);
  put(ar, "white_point", c.white_point);
  put(ar, "range", c.range);
  put(ar, "color_density", c.color_density);
}

template <class Archive>
void serialize(Archive& ar, Cut& c, std::uint32_t) {
  put(ar, "low", c.low);
  put(ar, "high", c.high);
}

template <class Archive>
void serialize(Archive& ar, Expand& e, std::uint32_t) {
  put(ar, "enabled", e.enabled);
  put(ar, "auto_enabled", e.auto_enabled);
  put(ar, "blacks", e.blacks);
  put(ar, "whites", e.whites);
  put(ar, "value.mode", e.value.mode);
  put(ar, "value.impact", e.value.impact);
  put(ar, "clipping", e.clipping);
}

template <class Archive>
void serialize(Archive& ar, ColorHead::Blending& b, std::uint32_t) {
  put(ar, "mode", b.mode);
  put(ar, "opacity", b.opacity);
}

template <class Archive>
void serialize(Archive& ar, ColorHead& c, std::uint32_t) {
  put(ar, "enabled", c.enabled);
  put(ar, "yellow", c.yellow);
  put(ar, "magenta", c.magenta);
  put(ar, "cyan", c.cyan);
  put(ar, "preserve_exposure", c.preserve_exposure);
  put(ar, "blending", c.blending);
  put(ar, "preserve_density", c.preserve_density);
  put(ar, "colors_gang", c.colors_gang);
}

template <class Archive>
void serialize(Archive& ar, SplitToning& s, std::uint32_t) {
  put(ar, "enabled", s.enabled);
  put(ar, "shadows", s.shadows);
  put(ar, "midtones", s.midtones);
  put(ar, "highlights", s.highlights);
}

template <class Archive>
void serialize(Archive& ar, Print& p, std::uint32_t) {
  put(ar, "enabled", p.enabled);
  put(ar, "print_density", p.print_density);
  put(ar, "exposure", p.exposure);
  put(ar, "tonal_contrast", p.tonal_contrast);
  put(ar, "color_density", p.color_density);
  put(ar, "saturation", p.saturation);
  put(ar, "print_film_emulation", p.print_film_emulation);
  put(ar, "print_model", p.print_model);
  put(ar, "color_head", p.color_head);
  put(ar, "cineon_print_space", p.cineon_print_space);
  put(ar, "print_media", p.print_media);
  put(ar, "toning", p.toning);
}

// Read as a preset: of "scale" and "resolution_factor" only the value is
// taken (their ranges and output ranges are the tool's own), and the keys
// that joined at later versions are asked for only from those versions on
// (a version-1 preset keeps resolution factor 75 and types 0).
template <class Archive>
void serialize(Archive& ar, Grain& g, std::uint32_t version) {
  constexpr bool loading = Archive::is_loading::value;
  const auto scaled = [&ar](const char* key, ScaledParam& field) {
    if constexpr (loading) {
      ScaledParam read = field;
      put(ar, key, read);
      field.value = read.value;
    } else {
      put(ar, key, field);
    }
  };
  scaled("scale", g.scale);
  put(ar, "enabled", g.enabled);
  put(ar, "canvas_size", g.canvas_size);
  put(ar, "amount", g.amount);
  put(ar, "shadows", g.shadows);
  put(ar, "midtones", g.midtones);
  put(ar, "highlights", g.highlights);
  put(ar, "color", g.color);
  put(ar, "cluster_size", g.cluster_size);
  put(ar, "rotation", g.rotation);
  put(ar, "is_colored", g.is_colored);
  put(ar, "is_clustered", g.is_clustered);
  if (!loading || version >= 2) {
    scaled("resolution_factor", g.resolution_factor);
    put(ar, "resolution_type", g.resolution_type);
  }
  if (!loading || version >= 3) put(ar, "type", g.type);
}

template <class Archive>
void serialize(Archive& ar, Halation& h, std::uint32_t version) {
  put(ar, "enabled", h.enabled);
  put(ar, "basic_size", h.basic_size);
  put(ar, "mask_view", h.mask_view);
  put(ar, "exposure", h.exposure);
  put(ar, "local_diffusion", h.local_diffusion);
  put(ar, "hue", h.hue);
  put(ar, "power", h.power);
  put(ar, "blue_compensation", h.blue_compensation);
  put(ar, "global_diffusion", h.global_diffusion);
  put(ar, "opacity", h.opacity);
  // Joined at version 2: an older preset keeps the default smoothness.
  if (!Archive::is_loading::value || version >= 2) put(ar, "smoothness", h.smoothness);
}

template <class Archive>
void serialize(Archive& ar, Bloom& b, std::uint32_t) {
  put(ar, "enabled", b.enabled);
  put(ar, "mask_view", b.mask_view);
  put(ar, "basic_size", b.basic_size);
  put(ar, "lights_mask_level", b.lights_mask_level);
  put(ar, "edges_mask", b.edges_mask);
  put(ar, "bloom", b.bloom);
  put(ar, "falloff", b.falloff);
  put(ar, "saturation", b.saturation);
  put(ar, "impact", b.impact);
}

template <class Archive>
void serialize(Archive& ar, Vignette& v, std::uint32_t) {
  put(ar, "enabled", v.enabled);
  put(ar, "mask_view", v.mask_view);
  put(ar, "gradient", v.gradient);
  put(ar, "exposure", v.exposure);
  put(ar, "position", v.position);
  put(ar, "ratio", v.ratio);
  put(ar, "opacity", v.opacity);
}

template <class Archive>
void serialize(Archive& ar, TimeCurve& t, std::uint32_t) {
  put(ar, "impact", t.impact);
}

template <class Archive>
void serialize(Archive& ar, FilmBreath& f, std::uint32_t) {
  put(ar, "enabled", f.enabled);
  put(ar, "period", f.period);
  put(ar, "length", f.length);
  put(ar, "exposure", f.exposure);
  put(ar, "contrast", f.contrast);
  put(ar, "color", f.color);
  put(ar, "impact", f.impact);
}

template <class Archive>
void serialize(Archive& ar, GateWeave& g, std::uint32_t) {
  put(ar, "enabled", g.enabled);
  put(ar, "auto_zoom", g.auto_zoom);
  put(ar, "period", g.period);
  put(ar, "length", g.length);
  put(ar, "scale", g.scale);
  put(ar, "translate_x", g.translate_x);
  put(ar, "translate_y", g.translate_y);
  put(ar, "angle", g.angle);
  put(ar, "translate_curve_x", g.translate_curve_x);
  put(ar, "translate_curve_y", g.translate_curve_y);
  put(ar, "rotate", g.rotate);
  put(ar, "impact", g.impact);
}

template <class Archive>
void serialize(Archive& ar, FalseColors& f, std::uint32_t) {
  put(ar, "enabled", f.enabled);
  put(ar, "scale_enabled", f.scale_enabled);
}

// The thresholds are the tool's constants and are not written.
template <class Archive>
void serialize(Archive& ar, ClippingColors& c, std::uint32_t) {
  put(ar, "enabled", c.enabled);
}

template <class Archive>
void serialize(Archive& ar, Output& o, std::uint32_t) {
  put(ar, "false_colors", o.false_colors);
  put(ar, "opacity", o.opacity);
  put(ar, "space_active", o.space_active);
  put(ar, "clipping_colors", o.clipping_colors);
}

template <class Archive>
void serialize(Archive& ar, Export& e, std::uint32_t) {
  put(ar, "options.resolution", e.options.resolution);
  put(ar, "enabled.grain", e.enabled.grain);
  put(ar, "enabled.bloom", e.enabled.bloom);
  put(ar, "enabled.halation", e.enabled.halation);
  put(ar, "enabled.vignette", e.enabled.vignette);
  put(ar, "enabled.auto_expand", e.enabled.auto_expand);
  put(ar, "enabled.film_breath", e.enabled.film_breath);
  put(ar, "enabled.gate_weave", e.enabled.gate_weave);
  put(ar, "enabled.camera_profile", e.enabled.camera_profile);
  put(ar, "enabled.film_damage", e.enabled.film_damage);
  put(ar, "enabled.film_compression", e.enabled.film_compression);
  put(ar, "enabled.developer", e.enabled.developer);
  put(ar, "enabled.overscan", e.enabled.overscan);
}

// The per-frame members (base_factor, base_extent, the random switches) are
// not part of the form.
template <class Archive>
void serialize(Archive& ar, PatchState& p, std::uint32_t) {
  put(ar, "enabled", p.enabled);
  put(ar, "id", p.id);
  put(ar, "name", p.name);
  put(ar, "amount", p.amount);
  put(ar, "opacity", p.opacity);
  put(ar, "scale", p.scale);
  put(ar, "size_balance", p.size_balance);
  put(ar, "negative_balance", p.negative_balance);
  put(ar, "chromaticity", p.chromaticity);
}

// Reads `damage_types` without its lock: the record is the writer's private copy.
//
// Read from a preset file: "amount_jitter" exists since version 2 and
// "freeze" since 3 (older files keep the defaults); a file without
// "period_jitter" means steady steps. A damage type takes what the file does
// not carry from the catalogue type of its own id, whatever its position in
// the array, and a type the catalogue lacks is dropped: it has no sprites.
template <class Archive>
void serialize(Archive& ar, FilmDamage& d, std::uint32_t version) {
  put(ar, "enabled", d.enabled);
  put(ar, "opacity", d.opacity);
  put(ar, "chromaticity", d.chromaticity);
  put(ar, "total_amount", d.total_amount);
  put(ar, "period", d.period);
  put(ar, "length", d.length);
  if constexpr (Archive::is_loading::value) {
    try {
      put(ar, "period_jitter", d.period_jitter);
    } catch (const json_fields::MemberError& e) {
      if (e.problem() != json_fields::MemberError::Problem::missing) throw;  // present with the wrong type
      d.period_jitter = false;  // absent; the archive stays where it was
    }
    put(ar, "damage_types", d.damage_types);
    std::vector<PatchState> known;
    for (const PatchState& read : d.damage_types) {
      if (auto completed = completed_from_catalogue(read)) known.push_back(std::move(*completed));
    }
    d.damage_types = std::move(known);
    if (version >= 2) put(ar, "amount_jitter", d.amount_jitter);
    if (version >= 3) put(ar, "freeze", d.freeze);
  } else {
    put(ar, "period_jitter", d.period_jitter);
    put(ar, "damage_types", d.damage_types);
    put(ar, "amount_jitter", d.amount_jitter);
    put(ar, "freeze", d.freeze);
  }
}

template <class Archive>
void serialize(Archive& ar, Overscan& o, std::uint32_t) {
  put(ar, "enabled", o.enabled);
  put(ar, "id", o.id);
  put(ar, "gate_shape_id", o.gate_shape_id);
  put(ar, "scale", o.scale);
  put(ar, "gate_defocus", o.gate_defocus);
  put(ar, "exposure", o.exposure);
  put(ar, "static_gate", o.static_gate);
  put(ar, "perforation_mode", o.perforation_mode);
  put(ar, "flip", o.flip);
  put(ar, "lens_zoom", o.lens_zoom);
  put(ar, "offset_x", o.offset_x);
  put(ar, "offset_y", o.offset_y);
  put(ar, "film_orientation", o.film_orientation);
}

// Preset lists and their items record a version but are read at any: no key
// of theirs joined later.
template <class Archive, class T>
void serialize(Archive& ar, ProfileItem<T>& p, std::uint32_t) {
  put(ar, "name", p.name);
  put(ar, "id", p.id);
  put(ar, "profile", p.profile);
}

// Read in this order whatever the file's order, so a partial read is
// predictable.
template <class Archive, class T>
void serialize(Archive& ar, ProfileList<T>& l, std::uint32_t) {
  put(ar, "name", l.name);
  put(ar, "group_name", l.group_name);
  put(ar, "revision", l.revision);
  put(ar, "default_id", l.default_id);
  put(ar, "profiles", l.profiles);
}

}  // namespace states

// Later keys joined at later versions and are written last, whatever the
// declaration order.
template <class Archive>
void serialize(Archive& ar, State& s, std::uint32_t) {
  put(ar, "enabled", s.enabled);
  put(ar, "input", s.input);
  put(ar, "film", s.film);
  put(ar, "expand", s.expand);
  put(ar, "print_options", s.print_options);
  put(ar, "grain_options", s.grain_options);
  put(ar, "bloom_options", s.bloom_options);
  put(ar, "halation_options", s.halation_options);
  put(ar, "vignette_options", s.vignette_options);
  put(ar, "film_breath", s.film_breath);
  put(ar, "gate_weave", s.gate_weave);
  put(ar, "output", s.output);
  put(ar, "export_options", s.export_options);
  put(ar, "film_compression", s.film_compression);
  put(ar, "film_damage", s.film_damage);
  put(ar, "overscan", s.overscan);
}

}  // namespace velmarin

// The process-wide class-version registry, filled when the library loads.
// The three version-0 types are entered here too: an unregistered type would
// be entered on its first lookup, which must not happen on two threads at
// once (the registry's own lock, CEREAL_THREAD_SAFE, guards lookups).
namespace vcv = velmarin::states::class_version;
CEREAL_CLASS_VERSION(velmarin::State, vcv::state)
CEREAL_CLASS_VERSION(velmarin::states::Input, vcv::input)
CEREAL_CLASS_VERSION(velmarin::states::Developer, vcv::developer)
CEREAL_CLASS_VERSION(velmarin::states::FilmProfile, vcv::film_profile)
CEREAL_CLASS_VERSION(velmarin::states::FilmCompression, vcv::film_compression)
CEREAL_CLASS_VERSION(velmarin::states::CLutFile, vcv::clut_file)
CEREAL_CLASS_VERSION(velmarin::states::Expand, vcv::expand)
CEREAL_CLASS_VERSION(velmarin::states::SplitToning, vcv::split_toning)
CEREAL_CLASS_VERSION(velmarin::states::Print, vcv::print)
CEREAL_CLASS_VERSION(velmarin::states::ColorHead, vcv::color_head)
CEREAL_CLASS_VERSION(velmarin::states::Camera, vcv::camera)
CEREAL_CLASS_VERSION(velmarin::states::Halation, vcv::halation)
CEREAL_CLASS_VERSION(velmarin::states::Bloom, vcv::bloom)
CEREAL_CLASS_VERSION(velmarin::states::Grain, vcv::grain)
CEREAL_CLASS_VERSION(velmarin::states::Vignette, vcv::vignette)
CEREAL_CLASS_VERSION(velmarin::states::FilmDamage, vcv::film_damage)
CEREAL_CLASS_VERSION(velmarin::states::FilmBreath, vcv::film_breath)
CEREAL_CLASS_VERSION(velmarin::states::GateWeave, vcv::gate_weave)
CEREAL_CLASS_VERSION(velmarin::states::Overscan, vcv::overscan)
CEREAL_CLASS_VERSION(velmarin::states::FalseColors, vcv::false_colors)
CEREAL_CLASS_VERSION(velmarin::states::ClippingColors, vcv::clipping_colors)
CEREAL_CLASS_VERSION(velmarin::states::Output, vcv::output)
CEREAL_CLASS_VERSION(velmarin::states::Export, vcv::export_options)
CEREAL_CLASS_VERSION(velmarin::states::CAReduction, vcv::ca_reduction)
CEREAL_CLASS_VERSION(velmarin::states::WhiteBalance, vcv::white_balance)
CEREAL_CLASS_VERSION(velmarin::states::Cut, vcv::cut)
CEREAL_CLASS_VERSION(velmarin::states::PatchState, vcv::patch_state)
CEREAL_CLASS_VERSION(velmarin::states::Camera::Exposure, 0)
CEREAL_CLASS_VERSION(velmarin::states::ColorHead::Blending, 0)
CEREAL_CLASS_VERSION(velmarin::states::TimeCurve, 0)

#define VELMARIN_PROFILE_VERSIONS(T, tool)                                           \
  CEREAL_CLASS_VERSION(velmarin::states::ProfileItem<T>, vcv::tool##_profile_item) \
  CEREAL_CLASS_VERSION(velmarin::states::ProfileList<T>, vcv::tool##_profile_list)
VELMARIN_PROFILE_VERSIONS(velmarin::states::Halation, halation)
VELMARIN_PROFILE_VERSIONS(velmarin::states::Bloom, bloom)
VELMARIN_PROFILE_VERSIONS(velmarin::states::Grain, grain)
VELMARIN_PROFILE_VERSIONS(velmarin::states::FilmBreath, film_breath)
VELMARIN_PROFILE_VERSIONS(velmarin::states::GateWeave, gate_weave)
VELMARIN_PROFILE_VERSIONS(velmarin::states::FilmDamage, film_damage)
#undef VELMARIN_PROFILE_VERSIONS

namespace velmarin {

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t lowest = 0;
    if ((c & 0xE0) == 0xC0) {
      length = 2, code = c & 0x1F, lowest = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, code = c & 0x0F, lowest = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, code = c & 0x07, lowest = 0x10000;
    } else {
      return false;
    }
    if (n - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

namespace {

// Film, print and camera under their current ids. The outcome is not this
// call's: the copy is written with whatever the resolution left.
void resolve_references(State& state, const platform::User& user) {
  (void)platform::resolve_profiles(state, user);
}

}  // namespace

Error state_to_json(const State& state, std::ostream& out, const platform::User& user) {
  std::string document;
  try {
    State copy = state;
    resolve_references(copy, user);
    std::ostringstream buffer;
    {
      // 324 decimal places, four spaces per level: the library's defaults.
      cereal::JSONOutputArchive archive(buffer, cereal::JSONOutputArchive::Options::Default());
      archive(cereal::make_nvp("state", copy));
    }  // the archive closes the root object here
    document = std::move(buffer).str();
  } catch (const std::exception& e) {
    return Error(error_codes::exception, e.what());
  }
  out.write(document.data(), static_cast<std::streamsize>(document.size()));
  out.flush();
  if (!out) return Error(error_codes::exception, "the JSON document could not be written to its stream");
  return {};
}

namespace {

// Why `text` is not one JSON object, in words a user can act on, or nothing
// when it is one. The archive would only quote a failed assertion.
std::optional<std::string> not_a_json_object(const std::string& text) {
  RAPIDJSON_NAMESPACE::Document document;
  // The archive's own flags (cereal sets the library's defaults), so that
  // what passes here is what the archive accepts.
  document.Parse(text.data(), text.size());
  if (document.HasParseError()) {
    if (document.GetParseError() == RAPIDJSON_NAMESPACE::kParseErrorDocumentEmpty) return "it is empty";
    const std::size_t offset = document.GetErrorOffset();
    if (offset >= text.size()) return "its JSON ends before it is complete";
    // Counted from 1, as editors count.
    return "it is not valid JSON at byte " + std::to_string(offset + 1);
  }
  if (!document.IsObject()) return "it is not a JSON object";
  return std::nullopt;
}

template <class T>
Error read_list(std::istream& in, states::ProfileList<T>& list) {
  std::string text;
  try {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The JSON reader recurses per level: a deep document is refused before it runs.
    if (!json_depth_within(text)) return Error(error_codes::exception, json_too_deep_message());
    std::istringstream document(text);  // a copy: the text explains a failure below
    cereal::JSONInputArchive archive(document);
    // The root member is named by the group the caller set; reading replaces it.
    const std::string root = list.group_name;
    json_fields::load_member(archive, root.c_str(), list);
  } catch (const std::exception& e) {
    try {
      // Only parsed again when the read failed: a document that is no JSON
      // object fails in the archive's constructor, whose text names nothing.
      if (auto reason = not_a_json_object(text)) return Error(error_codes::exception, std::move(*reason));
    } catch (const std::exception&) {
      // No better reason than the first one.
    }
    return Error(error_codes::exception, e.what());
  }
  return {};
}

template <class T>
Error write_list(const states::ProfileList<T>& list, std::ostream& out) {
  std::string document;
  try {
    std::ostringstream buffer;
    {
      cereal::JSONOutputArchive archive(buffer, cereal::JSONOutputArchive::Options::Default());
      archive(cereal::make_nvp(list.group_name.c_str(), const_cast<states::ProfileList<T>&>(list)));
    }
    document = std::move(buffer).str();
  } catch (const std::exception& e) {
    return Error(error_codes::exception, e.what());
  }
  out.write(document.data(), static_cast<std::streamsize>(document.size()));
  out.flush();
  if (!out) return Error(error_codes::exception, "the JSON document could not be written to its stream");
  return {};
}

}  // namespace

namespace states {

#define VELMARIN_PROFILE_LIST_IO(T)                                                                 \
  Error read_profile_list(std::istream& in, ProfileList<T>& list) { return read_list(in, list); } \
  Error write_profile_list(const ProfileList<T>& list, std::ostream& out) { return write_list(list, out); }
VELMARIN_PROFILE_LIST_IO(Bloom)
VELMARIN_PROFILE_LIST_IO(Grain)
VELMARIN_PROFILE_LIST_IO(Halation)
VELMARIN_PROFILE_LIST_IO(FilmBreath)
VELMARIN_PROFILE_LIST_IO(GateWeave)
VELMARIN_PROFILE_LIST_IO(FilmDamage)
#undef VELMARIN_PROFILE_LIST_IO

}  // namespace states

}  // namespace velmarin
