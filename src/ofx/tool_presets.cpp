#include "velmarin/ofx/tool_presets.h"

#include <algorithm>
#include <exception>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "velmarin/common/files.h"
#include "velmarin/common/format.h"
#include "velmarin/ofx/deliverable.h"
#include "velmarin/states/random_time_curve.h"
#include "velmarin/states/tool_profiles.h"

namespace velmarin::ofx {
namespace {

// The shipped index files hold a few kilobytes; a larger file is not read.
constexpr std::uint64_t kMaxIndexFileBytes = 4u << 20;

// The time curves' knot spacing and count, held to what the curves take, so
// that the State holds what the curves draw from.
template <class T>
void clamp_timing(T& profile) {
  profile.period = std::clamp(profile.period, 1, kMaxTimeCurveStep);
  profile.length = std::clamp(profile.length, 1, kMaxTimeCurveKnots);
}

void settle(states::Bloom&) {}
void settle(states::Grain&) {}
void settle(states::Halation&) {}
void settle(states::FilmBreath& p) { clamp_timing(p); }
void settle(states::GateWeave& p) { clamp_timing(p); }
// Each damage type once, by its first entry: the controls and the jitter
// name a type by its id, and every entry would be a layer of sprites and a
// time curve of its own.
void settle(states::FilmDamage& p) {
  clamp_timing(p);
  std::vector<states::PatchState> once;
  for (states::PatchState& type : p.damage_types) {
    const auto same = [&](const states::PatchState& kept) { return kept.id == type.id; };
    if (std::none_of(once.begin(), once.end(), same)) once.push_back(std::move(type));
  }
  p.damage_types = std::move(once);
}

const char* category_prefix(int category) {
  switch (category) {
    case 0:
      return "cinematic_";
    case 1:
      return "photo_";
    default:
      return "";
  }
}

// Why a file that read_regular_file could not read is no use, or nothing
// when there is no file: a bundle may ship without presets.
std::string unreadable_reason(const std::filesystem::path& path, ReadResult result) {
  namespace fs = std::filesystem;
  if (result == ReadResult::too_large) return "it is larger than " + std::to_string(kMaxIndexFileBytes >> 20) + " MiB";
  std::error_code error;
  const fs::file_status status = fs::status(path, error);  // through a link, as the read goes
  if (status.type() == fs::file_type::not_found) {
    // A link left behind by a damaged installation is there, though it leads nowhere.
    std::error_code ignored;
    return fs::is_symlink(fs::symlink_status(path, ignored)) ? "it is a link to a file that does not exist" : "";
  }
  if (error) return "it cannot be reached (" + error.message() + ")";
  const fs::file_type type = status.type();
  if (type == fs::file_type::directory) return "it is a folder, not a file";
  if (type == fs::file_type::fifo) return "it is a FIFO (named pipe), not a regular file";
  if (type == fs::file_type::block || type == fs::file_type::character) return "it is a device, not a regular file";
  if (type == fs::file_type::socket) return "it is a socket, not a regular file";
  return "it cannot be opened for reading";
}

// What one file gives: its usable presets, none when it is missing or fails
// to read anywhere, and why it failed (empty when it was read or is absent).
template <class Preset>
struct FileRead {
  std::vector<Preset> presets;
  std::string declared_default;  // the file's default_id
  std::string reason;
};

template <class Tool, class Preset>
FileRead<Preset> read_file(const std::filesystem::path& path) {
  FileRead<Preset> read;
  std::string text;
  // The bundle's own file: a link there is followed (an installer may link
  // it), but a FIFO or device is never read.
  const ReadResult result = read_regular_file(path.string(), kMaxIndexFileBytes, text, {.links = Links::follow});
  if (result != ReadResult::ok) {
    read.reason = unreadable_reason(path, result);
    return read;
  }
  try {
    std::istringstream in(std::move(text));
    states::ProfileList<typename Tool::Profile> list;
    list.name = Tool::name;
    list.group_name = Tool::group;
    if (const Error error = read_profile_list(in, list); error.is_error()) {
      read.reason = error.message();
      return read;
    }
    read.declared_default = list.default_id;
    for (auto& item : list.profiles) {
      if (item.id.empty() || item.name.empty()) continue;
      if (item.id == kCustomPresetId) continue;  // would shadow the controls' own option
      const bool seen =
          std::any_of(read.presets.begin(), read.presets.end(), [&](const Preset& p) { return p.id == item.id; });
      if (seen) continue;  // the first of an id wins everywhere
      settle(item.profile);
      read.presets.push_back(Preset{std::move(item.id), std::move(item.name), std::move(item.profile)});
    }
  } catch (const std::exception& e) {
    read = {};
    read.reason = e.what();
  }
  return read;
}

}  // namespace

template <class Tool>
std::filesystem::path ToolPresetRepository<Tool>::index_path(const std::filesystem::path& bundle, int category) {
  return bundle / "Contents" / "Resources" / "profiles" / Tool::name /
         (std::string("index_") + category_prefix(category) + Tool::group + ".json");
}

template <class Tool>
std::shared_ptr<const ToolPresetRepository<Tool>> ToolPresetRepository<Tool>::load(
    const std::filesystem::path& bundle) {
  auto repository = std::make_shared<ToolPresetRepository>();
  const std::filesystem::path path = index_path(bundle, -1);
  FileRead<Preset> uncategorised = read_file<Tool, Preset>(path);
  repository->presets_ = std::move(uncategorised.presets);
  const std::string& declared = uncategorised.declared_default;
  if (!uncategorised.reason.empty()) {
    repository->load_warning_ = format_plain("The %s presets %s could not be read: %s; only Custom is offered.",
                                             Tool::label, path.c_str(), uncategorised.reason.c_str());
  }
  repository->cinematic_ = read_file<Tool, Preset>(index_path(bundle, 0)).presets;
  repository->photo_ = read_file<Tool, Preset>(index_path(bundle, 1)).presets;
  if (!declared.empty() && repository->find(declared) != nullptr) {
    repository->default_id_ = declared;
  } else if (!repository->presets_.empty()) {
    repository->default_id_ = repository->presets_.front().id;
  }
  return repository;
}

template <class Tool>
std::shared_ptr<const ToolPresetRepository<Tool>> ToolPresetRepository<Tool>::process_wide() {
  static const std::shared_ptr<const ToolPresetRepository> repository = load(get_installation_path());
  return repository;
}

template <class Tool>
std::size_t ToolPresetRepository<Tool>::position(std::string_view id) const {
  const auto it = std::find_if(presets_.begin(), presets_.end(), [&](const Preset& p) { return p.id == id; });
  return static_cast<std::size_t>(it - presets_.begin());
}

template <class Tool>
const typename ToolPresetRepository<Tool>::Preset* ToolPresetRepository<Tool>::find(std::string_view id) const {
  const std::size_t at = position(id);
  return at < presets_.size() ? &presets_[at] : nullptr;
}

template <class Tool>
std::size_t ToolPresetRepository<Tool>::category_size(int category) const {
  switch (category) {
    case -1:
      return presets_.size();
    case 0:
      return cinematic_.size();
    case 1:
      return photo_.size();
    default:
      return 0;
  }
}

template class ToolPresetRepository<BloomPresetTool>;
template class ToolPresetRepository<GrainPresetTool>;
template class ToolPresetRepository<HalationPresetTool>;
template class ToolPresetRepository<FilmBreathPresetTool>;
template class ToolPresetRepository<GateWeavePresetTool>;
template class ToolPresetRepository<FilmDamagePresetTool>;

}  // namespace velmarin::ofx
