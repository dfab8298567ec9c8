#include "velmarin/platform/profile_resolution.h"

#include "velmarin/common/files.h"
#include "velmarin/common/text.h"
#include "velmarin/platform/user.h"

namespace velmarin::platform {

Error resolve_camera_profile(State& state, const std::string& id, const User& user) {
  states::CLutFile& profile = state.input.camera.profile;
  profile.id = id;
  if (state.input.space.type != VLMR_Camera) return {};

  profile.cache_dir_path = user.get_camera_cache_dir();
  profile.storage_dir_path = user.get_container_dir();
  const Expected<ProfileRecord> record = user.get_camera_storage()->get_profile(id, -1);
  if (!record) return record.error();

  profile.id = record->id;
  profile.id_hash = string_hash(record->id);
  profile.local_path = record->local_path;
  state.input.camera.enabled = true;
  profile.is_exist = !check_file_access(profile.storage_dir_path + profile.local_path, access_mode::read).is_error();
  state.film.compression_enabled = false;
  return {};
}

}  // namespace velmarin::platform
