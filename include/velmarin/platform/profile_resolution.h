#pragma once
// Resolution of the State's three profile references (camera, film, print)
// against the user's catalogues, and the process-wide print profile list.
// A resolved reference names its LUT file inside the user container (folder,
// local path, cache folder, id hash) and whether the file is readable: a
// regular file in its kind's folder (LUTs/camera, LUTs/film, LUTs/print),
// reached without a link at the file (contain_profile_file).
//
//   const Error found = platform::resolve_camera_profile(state, format_id, *user);
//   report(platform::resolution_warning(ProfileKind::camera, state.input.camera.profile, found));
//   const auto prints = platform::get_print_profile_list();  // a snapshot
//
// Each resolution first clears the reference's file (local path, hash,
// existence), so an id the catalogue does not know never keeps the file of
// the id before it: a reopened project would not have it either. A reference
// without a file makes its stage pass the picture through; the warning says
// why, naming the profile.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "velmarin/common/error.h"
#include "velmarin/platform/profile_storage.h"
#include "velmarin/states/state.h"

namespace velmarin::platform {

class User;
struct FilmProfileRecord;

// Sets input.camera.profile.id to `id`. When the input stream is the camera
// stream: clears the file reference, sets the folders and looks the id up in
// the camera catalogue; when found, fills the reference (is_exist: the file
// is readable), sets input.camera.enabled and clears film.compression_enabled.
// Returns the catalogue's Error when the profile is not there (602) or the
// catalogue cannot be had, else success. A found entry whose path names no
// readable profile file (refused, missing, a link, a special file) leaves the
// reference without a file (no local path, is_exist false); then
// `unapplied`, when given, receives why, in one sentence naming the profile.
Error resolve_camera_profile(State& state, const std::string& id, const User& user,
                             std::string* unapplied = nullptr);

// The same for film.profile against the film catalogue, whatever the stream.
Error resolve_film_profile(State& state, const std::string& id, const User& user, std::string* unapplied = nullptr);

// print_options.print_media.profile from the print profile list; see the
// list's flags below. Never an error: with the print on, an id the list lacks
// (but the empty one, which chooses nothing) and a stored profile whose entry
// names no readable profile file leave no file, and `unapplied` says why (for
// a listed entry that could not be read, the catalogue's sentence).
Error resolve_print_profile(State& state, const std::string& id, const User& user, std::string* unapplied = nullptr);

// What the user is told of a reference that a resolution returned `error`
// and `unapplied` for, in one sentence; empty when it names a readable file
// or no profile:
//   602: The film profile "x" is not applied: it is not among the installed
//        film profiles.
//   another error: its message (the catalogue's failure);
//   success: `unapplied` (a refused file, a print id the list lacks):
//        The film profile "x" is not applied: its file \LUTs\film\x.mlut
//        is a named pipe (FIFO), not a profile file.
// The reference then has no file, so no stage says anything more of it.
std::string resolution_warning(ProfileKind kind, const states::CLutFile& profile, const Error& error,
                               const std::string& unapplied = {});

// Drops the file of a reference and keeps its id: no LUT is opened for it and
// its stage passes the picture through.
void forget_profile_file(states::CLutFile& profile);

// Film, print and camera under their current ids; all three always run, and
// the first error is returned (exceptions as 400).
Error resolve_profiles(State& state, const User& user);

struct PrintProfileItem {
  std::string id;
  std::string caption;
  // Relative to the user container for stored profiles; empty for built-ins.
  std::string path;
  std::uint64_t id_hash = 0;
  bool is_builtin = false;
  bool compensate_paper = false;
  bool normalize = false;
  bool iso_index_enabled = false;
  bool cineon_print_space = false;
  bool in_user_container = true;
};

// "linear", "cineon:film-log", the stored print profiles in the order they
// were added, "kodak:endura-glossy:paper". Beside the items, the ids the
// catalogue listed but whose entries could not be read, each with why, so
// that choosing one says so rather than that it is not installed. A plain
// value: build one, then publish it whole with set_print_profile_list.
class PrintProfileList {
 public:
  PrintProfileList();  // the three built-ins

  // Removes every entry, then appends the three built-ins.
  void add_builtins();
  // A stored print profile, before the last entry (at the end when empty).
  void add_profile(const FilmProfileRecord& record);
  // A listed print profile whose entry could not be read, and the sentence
  // saying why.
  void add_unreadable(const std::string& id, std::string reason);

  const std::vector<PrintProfileItem>& items() const { return items_; }
  // Why the entry of `id` could not be read; null when it is not one of those.
  const std::string* unreadable_reason(const std::string& id) const;

 private:
  std::vector<PrintProfileItem> items_;
  std::vector<std::pair<std::string, std::string>> unreadable_;  // id, reason
};

// The process-wide list: an immutable snapshot, replaced whole, so a rebuild
// never races a reader's copy.
std::shared_ptr<const PrintProfileList> get_print_profile_list();
void set_print_profile_list(PrintProfileList list);

// Builds the list anew from the print catalogue (the built-ins, then every
// stored profile that can be read, in listing order, and the reason of each
// listed one that cannot), publishes it and returns it. Always a full
// rebuild: an emptied catalogue leaves the built-ins only.
// A catalogue that cannot be listed (locked, damaged) changes nothing: the
// published list stays, so no instance loses its stored print profiles, and
// the catalogue's reason is returned.
Expected<std::shared_ptr<const PrintProfileList>> rebuild_print_profile_list(const film::ProfileStorage& storage);
// How many entries of the list are stored print profiles.
std::size_t stored_profile_count(const PrintProfileList& list);

}  // namespace velmarin::platform
