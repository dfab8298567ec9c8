/*
 * Declares the Film, Film Developer, Print and Color Head params as ParamRow tables, and runs the
 * two contexts that fill and read their profile selectors. FilmProfileContext fills its list from
 * the user's film storage, FilmPrintContext from a print profile list rebuilt from the user's
 * print storage; each does so when built with an effect and again on refresh_profiles. On each
 * render update_state lets the base read the rows into the State, then resolves the chosen id into
 * the profile reference and keeps the resulting warning only while that tool is enabled.
 * changed_param handles selector edits and the ganged colour-head slides.
 */
#include "velmarin/ofx/film_profile_groups.h"

#include <algorithm>
#include <climits>

#include "velmarin/ofx/feature_bits.h"
#include "velmarin/ofx/param_helpers.h"
#include "velmarin/platform/profile_resolution.h"
#include "velmarin/platform/user.h"
#include "velmarin/states/constants.h"

namespace velmarin::ofx {

namespace {

// Ids that name no profile: nothing is looked up and no file is kept.
bool names_no_profile(const std::string& id) { return id.empty() || id == kUpdateProfilesOption; }

// Resolves the chosen id into `profile` and returns the resolution's
// warning (platform::resolution_warning).
std::string resolve_or_forget(State& state, states::CLutFile& profile, const std::string& id,
                              const platform::User& user, platform::ProfileKind kind,
                              Error (*resolve)(State&, const std::string&, const platform::User&, std::string*)) {
  // The empty id and the update placeholder keep their id, lose any file, and give no warning.
  if (names_no_profile(id)) {
    profile.id = id;
    platform::forget_profile_file(profile);
    return {};
  }
  // A profile that cannot be had leaves the reference without a file (the
  // resolution drops it first), so the stage passes the picture through.
  std::string unapplied;
  // The resolver writes into the State and leaves in `unapplied` what it could not apply.
  const Error found = resolve(state, id, user, &unapplied);
  return platform::resolution_warning(kind, profile, found, unapplied);
}

// ----------------------------------------------------------------- film profile

constexpr const char* kProfilesGroup = "profilesGroup";
constexpr const char* kProfileList = "profileList";
constexpr const char* kFilmDownloadButton = "filmDownloadButton";
constexpr const char* kProfileListHint = "Choose Film Profile";
constexpr const char* kDeveloperGroup = "developerGroup";

// The reader ignores the State: the control always offers 0 within -2..2 in steps of 0.01, while
// the writer stores into film.iso_index.
constexpr NumberBinding kPushPull{[](const State&) { return NumberRange{0.0, -2.0, 2.0, 0.01}; },
                                  [](State& s, double v) { s.film.iso_index = static_cast<float>(v); }};

// The film rows carry no feature bits; each developer row carries feature::kDeveloper. The
// download button starts secret and is shown by update_profiles only when no profile can be read.
constexpr ParamRow kFilmParams[] = {
    {.name = kProfilesGroup, .kind = ParamKind::group, .labels = "Film", .hint = "Velmarin Film Profiles",
     .open = GroupOpen::open},
    // Options per instance, from the film catalogue.
    {.name = kProfileList, .kind = ParamKind::string_choice, .labels = "Profile", .hint = kProfileListHint,
     .parent = kProfilesGroup, .animates = Animation::not_animated},
    {.name = kFilmDownloadButton, .kind = ParamKind::push_button, .labels = "Download Profiles",
     .parent = kProfilesGroup, .secret = true},
    {.name = "indexISO", .kind = ParamKind::number, .labels = "Push/Pull (Ev)",
     .hint = "Apply Film Pull/Push Correction", .parent = kProfilesGroup, .number = kPushPull},
    {.name = "profileEnabled", .kind = ParamKind::boolean, .labels = "Enabled", .parent = kProfilesGroup,
     .page_child = false, .flag = flag_of<[](auto& s) -> auto& { return s.film.enabled; }>(),
     .default_on_bits = feature::kFilmProfile, .off_on_disable = true},
    {.name = kDeveloperGroup, .kind = ParamKind::group,
     .labels = {"Film Developer", "Developer", "Film Developer Preparation"}, .hint = "Film Developer Preparation",
     .feature_bits = feature::kDeveloper, .open = GroupOpen::closed},
    {.name = "developerContrastGain", .kind = ParamKind::number, .labels = "Contrast Boost", .hint = "Contrast Boost",
     .parent = kDeveloperGroup, .feature_bits = feature::kDeveloper,
     .number = value_of<[](auto& s) -> auto& { return s.input.developer.contrast; }, 0.1>()},
    {.name = "developerContrastBase", .kind = ParamKind::number, .labels = "Gamma Correction",
     .hint = "Gamma Correction", .parent = kDeveloperGroup, .feature_bits = feature::kDeveloper,
     .number = value_of<[](auto& s) -> auto& { return s.input.developer.midtone_point; }, 0.1>()},
    {.name = "developerContrastColor", .kind = ParamKind::number, .labels = "Color Separation",
     .hint = "Color Separation", .parent = kDeveloperGroup, .feature_bits = feature::kDeveloper,
     .number = value_of<[](auto& s) -> auto& { return s.input.developer.color_contrast; }, 0.1>()},
    {.name = "developerColorBoost", .kind = ParamKind::number, .labels = "Color Boost", .hint = "Color Boost",
     .parent = kDeveloperGroup, .feature_bits = feature::kDeveloper,
     .number = value_of<[](auto& s) -> auto& { return s.input.developer.color_boost; }, 0.1>()},
    {.name = "developerEnabled", .kind = ParamKind::boolean, .labels = "Enabled", .parent = kDeveloperGroup,
     .feature_bits = feature::kDeveloper, .page_child = false,
     .flag = flag_of<[](auto& s) -> auto& { return s.input.developer.enabled; }>(),
     .default_on_bits = feature::kDeveloper, .off_on_disable = true},
};

// ------------------------------------------------------------------- film print

constexpr const char* kPrintGroup = "printCorrectionGroup";
constexpr const char* kPrintProfileList = "printProfileList";
constexpr const char* kPrintDownloadButton = "printDownloadButton";
constexpr const char* kPrintIndexIso = "printIndexISO";
constexpr const char* kColorHeadGroup = "colorHeadGroup";
constexpr const char* kYellow = "slideColorHeadYellow";
constexpr const char* kMagenta = "slideColorHeadMagenta";
constexpr const char* kCyan = "slideColorHeadCyan";
constexpr const char* kGang = "colorHeadGang";

// Film breath runs through the print, so it brings both groups, hidden unless
// their own bits show them.
constexpr std::uint32_t kPrintCorrectionBits = feature::kPrintOptions | feature::kFilmBreath;
constexpr std::uint32_t kColorHeadBits = feature::kColorHead | feature::kFilmBreath;

// The profile rows sit in the print correction group: they need it defined.
bool has_print_media(std::uint32_t mask) {
  // A mask with kPrintMedia and only kFilmBreath passes, since kFilmBreath is one of the print
  // correction bits; kPrintMedia alone does not.
  return (mask & feature::kPrintMedia) != 0 && (mask & kPrintCorrectionBits) != 0;
}

// Like push/pull, always offered at 0 within -2..2; the value goes to the print media's iso_index.
constexpr NumberBinding kTargetWhite{
    [](const State&) { return NumberRange{0.0, -2.0, 2.0, 0.01}; },
    [](State& s, double v) { s.print_options.print_media.iso_index = static_cast<float>(v); }};

// Unlike target white, the control starts from the State's current exposure, within -3..3.
constexpr NumberBinding kPrintExposure{
    [](const State& s) { return NumberRange{s.print_options.exposure, -3.0, 3.0, 0.01}; },
    [](State& s, double v) { s.print_options.exposure = static_cast<float>(v); }};

// Only described: the host keeps it; nothing reads it back.
constexpr IntBinding kPrintHash{[](const State&) { return IntRange{0, INT_MIN, INT_MAX}; }, nullptr};

// One switch drives the colour head and its split toning together.
constexpr FlagBinding kColorHeadSwitch{
    [](const State& s) { return s.print_options.color_head.enabled; },
    [](State& s, bool v) {
      s.print_options.color_head.enabled = v;
      s.print_options.toning.enabled = v;
    }};

// The print and colour head groups are secret with shown_bits set; the profile rows exist only
// when has_print_media holds, and the hash row is not fetched.
constexpr ParamRow kPrintParams[] = {
    {.name = kPrintGroup, .kind = ParamKind::group, .labels = "Print", .hint = "Print Options",
     .feature_bits = kPrintCorrectionBits, .secret = true, .shown_bits = feature::kPrintOptions},
    {.name = kPrintProfileList, .kind = ParamKind::string_choice, .labels = "Profile", .hint = "Choose Print Profile",
     .parent = kPrintGroup, .present = has_print_media, .animates = Animation::not_animated},
    {.name = kPrintDownloadButton, .kind = ParamKind::push_button, .labels = "Download Profiles",
     .parent = kPrintGroup, .present = has_print_media, .secret = true},
    {.name = kPrintIndexIso, .kind = ParamKind::number, .labels = "Target White", .hint = "Target White",
     .parent = kPrintGroup, .present = has_print_media, .number = kTargetWhite},
    {.name = "printProfileHash", .kind = ParamKind::integer, .labels = "Current Print Hash", .parent = kPrintGroup,
     .present = has_print_media, .fetched = false, .secret = true, .page_child = false,
     .animates = Animation::not_animated, .integer = kPrintHash},
    {.name = "printCorrectionExposure", .kind = ParamKind::number, .labels = "Exposure (Ev)",
     .hint = "Apply film positive slide Exposure correction", .parent = kPrintGroup,
     .feature_bits = kPrintCorrectionBits, .number = kPrintExposure},
    {.name = "printCorrectionContrast", .kind = ParamKind::number, .labels = "Tonal Contrast",
     .hint = "Apply film positive slide Contrast correction", .parent = kPrintGroup,
     .feature_bits = kPrintCorrectionBits,
     .number = value_of<[](auto& s) -> auto& { return s.print_options.tonal_contrast; }>()},
    {.name = "printCorrectionColorDensity", .kind = ParamKind::number, .labels = "Color Density",
     .hint = "Apply film positive slide Color Density correction", .parent = kPrintGroup,
     .feature_bits = kPrintCorrectionBits,
     .number = value_of<[](auto& s) -> auto& { return s.print_options.color_density; }>()},
    {.name = "printCorrectionSaturation", .kind = ParamKind::number, .labels = "Saturation",
     .hint = "Apply film saturation correction", .parent = kPrintGroup, .feature_bits = kPrintCorrectionBits,
     .number = value_of<[](auto& s) -> auto& { return s.print_options.saturation; }>()},
    {.name = "printCorrectionFilmEmulation", .kind = ParamKind::boolean, .labels = "Analogue Range Limiter",
     .parent = kPrintGroup, .feature_bits = kPrintCorrectionBits, .read = ReadAt::current,
     .flag = flag_of<[](auto& s) -> auto& { return s.print_options.print_film_emulation; }>(), .when_absent = 0.0},
    {.name = "printCorrectionEnabled", .kind = ParamKind::boolean, .labels = "Enabled", .parent = kPrintGroup,
     .feature_bits = kPrintCorrectionBits, .read = ReadAt::current,
     .flag = flag_of<[](auto& s) -> auto& { return s.print_options.enabled; }>(), .when_absent = 0.0,
     .off_on_disable = true},

    {.name = kColorHeadGroup, .kind = ParamKind::group, .labels = {"Color Head", "YMC CH", "Color Head"},
     .hint = "YMC Color Head", .feature_bits = kColorHeadBits, .secret = true, .shown_bits = feature::kColorHead,
     .open = GroupOpen::closed},
    {.name = kYellow, .kind = ParamKind::number, .labels = "Yellow - Blue", .hint = "Apply Yellow Filter",
     .parent = kColorHeadGroup, .feature_bits = kColorHeadBits,
     .number = value_of<[](auto& s) -> auto& { return s.print_options.color_head.yellow; }>()},
    {.name = kMagenta, .kind = ParamKind::number, .labels = "Magenta - Green", .hint = "Apply Magenta Filter",
     .parent = kColorHeadGroup, .feature_bits = kColorHeadBits,
     .number = value_of<[](auto& s) -> auto& { return s.print_options.color_head.magenta; }>()},
    {.name = kCyan, .kind = ParamKind::number, .labels = "Cyan - Red", .hint = "Apply Cyan Filter",
     .parent = kColorHeadGroup, .feature_bits = kColorHeadBits,
     .number = value_of<[](auto& s) -> auto& { return s.print_options.color_head.cyan; }>()},
    {.name = kGang, .kind = ParamKind::boolean, .labels = {"Gang", "Gang", "Gang Filters"},
     .parent = kColorHeadGroup, .feature_bits = kColorHeadBits, .read = ReadAt::current,
     .flag = flag_of<[](auto& s) -> auto& { return s.print_options.color_head.colors_gang; }>()},
    {.name = "colorHeadShadowsHue", .kind = ParamKind::number, .labels = "Shadows Tone", .hint = "Shadow Tone",
     .parent = kColorHeadGroup, .feature_bits = kColorHeadBits,
     .number = value_of<[](auto& s) -> auto& { return s.print_options.toning.shadows; }>()},
    {.name = "colorHeadMidtonesHue", .kind = ParamKind::number, .labels = "Midtones Tone", .hint = "Midtones Tone",
     .parent = kColorHeadGroup, .feature_bits = kColorHeadBits,
     .number = value_of<[](auto& s) -> auto& { return s.print_options.toning.midtones; }>()},
    {.name = "colorHeadHighlightsHue", .kind = ParamKind::number, .labels = "Highlights Tone",
     .hint = "Highlight Tone", .parent = kColorHeadGroup, .feature_bits = kColorHeadBits,
     .number = value_of<[](auto& s) -> auto& { return s.print_options.toning.highlights; }>()},
    {.name = "colorHeadPreserveExposure", .kind = ParamKind::number, .labels = "Preserve Exposure",
     .hint = "Preserve Exposure", .parent = kColorHeadGroup, .feature_bits = kColorHeadBits,
     .number = value_of<[](auto& s) -> auto& { return s.print_options.color_head.preserve_exposure; }>()},
    {.name = "colorHeadImpact", .kind = ParamKind::number, .labels = "Impact", .hint = "CH Impact",
     .parent = kColorHeadGroup, .feature_bits = kColorHeadBits,
     .number = value_of<[](auto& s) -> auto& { return s.print_options.color_head.blending.opacity; }>()},
    {.name = "colorHeadEnabled", .kind = ParamKind::boolean, .labels = {"Enabled", "Enabled", "Enable Color Head"},
     .parent = kColorHeadGroup, .feature_bits = kColorHeadBits, .read = ReadAt::current,
     .animates = Animation::host_default, .flag = kColorHeadSwitch, .default_on_bits = feature::kColorHead,
     .when_absent = 0.0, .off_on_disable = true},
};

}  // namespace

// ----------------------------------------------------------------- film profile

FilmProfileContext::FilmProfileContext(const GroupArgs& args) : ToolGroupContext(args, kFilmParams) {
  // Only an instance fills the list, at time 0; describing contexts have no effect.
  if (effect_ != nullptr) update_profiles(0.0);
}

void FilmProfileContext::update_profiles(double time) {
  auto* list = param<OFX::StrChoiceParam>(kProfileList);
  // Without the list param or a user nothing changes, including the button.
  if (list == nullptr || !user_) return;
  const platform::film::ProfileStorage& storage = *user_->get_film_storage();
  auto* button = effect_->paramExists(kFilmDownloadButton) ? effect_->fetchPushButtonParam(kFilmDownloadButton)
                                                           : nullptr;

  // Only profiles that can be read become options: ids whose records all fail
  // are an empty catalogue, not an enabled list without options.
  std::vector<platform::FilmProfileRecord> records;
  // Ids whose record cannot be read are dropped silently.
  for (const std::string& id : storage.get_profiles()) {
    if (Expected<platform::FilmProfileRecord> record = storage.get_profile(id, -1)) records.push_back(*record);
  }
  // Options are rebuilt from scratch on every call.
  if (list->getNOptions() > 0) list->resetOptions();
  // Disabled list with one placeholder option as default, and the download button shown.
  if (records.empty()) {
    list->appendOption(kUpdateProfilesOption, "Update Profiles");
    list->setHint("Check updates to download profiles");
    list->setDefault(kUpdateProfilesOption);
    list->setEnabled(false);
    if (button != nullptr) button->setIsSecret(false);
    return;
  }

  // Looked up once; if the default film profile cannot be read the id stays empty and is tried
  // again on the next call.
  if (default_profile_id_.empty()) {
    if (const auto found = storage.get_profile(default_film_profile_id, -1)) default_profile_id_ = found->id;
  }
  list->setDefault(default_profile_id_);
  // Options follow the storage's order, each with the record's caption.
  for (const platform::FilmProfileRecord& record : records) list->appendOption(record.id, record.caption);
  list->setHint(kProfileListHint);
  list->setEnabled(true);

  // The value at the given time, before any change below.
  std::string chosen = list->getValueAtTime(time);
  // The placeholder of an empty catalogue is no choice either.
  if (names_no_profile(chosen)) chosen = default_profile_id_;
  // A saved id the catalogue no longer has stays as it is.
  if (const auto found = storage.get_profile(chosen, -1); found && storage.get_profile_index(found->id) >= 0) {
    // Keys are dropped first, so only the value set here at `time` remains.
    delete_all_keys(*list);
    list->setValueAtTime(time, found->id);
  }
  // Any readable profile hides the download button again.
  if (button != nullptr) button->setIsSecret(true);
}

State FilmProfileContext::changed_param(State state, const OFX::InstanceChangedArgs&, const std::string& name) {
  // Only the profile list matters here, whatever the reason of the change; the State always comes
  // back as given.
  if (name != kProfileList) return state;
  if (auto* list = param<OFX::StrChoiceParam>(kProfileList)) {
    // A profile choice is never keyed: every change removes all keys and puts the default back.
    delete_all_keys(*list);
    if (!default_profile_id_.empty()) list->setDefault(default_profile_id_);
  }
  return state;
}

State FilmProfileContext::refresh_profiles(State state, const OFX::InstanceChangedArgs& args, const std::string&) {
  // Rebuilds at the time the host passed with the change.
  update_profiles(args.time);
  return state;
}

State FilmProfileContext::update_state(State state, const OFX::RenderArguments& args) {
  State s = ToolGroupContext::update_state(std::move(state), args);
  // Cleared on every render, so a profile that resolves again stops the warning.
  update_warning_.clear();
  // Without the list or a user the profile reference is left as the base set it, and no warning is
  // kept.
  if (const auto* list = param<OFX::StrChoiceParam>(kProfileList); list != nullptr && user_) {
    std::string warning = resolve_or_forget(s, s.film.profile, list->getValueAtTime(args.time), *user_,
                                            platform::ProfileKind::film, &platform::resolve_film_profile);
    // A profile missing from a tool that is off is nothing to report.
    if (s.film.enabled) update_warning_ = std::move(warning);
  }
  return s;
}

// ------------------------------------------------------------------- film print

FilmPrintContext::FilmPrintContext(const GroupArgs& args)
    : ToolGroupContext(args, kPrintParams), print_profiles_(platform::get_print_profile_list()) {
  // print_profiles_ already holds the process-wide list; update_profiles replaces it for an
  // instance.
  if (effect_ != nullptr) update_profiles();
}

FilmPrintContext::~FilmPrintContext() = default;

// At describe time the options come from the process-wide list, the first item as default; an
// empty list gives no options and no default.
void FilmPrintContext::describe_options(const ParamRow&, OFX::StrChoiceParamDescriptor& param) {
  const std::shared_ptr<const platform::PrintProfileList> list = platform::get_print_profile_list();
  for (const platform::PrintProfileItem& item : list->items()) param.appendOption(item.id, item.caption);
  if (!list->items().empty()) param.setDefault(list->items().front().id);
}

void FilmPrintContext::update_profiles() {
  auto* selector = param<OFX::StrChoiceParam>(kPrintProfileList);
  if (selector == nullptr || !user_) return;
  // A list rebuilt from the user's print storage replaces the current one.
  Expected<std::shared_ptr<const platform::PrintProfileList>> rebuilt =
      platform::rebuild_print_profile_list(*user_->get_print_storage());
  // On failure the reason is kept for update_state and the process-wide list stands in; on success
  // the reason is cleared.
  catalogue_warning_ = rebuilt ? std::string() : rebuilt.error().message();
  print_profiles_ = rebuilt ? std::move(*rebuilt) : platform::get_print_profile_list();
  const auto& items = print_profiles_->items();

  if (effect_->paramExists(kPrintDownloadButton)) {
    const bool stored = platform::stored_profile_count(*print_profiles_) > 0;
    // The button is hidden as soon as one stored profile is counted.
    effect_->fetchPushButtonParam(kPrintDownloadButton)->setIsSecret(stored);
  }
  // Read before the options are reset, so the saved id can be matched and kept.
  std::string current = selector->getValue();
  if (selector->getNOptions() > 0) selector->resetOptions();
  const platform::PrintProfileItem* selected = nullptr;
  for (const platform::PrintProfileItem& item : items) {
    selector->appendOption(item.id, item.caption);
    // The first item with the saved id is the selected one.
    if (item.id == current && selected == nullptr) selected = &item;
  }
  auto* target_white = param<OFX::DoubleParam>(kPrintIndexIso);
  // Target white starts disabled and is enabled only for a selected item whose iso index applies.
  if (target_white != nullptr) target_white->setEnabled(false);
  // An empty list leaves the value as it was, sets no default, and keeps target white disabled.
  if (items.empty()) return;
  selector->setDefault(items.front().id);
  // Only an empty value takes the first entry; a saved id the list lacks is
  // kept, and renders without a print LUT until its profile comes back.
  if (current.empty()) {
    selector->setValue(items.front().id);
    selected = &items.front();
  }
  // With an unlisted saved id nothing is selected, so target white stays disabled.
  if (target_white != nullptr && selected != nullptr && selected->iso_index_enabled) target_white->setEnabled(true);
}

State FilmPrintContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  // The values set here come back as plug-in edits and are ignored, so edits do not cascade.
  if (args.reason != OFX::eChangeUserEdit) return state;
  auto* gang = param<OFX::BooleanParam>(kGang);
  // With gang off, slide edits change only their own slide.
  if (gang != nullptr && gang->getValue()) {
    OFX::DoubleParam* slides[] = {param<OFX::DoubleParam>(kYellow), param<OFX::DoubleParam>(kMagenta),
                                  param<OFX::DoubleParam>(kCyan)};
    // Switching gang on puts all three slides back to their defaults, whatever they held.
    if (name == kGang) {
      const states::ColorHead& defaults = default_state().print_options.color_head;
      const double values[] = {defaults.yellow.value, defaults.magenta.value, defaults.cyan.value};
      for (std::size_t i = 0; i < 3; ++i) {
        if (slides[i] != nullptr) slides[i]->setValue(values[i]);
      }
      return state;
    }
    const char* names[] = {kYellow, kMagenta, kCyan};
    // Editing one ganged slide copies its value at the edit time to the other two: magenta set to
    // 0.4 sets yellow and cyan to 0.4.
    for (std::size_t edited = 0; edited < 3; ++edited) {
      if (name != names[edited] || slides[edited] == nullptr) continue;
      const double value = slides[edited]->getValueAtTime(args.time);
      for (std::size_t other = 0; other < 3; ++other) {
        if (other != edited && slides[other] != nullptr) slides[other]->setValue(value);
      }
      return state;
    }
  }
  auto* selector = param<OFX::StrChoiceParam>(kPrintProfileList);
  // Past the gang handling only a profile choice changes anything.
  if (name != kPrintProfileList || selector == nullptr || !print_profiles_) return state;
  const std::string chosen = selector->getValue();
  // The first listed item with the chosen id decides; an unlisted id changes nothing.
  for (const platform::PrintProfileItem& item : print_profiles_->items()) {
    if (item.id != chosen) continue;
    if (auto* target_white = param<OFX::DoubleParam>(kPrintIndexIso)) {
      target_white->setEnabled(item.iso_index_enabled);
      // A profile that takes an iso index starts target white from its default.
      if (item.iso_index_enabled) target_white->setValue(default_state().print_options.print_media.iso_index);
    }
    break;
  }
  return state;
}

State FilmPrintContext::refresh_profiles(State state, const OFX::InstanceChangedArgs&, const std::string&) {
  // The rebuild also refreshes the catalogue warning.
  update_profiles();
  return state;
}

State FilmPrintContext::update_state(State state, const OFX::RenderArguments& args) {
  State s = ToolGroupContext::update_state(std::move(state), args);
  update_warning_.clear();
  if (const auto* selector = param<OFX::StrChoiceParam>(kPrintProfileList); selector != nullptr && user_) {
    // The current value, not the one at the render time.
    const std::string chosen = selector->getValue();
    std::string warning = resolve_or_forget(s, s.print_options.print_media.profile, chosen, *user_,
                                            platform::ProfileKind::print, &platform::resolve_print_profile);
    // A stored profile the list lacks because its catalogue could not be
    // had: the catalogue's reason is the one that helps.
    const bool listed = std::ranges::any_of(print_profiles_->items(),
                                            [&](const platform::PrintProfileItem& item) { return item.id == chosen; });
    // For example, if the rebuild failed and the chosen id is stored but missing from the fallback
    // list, the rebuild's reason replaces the resolution's.
    if (!listed && !names_no_profile(chosen) && !catalogue_warning_.empty()) warning = catalogue_warning_;
    // Only an enabled print tool reports a warning.
    if (s.print_options.enabled) update_warning_ = std::move(warning);
  }
  return s;
}

}  // namespace velmarin::ofx
