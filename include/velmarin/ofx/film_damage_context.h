#pragma once
// The Film Damage group: dust, hairs and scratches drawn over the picture.
// One block of five controls per damage type of the damage catalogue, named
// after the type's display name ("filmDamageGroupDust_amount"), then six
// global controls, with a preset selector over the bundle's damage presets.
//
// Where it departs from the other preset groups (velmarin/ofx/preset_group.h):
//   - the default preset gives defaults to the per-type controls only;
//   - choosing a preset sets the global controls without deleting their keys,
//     and each type's switch by value (it stays editable);
//   - period, opacity and chromaticity are hidden while a preset is chosen,
//     yet written on top of it, like the total amount and the two switches;
//   - under "custom" the damage types are the catalogue's, in its order, each
//     from the base preset when it has the type and from the catalogue's
//     defaults when not, with the controls on top;
//   - switching the damage off by hand drops every cached damage texture, of
//     every instance; the disable-all action does not.
//
//   FilmDamageContext damage(args);                   // over the bundle's presets
//   State next = damage.update_state(state, render);   // film_damage written

#include <memory>
#include <string>

#include "velmarin/ofx/preset_group.h"

namespace velmarin::ofx {

class FilmDamageContext : public PresetGroupContext {
 public:
  // The process-wide damage presets.
  explicit FilmDamageContext(const GroupArgs& args);
  FilmDamageContext(const GroupArgs& args, std::shared_ptr<const PresetList> presets);

  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;

  static std::shared_ptr<const PresetList> process_presets();

 protected:
  void prepare_custom(State& state) const override;
  // The globals are written over whatever the selector holds.
  bool feeds_without_preset() const override { return true; }
};

}  // namespace velmarin::ofx
