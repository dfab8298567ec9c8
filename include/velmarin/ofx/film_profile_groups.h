#pragma once
// The two groups that choose profiles from the user's catalogues and resolve
// them into the State every frame:
//
//   FilmProfileContext  the film (negative) profile, push/pull and, with
//                       feature::kDeveloper, the developer controls
//   FilmPrintContext    the print profile, the print correction and the YMC
//                       colour head with its split toning
//
// Both lists are string choices saved by option id. The film list is filled
// per instance from the film catalogue; the print list offers the process-wide
// print profile list (built-ins and stored print profiles). An id the list no
// longer has is kept as saved: it resolves to no file, its stage passes the
// picture through, and the group's update warning names it while its tool is
// on. "update_profiles" (the placeholder of an empty catalogue) and an empty
// id name no profile at all.
//
//   auto print = std::make_shared<FilmPrintContext>(args);
//   State s = print->update_state(state, render_args);

#include <memory>
#include <string>

#include "velmarin/ofx/tool_group.h"

namespace velmarin::platform {
class PrintProfileList;
}

namespace velmarin::ofx {

// The option an empty film catalogue shows in place of profiles.
inline constexpr const char* kUpdateProfilesOption = "update_profiles";

class FilmProfileContext : public ToolGroupContext {
 public:
  // On an instance, fills the profile list for time 0.
  explicit FilmProfileContext(const GroupArgs& args);

  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State refresh_profiles(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

  // Rebuilds the list's options from the film catalogue. With no readable
  // profile: one disabled "Update Profiles" option and the download button
  // shown. Otherwise the profiles, the button hidden, and an empty value set
  // to the catalogue's default film profile when it has one.
  void update_profiles(double time);

 private:
  // The default film profile's id once the catalogue has held it; empty before.
  std::string default_profile_id_;
};

class FilmPrintContext : public ToolGroupContext {
 public:
  // On an instance, rebuilds the print profile list and fills the selector.
  explicit FilmPrintContext(const GroupArgs& args);
  ~FilmPrintContext() override;

  // With the gang on, a user edit of one filter slide moves the other two;
  // choosing a print profile enables the target white for stored profiles.
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State refresh_profiles(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

  // Rebuilds the process-wide print list from the print catalogue and the
  // selector's options from it. The download button shows when no stored
  // print profile was found; a saved id the list lacks stays selected, and
  // while print is on it is reported, with the catalogue's reason when the
  // catalogue could not be had.
  void update_profiles();

 protected:
  // At describe time: the process-wide list as it stands, the first entry the default.
  void describe_options(const ParamRow& row, OFX::StrChoiceParamDescriptor& param) override;

 private:
  // The list the selector's options were made from.
  std::shared_ptr<const platform::PrintProfileList> print_profiles_;
  // Why the print catalogue could not be listed at the last rebuild; empty
  // when it was.
  std::string catalogue_warning_;
};

}  // namespace velmarin::ofx
