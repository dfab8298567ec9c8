#include "velmarin/ofx/film_damage_context.h"

#include <array>
#include <cmath>
#include <deque>
#include <span>
#include <utility>
#include <vector>

#include "velmarin/assets/damage_catalogue.h"
#include "velmarin/assets/patch_cache.h"
#include "velmarin/ofx/feature_bits.h"
#include "velmarin/ofx/param_helpers.h"
#include "velmarin/states/damage.h"

namespace velmarin::ofx {

namespace {

constexpr const char* kGroup = "filmDamageGroup";
constexpr const char* kSelector = "filmDamageGlobalPresetSelector";
constexpr const char* kEnabled = "filmDamageEnabled";
constexpr const char* kBase = "filmDamagePresetBase";

// Damage types that get controls. The catalogue holds three; a longer one
// would leave the types past this without controls (their preset or
// catalogue values are drawn as they are).
constexpr std::size_t kMaxDamageTypes = 8;

using states::PatchState;

// The catalogue's damage types, in catalogue order.
const std::vector<PatchState>& catalogue_types() {
  static const std::vector<PatchState> types = states::in_catalogue_order({});
  return types;
}

// The entry of the catalogue type at `slot` in a State's list; a list
// without the type (a preset that leaves it out) reads as the catalogue's.
template <std::size_t slot>
const PatchState& type_in(const State& s) {
  const PatchState& catalogue = catalogue_types()[slot];
  for (const PatchState& type : s.film_damage.damage_types) {
    if (type.id == catalogue.id) return type;
  }
  return catalogue;
}

// Null when the list lacks the type: the value has nowhere to go.
template <std::size_t slot>
PatchState* type_in(State& s) {
  const std::string& id = catalogue_types()[slot].id;
  for (PatchState& type : s.film_damage.damage_types) {
    if (type.id == id) return &type;
  }
  return nullptr;
}

// The count of sprites, shown as a whole number: value and range truncated.
template <std::size_t slot>
constexpr IntBinding amount_of() {
  return {[](const State& s) {
            const ScaledParam& p = type_in<slot>(s).amount;
            return IntRange{truncated(p.value), truncated(p.min), truncated(p.max)};
          },
          [](State& s, int v) {
            if (PatchState* type = type_in<slot>(s)) type->amount.value = static_cast<float>(v);
          }};
}

template <std::size_t slot, ScaledParam PatchState::*field>
constexpr NumberBinding setting_of() {
  return {[](const State& s) {
            const ScaledParam& p = type_in<slot>(s).*field;
            return NumberRange{p.value, p.min, p.max, 0.1};
          },
          [](State& s, double v) {
            if (PatchState* type = type_in<slot>(s)) (type->*field).value = static_cast<float>(v);
          }};
}

template <std::size_t slot>
constexpr FlagBinding enabled_of() {
  return {[](const State& s) { return type_in<slot>(s).enabled; },
          [](State& s, bool v) {
            if (PatchState* type = type_in<slot>(s)) type->enabled = v;
          }};
}

struct TypeBindings {
  IntBinding amount;
  NumberBinding scale;
  NumberBinding size_balance;
  NumberBinding negative_balance;
  FlagBinding enabled;
};

template <std::size_t... slots>
constexpr std::array<TypeBindings, sizeof...(slots)> make_type_bindings(std::index_sequence<slots...>) {
  return {TypeBindings{amount_of<slots>(), setting_of<slots, &PatchState::scale>(),
                       setting_of<slots, &PatchState::size_balance>(),
                       setting_of<slots, &PatchState::negative_balance>(), enabled_of<slots>()}...};
}

constexpr auto kTypeBindings = make_type_bindings(std::make_index_sequence<kMaxDamageTypes>{});

// The total amount steps by 0.1 in single precision.
constexpr double kTotalAmountIncrement = static_cast<double>(0.1f);

// The globals that a preset sets and that are written on top of it, hidden
// with the per-type controls.
ParamRow hidden_global(ParamRow row) {
  row.preset_fed = true;
  row.preset_hidden = true;
  row.default_from_preset = false;
  return row;
}

// The rows, built once from the catalogue. Rows point at their texts, which
// live as long as the table: the whole process.
struct DamageTable {
  std::deque<std::string> texts;
  std::vector<ParamRow> rows;

  const char* text(std::string value) { return texts.emplace_back(std::move(value)).c_str(); }
};

DamageTable build_table() {
  DamageTable table;
  std::vector<ParamRow>& rows = table.rows;
  rows.push_back({.name = kGroup, .kind = ParamKind::group, .labels = "Film Damage", .hint = "Film Damage",
                  .page_child = false});
  rows.push_back({.name = kSelector, .kind = ParamKind::string_choice, .labels = "Profile",
                  .hint = "Choose Film Damage Profile", .parent = kGroup, .animates = Animation::not_animated});

  // Under "custom" a type whose param the instance lacks gets 0 (false) in
  // that field, not the value it came with.
  const std::size_t count = std::min(catalogue_types().size(), kMaxDamageTypes);
  for (std::size_t slot = 0; slot < count; ++slot) {
    const std::string& n = catalogue_types()[slot].name;
    const std::string prefix = kGroup + n;
    const TypeBindings& bind = kTypeBindings[slot];
    rows.push_back({.name = table.text(prefix + "_amount"), .kind = ParamKind::integer,
                    .labels = table.text(n + " Amount"), .hint = table.text(n + " Amount"), .parent = kGroup,
                    .integer = bind.amount, .when_absent = 0.0, .preset_controlled = true});
    rows.push_back({.name = table.text(prefix + "_scale"), .kind = ParamKind::number, .labels = "Scale",
                    .hint = table.text(n + " Scale"), .parent = kGroup, .number = bind.scale,
                    .when_absent = 0.0, .preset_controlled = true});
    rows.push_back({.name = table.text(prefix + "_size_balance"), .kind = ParamKind::number,
                    .labels = "Size Balance", .hint = table.text(n + " Size Balance"), .parent = kGroup,
                    .number = bind.size_balance, .when_absent = 0.0, .preset_controlled = true});
    rows.push_back({.name = table.text(prefix + "_negative_balance"), .kind = ParamKind::number,
                    .labels = "White-Black", .hint = table.text(n + " White-Black"), .parent = kGroup,
                    .number = bind.negative_balance, .when_absent = 0.0, .preset_controlled = true});
    // Set by value from a preset, so the user can always switch it.
    rows.push_back({.name = table.text(prefix + "_enabled"), .kind = ParamKind::boolean,
                    .labels = table.text(n + " Enabled"), .parent = kGroup, .flag = bind.enabled,
                    .when_absent = 0.0, .preset_controlled = true});
  }

  rows.push_back({.name = "amountImpactDamageGroup", .kind = ParamKind::number, .labels = "Total Amount",
                  .hint = "Total Amount", .parent = kGroup,
                  .number = value_of<[](auto& s) -> auto& { return s.film_damage.total_amount; },
                                     kTotalAmountIncrement>(),
                  .preset_fed = true, .default_from_preset = false});
  // Frames between the knots of the damage curves, which need 1..120.
  rows.push_back(hidden_global({.name = "filmDamageGlobalPeriod", .kind = ParamKind::integer,
                                .labels = "Global Period", .hint = "The Frequency of Amount Changing in Frames",
                                .parent = kGroup,
                                .integer = int_of<[](auto& s) -> auto& { return s.film_damage.period; }, 1, 120>()}));
  rows.push_back(hidden_global({.name = "filmDamageGlobalOpacity", .kind = ParamKind::number,
                                .labels = "Global Opacity", .hint = "Global Opacity", .parent = kGroup,
                                .number = value_of<[](auto& s) -> auto& { return s.film_damage.opacity; }, 0.1>()}));
  rows.push_back(hidden_global(
      {.name = "filmDamageGlobalChromaticity", .kind = ParamKind::number, .labels = "Global Chromaticity",
       .hint = "Global Chromaticity", .parent = kGroup,
       .number = value_of<[](auto& s) -> auto& { return s.film_damage.chromaticity; }, 0.1>()}));
  rows.push_back({.name = "filmDamageAmountJitter", .kind = ParamKind::boolean,
                  .labels = {"Amount Jitter", "Amount Jitter", "Amount Jitter Enabled"}, .parent = kGroup,
                  .read = ReadAt::current, .page_child = false,
                  .flag = flag_of<[](auto& s) -> auto& { return s.film_damage.amount_jitter; }>(),
                  .default_on_bits = feature::kFilmDamage, .off_on_disable = true});
  rows.push_back({.name = kEnabled, .kind = ParamKind::boolean,
                  .labels = {"Enabled", "All Damage Enabled", "All Damage Enabled"}, .parent = kGroup,
                  .read = ReadAt::current, .flag = flag_of<[](auto& s) -> auto& { return s.film_damage.enabled; }>(),
                  .default_on_bits = feature::kFilmDamage, .when_absent = 0.0, .off_on_disable = true});
  // The id of the preset whose values the controls last received.
  rows.push_back({.name = kBase, .kind = ParamKind::hidden_string, .parent = kGroup});
  return table;
}

std::span<const ParamRow> film_damage_rows() {
  static const DamageTable table = build_table();
  return table.rows;
}

constexpr PresetNames kNames{kSelector, kBase};

}  // namespace

std::shared_ptr<const PresetList> FilmDamageContext::process_presets() {
  static const std::shared_ptr<const PresetList> presets =
      std::make_shared<RepositoryPresetList<FilmDamagePresetTool, &State::film_damage>>(
          FilmDamagePresets::process_wide());
  return presets;
}

FilmDamageContext::FilmDamageContext(const GroupArgs& args) : FilmDamageContext(args, process_presets()) {}

FilmDamageContext::FilmDamageContext(const GroupArgs& args, std::shared_ptr<const PresetList> presets)
    : PresetGroupContext(args, film_damage_rows(), kNames, std::move(presets)) {
  // An instance that can draw damage decodes the sprites now, on the host's
  // thread, once per process, so that its renders never do; describing does
  // not, and neither does a plug-in without film damage.
  if (args.effect != nullptr) decode_damage_sprites();
}

State FilmDamageContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  if (args.reason == OFX::eChangeUserEdit && name == kEnabled) {
    if (auto* enabled = param<OFX::BooleanParam>(kEnabled)) {
      const bool on = get_bool_value(*enabled);
      state.film_damage.enabled = on;
      // The sprites' textures are large; switched off by hand, they go. A
      // texture already handed to a render stays valid until it lets go.
      if (!on) get_patch_cache().clear();
    }
  }
  return PresetGroupContext::changed_param(std::move(state), args, name);
}

void FilmDamageContext::prepare_custom(State& state) const {
  // The State is this call's own copy: no other thread sees its list.
  state.film_damage.damage_types = states::in_catalogue_order(state.film_damage.damage_types);
}

}  // namespace velmarin::ofx
