// Writes the project's tool presets as index files under the folder given:
// <folder>/<tool>/index_<group>.json, the layout of a bundle's
// Contents/Resources/profiles.
//
//   velmarin-tool-presets <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "presets.h"

namespace {

namespace fs = std::filesystem;

// Creates <folder>/<tool> if needed and ignores that error, since a failed open then shows in the
// stream state. Closes before checking, so a failed flush also counts. The damage list, group
// dirt, goes to damage/index_dirt.json.
template <class T>
bool write(const fs::path& folder, const char* tool, const velmarin::states::ProfileList<T>& list) {
  const fs::path path = folder / tool / ("index_" + list.group_name + ".json");
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const velmarin::Error error = write_profile_list(list, out);
  out.close();
  if (error.is_error() || !out) {
    std::fprintf(stderr, "velmarin-tool-presets: %s: %s\n", path.c_str(), error.message().c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velmarin-tool-presets <folder>\n");
    return 2;
  }
  namespace tp = velmarin::tool_presets;
  const fs::path folder = argv[1];
  bool ok = write(folder, "bloom", tp::bloom_presets());
  // write comes before &&, so every list is still written after an earlier one fails. The exit
  // status is 1 if any write failed.
  ok = write(folder, "grain", tp::grain_presets()) && ok;
  ok = write(folder, "halation", tp::halation_presets()) && ok;
  ok = write(folder, "film_breath", tp::film_breath_presets()) && ok;
  ok = write(folder, "gate_weave", tp::gate_weave_presets()) && ok;
  ok = write(folder, "damage", tp::film_damage_presets()) && ok;
  return ok ? 0 : 1;
}
