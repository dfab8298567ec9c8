#pragma once
// The index files of the tool presets: one list of named sub-states per file.
//
//   ProfileList<Bloom> list;
//   list.group_name = "film";            // names the document's root member
//   if (read_profile_list(in, list).is_error()) ... discard `list` whole
//
// A document is one object whose only key is the group name; its value holds
// "name", "group_name", "revision", "default_id" and "profiles" (each preset:
// "name", "id", "profile"). The list, preset and sub-state record their class
// version once, in the first object of their type. A profile carries its
// sub-state in the State's JSON form (velmarin/states/state_json.h).

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "velmarin/common/error.h"
#include "velmarin/states/damage.h"
#include "velmarin/states/optics.h"

namespace velmarin::states {

template <class T>
struct ProfileItem {
  std::string name;
  std::string id;
  T profile;
};

template <class T>
struct ProfileList {
  std::int32_t revision = 1;
  std::string name;
  std::string group_name;
  std::string default_id;
  std::vector<ProfileItem<T>> profiles;
};

// Reads the whole document. Any failure gives Error 400 and `list` holds a
// partial read the caller must discard. The message is a reason in plain
// words that a user can act on: "it is empty", "it is not valid JSON at
// byte 12" (counted from 1), "its JSON ends before it is complete", "it is
// not a JSON object", or a member named by its keys from the root
// ("film.profiles.profile.amount") that "is missing", "holds a value of the
// wrong type", "holds a number that is not finite as a float" or "holds text
// that is not UTF-8". A document nesting deeper than kMaxJsonDepth
// (velmarin/common/text.h) is refused before it is parsed, with
// json_too_deep_message().
Error read_profile_list(std::istream& in, ProfileList<Bloom>& list);
Error read_profile_list(std::istream& in, ProfileList<Grain>& list);
Error read_profile_list(std::istream& in, ProfileList<Halation>& list);
Error read_profile_list(std::istream& in, ProfileList<FilmBreath>& list);
Error read_profile_list(std::istream& in, ProfileList<GateWeave>& list);
Error read_profile_list(std::istream& in, ProfileList<FilmDamage>& list);

// Writes the document; `out` receives nothing unless the whole document is
// valid (Error 400 otherwise, as for the State's form).
Error write_profile_list(const ProfileList<Bloom>& list, std::ostream& out);
Error write_profile_list(const ProfileList<Grain>& list, std::ostream& out);
Error write_profile_list(const ProfileList<Halation>& list, std::ostream& out);
Error write_profile_list(const ProfileList<FilmBreath>& list, std::ostream& out);
Error write_profile_list(const ProfileList<GateWeave>& list, std::ostream& out);
Error write_profile_list(const ProfileList<FilmDamage>& list, std::ostream& out);

}  // namespace velmarin::states
