#include "velmarin/platform/profile_resolution.h"

#include <exception>
#include <mutex>

#include "velmarin/common/format.h"
#include "velmarin/common/text.h"
#include "velmarin/platform/container_path.h"
#include "velmarin/platform/profile_records.h"
#include "velmarin/platform/user.h"

namespace velmarin::platform {

namespace {

// "The film profile "x" is not applied: <reason>." Every reason a profile
// reference is left without its file reads the same way for the three kinds.
std::string not_applied(ProfileKind kind, const std::string& id, const std::string& reason) {
  return format_plain("The %s profile \"%s\" is not applied: %s.", profile_kind_name(kind), id.c_str(),
                      reason.c_str());
}

std::string not_installed(ProfileKind kind, const std::string& id) {
  return not_applied(kind, id, format_plain("it is not among the installed %s profiles", profile_kind_name(kind)));
}

// Why a catalogue entry's file is refused. The path is shown as the
// catalogue wrote it: glued to the container it would name a file the user
// never wrote down. `folder` is the kind's, within the container.
std::string refused(ProfileKind kind, const std::string& id, const std::string& local_path,
                    const std::string& container, const std::string& folder, const ProfileFileRefusal& refusal) {
  const char* const path = local_path.c_str();
  const std::string kind_folder = container + folder;
  std::string reason;
  switch (refusal.reason) {
    case PathRefusal::empty:
      reason = "its catalogue entry names no file";
      break;
    case PathRefusal::malformed:
      reason = "its catalogue entry names a malformed file path";
      break;
    case PathRefusal::no_container:
      reason = format_plain("its file path %s cannot be looked for: the user's profile folder is not known", path);
      break;
    case PathRefusal::absolute:
      reason = format_plain("its file path %s is an absolute path, and %s profiles are read only from %s", path,
                            profile_kind_name(kind), kind_folder.c_str());
      break;
    case PathRefusal::parent_segment:
      reason = format_plain("its file path %s has a \"..\" segment, which the plug-in does not follow", path);
      break;
    case PathRefusal::outside_folder:
      reason = format_plain("its file path %s lies outside the %s profile folder %s", path, profile_kind_name(kind),
                            kind_folder.c_str());
      break;
    case PathRefusal::outside:
      reason = format_plain("its file path %s leads through a symbolic link outside the profile folder %s", path,
                            container.c_str());
      break;
    case PathRefusal::unresolvable:
      reason = format_plain("its file path %s cannot be followed inside the profile folder %s", path,
                            container.c_str());
      break;
    case PathRefusal::file:
      reason = format_plain("its file %s %s", path, file_state_reason(refusal.file, "profile file").c_str());
      break;
  }
  return not_applied(kind, id, reason);
}

void tell(std::string* unapplied, std::string text) {
  if (unapplied != nullptr) *unapplied = std::move(text);
}

// Fills the reference from a catalogue entry whose file lies in `folder`, the
// kind's folder within the container. The path goes through the one
// confinement function; a file it refuses leaves no file to open (the stage
// then says nothing more), and `unapplied` says why.
void assign_file(ProfileKind kind, states::CLutFile& profile, const std::string& id, const std::string& local_path,
                 const std::string& folder, std::string* unapplied) {
  profile.id = id;
  profile.id_hash = string_hash(id);
  const auto file = contain_profile_file(profile.storage_dir_path, folder, local_path);
  if (!file) {
    profile.local_path.clear();
    profile.is_exist = false;
    tell(unapplied, refused(kind, id, local_path, profile.storage_dir_path, folder, file.error()));
    return;
  }
  profile.local_path = file->local_path;
  profile.is_exist = true;
}

}  // namespace

std::string resolution_warning(ProfileKind kind, const states::CLutFile& profile, const Error& error,
                               const std::string& unapplied) {
  if (error.value() == error_codes::not_found) return not_installed(kind, profile.id);
  if (error.is_error()) return error.message();
  return unapplied;
}

// What a reference keeps of an earlier resolution until this one finds its file.
void forget_profile_file(states::CLutFile& profile) {
  profile.local_path.clear();
  profile.id_hash = states::CLutFile{}.id_hash;
  profile.is_exist = false;
}

Error resolve_camera_profile(State& state, const std::string& id, const User& user, std::string* unapplied) {
  states::CLutFile& profile = state.input.camera.profile;
  profile.id = id;
  if (state.input.space.type != VLMR_Camera) return {};

  forget_profile_file(profile);
  profile.cache_dir_path = user.get_camera_cache_dir();
  profile.storage_dir_path = user.get_container_dir();
  const Expected<CameraProfileRecord> record = user.get_camera_storage()->get_profile(id, -1);
  if (!record) return record.error();

  assign_file(ProfileKind::camera, profile, record->id, record->local_path, user.get_camera_lut_dir(true), unapplied);
  state.input.camera.enabled = true;
  state.film.compression_enabled = false;
  return {};
}

Error resolve_film_profile(State& state, const std::string& id, const User& user, std::string* unapplied) {
  states::CLutFile& profile = state.film.profile;
  profile.id = id;
  forget_profile_file(profile);
  profile.cache_dir_path = user.get_film_cache_dir();
  profile.storage_dir_path = user.get_container_dir();
  const Expected<FilmProfileRecord> record = user.get_film_storage()->get_profile(id, -1);
  if (!record) return record.error();
  assign_file(ProfileKind::film, profile, record->id, record->local_path, user.get_film_lut_dir(true), unapplied);
  return {};
}

Error resolve_print_profile(State& state, const std::string& id, const User& user, std::string* unapplied) {
  states::CLutFile& profile = state.print_options.print_media.profile;
  profile.id = id;
  const std::shared_ptr<const PrintProfileList> list = get_print_profile_list();
  const std::vector<PrintProfileItem>& items = list->items();
  const PrintProfileItem* entry = nullptr;
  for (const PrintProfileItem& item : items) {
    if (item.id == id) {
      entry = &item;
      break;
    }
  }
  const auto copy_flags = [&state](const PrintProfileItem& item) {
    state.film.profile.normalize = item.normalize;
    state.film.compensate_paper = item.compensate_paper;
    state.print_options.cineon_print_space = item.cineon_print_space;
  };

  if (!state.print_options.enabled) {
    if (!items.empty()) copy_flags(items.front());
    return {};
  }
  if (entry == nullptr) {
    // No file of an earlier choice stays behind an id the list lacks. An
    // empty id chooses nothing, which is nothing to tell; a listed one whose
    // entry could not be read is there, but damaged.
    forget_profile_file(profile);
    if (const std::string* reason = list->unreadable_reason(id)) {
      tell(unapplied, *reason);
    } else if (!id.empty()) {
      tell(unapplied, not_installed(ProfileKind::print, id));
    }
    return {};
  }
  if (entry->is_builtin || entry->path.empty()) {
    profile = states::CLutFile{};
    profile.id = entry->id;
    profile.is_exist = false;
    // A stored print profile without a path is no built-in: its LUT is lost.
    if (!entry->is_builtin) {
      tell(unapplied, refused(ProfileKind::print, entry->id, entry->path, "", "", {PathRefusal::empty, {}}));
    }
  } else {
    profile.cache_dir_path = user.get_print_cache_dir();
    profile.storage_dir_path = entry->in_user_container ? user.get_container_dir() : std::string();
    // The file is tested like any other: a deleted print profile is not there.
    assign_file(ProfileKind::print, profile, entry->id, entry->path, user.get_print_lut_dir(true), unapplied);
  }
  copy_flags(*entry);
  return {};
}

Error resolve_profiles(State& state, const User& user) {
  try {
    // All three run, so the camera is resolved even when no film profile is
    // chosen; the first error is the one returned.
    const Error errors[] = {resolve_film_profile(state, state.film.profile.id, user),
                            resolve_print_profile(state, state.print_options.print_media.profile.id, user),
                            resolve_camera_profile(state, state.input.camera.profile.id, user)};
    for (const Error& error : errors) {
      if (error.is_error()) return error;
    }
    return {};
  } catch (const std::exception& e) {
    return Error(error_codes::exception, e.what());
  }
}

namespace {

PrintProfileItem builtin(const char* id, const char* caption, bool compensate_paper, bool normalize,
                         bool cineon_print_space) {
  PrintProfileItem item;
  item.id = id;
  item.caption = caption;
  item.id_hash = string_hash(item.id);
  item.is_builtin = true;
  item.compensate_paper = compensate_paper;
  item.normalize = normalize;
  item.cineon_print_space = cineon_print_space;
  return item;
}

struct SharedList {
  std::mutex mutex;  // guards list
  std::shared_ptr<const PrintProfileList> list = std::make_shared<const PrintProfileList>();
};

SharedList& shared_list() {
  static SharedList shared;
  return shared;
}

}  // namespace

PrintProfileList::PrintProfileList() { add_builtins(); }

void PrintProfileList::add_builtins() {
  items_.clear();
  unreadable_.clear();
  items_.push_back(builtin("linear", "Linear", false, true, false));
  items_.push_back(builtin("cineon:film-log", "Cineon Film Log", true, false, true));
  items_.push_back(builtin("kodak:endura-glossy:paper", "Kodak Endura Glossy Paper", false, false, false));
}

void PrintProfileList::add_profile(const FilmProfileRecord& record) {
  PrintProfileItem item;
  item.id = record.id;
  item.caption = record.caption;
  item.path = record.local_path;
  item.id_hash = string_hash(record.id);
  item.compensate_paper = true;
  item.iso_index_enabled = true;
  if (items_.empty()) {
    items_.push_back(std::move(item));
  } else {
    items_.insert(items_.end() - 1, std::move(item));
  }
}

void PrintProfileList::add_unreadable(const std::string& id, std::string reason) {
  unreadable_.emplace_back(id, std::move(reason));
}

const std::string* PrintProfileList::unreadable_reason(const std::string& id) const {
  for (const auto& [unread, reason] : unreadable_) {
    if (unread == id) return &reason;
  }
  return nullptr;
}

std::shared_ptr<const PrintProfileList> get_print_profile_list() {
  SharedList& shared = shared_list();
  std::lock_guard lock(shared.mutex);
  return shared.list;
}

void set_print_profile_list(PrintProfileList list) {
  auto replacement = std::make_shared<const PrintProfileList>(std::move(list));
  SharedList& shared = shared_list();
  std::lock_guard lock(shared.mutex);
  shared.list = std::move(replacement);
}

Expected<std::shared_ptr<const PrintProfileList>> rebuild_print_profile_list(const film::ProfileStorage& storage) {
  const Expected<std::vector<std::string>> ids = storage.list_profiles();
  if (!ids) return std::unexpected(ids.error());
  PrintProfileList list;
  for (const std::string& id : *ids) {
    const Expected<FilmProfileRecord> record = storage.get_profile(id, -1);
    if (record) {
      list.add_profile(*record);
    } else if (record.error().value() != error_codes::not_found) {
      // Not offered, but remembered: choosing it says why it is not applied.
      list.add_unreadable(id, record.error().message());
    }
  }
  auto built = std::make_shared<const PrintProfileList>(std::move(list));
  SharedList& shared = shared_list();
  std::lock_guard lock(shared.mutex);
  shared.list = built;
  return built;
}

std::size_t stored_profile_count(const PrintProfileList& list) {
  std::size_t count = 0;
  for (const PrintProfileItem& item : list.items()) count += item.is_builtin ? 0 : 1;
  return count;
}

}  // namespace velmarin::platform
