#pragma once
// The preset repositories of the tools with presets: each tool's index files,
// read once per process from the bundle's resources and then shared,
// immutable, by every instance.
//
//   const auto presets = BloomPresets::process_wide();   // shared_ptr<const>
//   for (std::size_t i = 0; i < presets->size(); ++i) ... presets->at(i).id
//   if (const auto* p = presets->find(selected)) state.bloom_options = p->profile;
//
// Files live in <bundle>/Contents/Resources/profiles/<name>/index_<group>.json
// (categories: index_cinematic_<group>.json, index_photo_<group>.json, read
// when present and never served). A file is validated whole: one that fails
// to read offers nothing, so no option can name a preset the render cannot
// find. Presets with an empty id or name are not offered; of several presets
// with one id only the first is kept, so the selector, its defaults and the
// render agree. An uncategorised file that is there but cannot be read is
// kept as one sentence naming it and the reason, for every instance to show.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velmarin/states/damage.h"
#include "velmarin/states/optics.h"

namespace velmarin::ofx {

// The selector's option for the controls' own values.
inline constexpr std::string_view kCustomPresetId = "custom";

struct BloomPresetTool {
  using Profile = states::Bloom;
  static constexpr const char* name = "bloom";
  static constexpr const char* label = "bloom";  // in messages
  static constexpr const char* group = "film";
};
struct GrainPresetTool {
  using Profile = states::Grain;
  static constexpr const char* name = "grain";
  static constexpr const char* label = "grain";  // in messages
  static constexpr const char* group = "film";
};
struct HalationPresetTool {
  using Profile = states::Halation;
  static constexpr const char* name = "halation";
  static constexpr const char* label = "halation";  // in messages
  static constexpr const char* group = "film";
};
struct FilmBreathPresetTool {
  using Profile = states::FilmBreath;
  static constexpr const char* name = "film_breath";
  static constexpr const char* label = "film breath";  // in messages
  static constexpr const char* group = "film";
};
struct GateWeavePresetTool {
  using Profile = states::GateWeave;
  static constexpr const char* name = "gate_weave";
  static constexpr const char* label = "gate weave";  // in messages
  static constexpr const char* group = "film";
};
struct FilmDamagePresetTool {
  using Profile = states::FilmDamage;
  static constexpr const char* name = "damage";
  static constexpr const char* label = "film damage";  // in messages
  static constexpr const char* group = "dirt";
};

template <class Tool>
class ToolPresetRepository {
 public:
  using Profile = typename Tool::Profile;
  struct Preset {
    std::string id;
    std::string name;
    Profile profile;
  };

  // Reads the index files of the bundle rooted at `bundle`. Never fails: a
  // missing or unreadable file leaves its category empty.
  static std::shared_ptr<const ToolPresetRepository> load(const std::filesystem::path& bundle);
  // The repository of the loaded bundle (its installation path), read on the
  // first call; concurrent first callers wait for that read.
  static std::shared_ptr<const ToolPresetRepository> process_wide();

  // The usable uncategorised presets, in file order.
  std::size_t size() const { return presets_.size(); }
  bool empty() const { return presets_.empty(); }
  const Preset& at(std::size_t position) const { return presets_.at(position); }
  const std::vector<Preset>& presets() const { return presets_; }
  // Position of the preset with `id`, or size() when none has it.
  std::size_t position(std::string_view id) const;
  // The preset with `id`, or null ("custom" and unknown ids).
  const Preset* find(std::string_view id) const;
  // The file's `default_id` when it names a usable preset, else the first
  // usable preset's id, else "custom".
  const std::string& default_id() const { return default_id_; }
  // Presets of category 0 ("cinematic") or 1 ("photo"); kept, never offered.
  std::size_t category_size(int category) const;
  // Why the uncategorised file offers nothing although it is there, in one
  // sentence naming it ("The grain presets <path> could not be read: it is
  // not valid JSON at byte 12; only Custom is offered."); empty when it was
  // read or is absent (a bundle may ship without presets). The category
  // files are never offered, so their failures are not said.
  const std::string& load_warning() const { return load_warning_; }

  // Where the file of `category` (-1, 0 or 1) lives under `bundle`.
  static std::filesystem::path index_path(const std::filesystem::path& bundle, int category);

 private:
  std::vector<Preset> presets_;
  std::string default_id_{kCustomPresetId};
  std::vector<Preset> cinematic_;
  std::vector<Preset> photo_;
  std::string load_warning_;
};

using BloomPresets = ToolPresetRepository<BloomPresetTool>;
using GrainPresets = ToolPresetRepository<GrainPresetTool>;
using HalationPresets = ToolPresetRepository<HalationPresetTool>;
using FilmBreathPresets = ToolPresetRepository<FilmBreathPresetTool>;
using GateWeavePresets = ToolPresetRepository<GateWeavePresetTool>;
using FilmDamagePresets = ToolPresetRepository<FilmDamagePresetTool>;

extern template class ToolPresetRepository<BloomPresetTool>;
extern template class ToolPresetRepository<GrainPresetTool>;
extern template class ToolPresetRepository<HalationPresetTool>;
extern template class ToolPresetRepository<FilmBreathPresetTool>;
extern template class ToolPresetRepository<GateWeavePresetTool>;
extern template class ToolPresetRepository<FilmDamagePresetTool>;

}  // namespace velmarin::ofx
