#pragma once
// The project's own tool presets: the table the generator writes into every
// bundle's resources, shared with the tests that read the files back.

#include "velmarin/states/tool_profiles.h"

namespace velmarin::tool_presets {

states::ProfileList<states::Bloom> bloom_presets();
states::ProfileList<states::Grain> grain_presets();
states::ProfileList<states::Halation> halation_presets();
states::ProfileList<states::FilmBreath> film_breath_presets();
states::ProfileList<states::GateWeave> gate_weave_presets();
states::ProfileList<states::FilmDamage> film_damage_presets();

}  // namespace velmarin::tool_presets
