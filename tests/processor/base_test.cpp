// The Base chain: which stages a State builds, in which order, and how
// update_state switches them.

#include "velmarin/processor/base.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "opencl_test_support.h"
#include "product_state.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/kernels/bloom_kernels.h"
#include "velmarin/kernels/ca_reduction.h"
#include "velmarin/kernels/film_damage_kernel.h"
#include "velmarin/kernels/film_stages.h"
#include "velmarin/gpu/clut.h"
#include "velmarin/kernels/grain_kernels.h"
#include "velmarin/kernels/halation_kernel.h"
#include "velmarin/kernels/input_stages.h"
#include "velmarin/kernels/output_stages.h"
#include "velmarin/kernels/overscan_kernel.h"
#include "velmarin/kernels/stream_transform.h"
#include "velmarin/kernels/vignette_kernel.h"
#include "velmarin/processor/stream_input.h"

namespace velmarin::processor {
namespace {

using testing::product_state;
using testing::product_stream;
using testing::shared_queue;

// Constructs the Base from the State and then runs update_state with that same State. Construction
// decides which stages exist, and update_state sets each item's enabled flag. Every chain and flag
// checked below has therefore been through both steps, as the host would run them.
std::shared_ptr<Base> make_base(const State& state) {
  auto base = std::make_shared<Base>(shared_queue(), state, false, nullptr, nullptr, false, "");
  // Without this call the flags would be only what construction left. The overscan test below
  // shows a row changing only after update_state.
  base->update_state(state);
  return base;
}

// Every stage of the Base under a name of its own: several share a kernel
// name (the film and print profiles run one kernel, the film grain its passes
// under the plain pass's), and the three stream transforms are told apart by
// their slot. Empty for a kernel the Base does not hold.
std::string label_of(const Base& base, const Kernel* stage) {
  // Each getter returns its own stage type, but `.get()` turns them all into const Kernel* so that
  // one pointer comparison finds the stage. A getter for a stage that was not built yields null.
  const std::pair<const Kernel*, const char*> stages[] = {
      {base.get_source_boost().get(), "SourceBoost"},
      {base.get_camera_profile().get(), "CameraProfileKernel"},
      {base.get_ca_reduction().get(), "CAReductionKernel"},
      {base.get_white_balance().get(), "WBKernel"},
      {base.get_film_compression().get(), "FilmCompression"},
      {base.get_halation_bloom_mixer().get(), "HalationBloomMixer"},
      {base.get_halation().get(), "HalationKernel"},
      {base.get_bloom().get(), "FilmBloomKernel"},
      {base.get_vignette().get(), "VignetteKernel"},
      {base.get_overscan().get(), "OverscanKernel"},
      {base.get_film_grain().get(), "FilmGrainKernel"},
      {base.get_scan_grain().get(), "ScanGrainKernel"},
      {base.get_film_print().get(), "FilmPrintKernel"},
      {base.get_film_normalize().get(), "FilmNormalizeKernel"},
      {base.get_film_profile().get(), "FilmProfileKernel"},
      {base.get_print_profile().get(), "FilmPrintProfileKernel"},
      {base.get_film_expand().get(), "FilmExpandKernel"},
      {base.get_color_head().get(), "ColorHeadKernel"},
      {base.get_film_damage().get(), "FilmDamageKernel"},
      {base.get_film_saturation().get(), "FilmSaturationKernel"},
  };
  // The null check stops an unbuilt stage from matching when the caller passes a null pointer. The
  // first entry whose pointer equals `stage` gives the label.
  for (const auto& [kernel, label] : stages)
    if (kernel != nullptr && kernel == stage) return label;
  // The three stream transforms need the space id in their label to stay apart in a map. For
  // example, "st_in " plus "aces_cct_ap1" gives "st_in aces_cct_ap1". A change of stream then
  // shows as a change of label.
  const std::pair<const StreamTransform*, const char*> streams[] = {
      {base.get_st_in().get(), "st_in "},
      {base.get_st_out().get(), "st_out "},
      {base.get_print_decoding().get(), "print decoding "},
  };
  for (const auto& [stream, label] : streams)
    if (stream != nullptr && stream == stage) return label + stream->get_space().id;
  // An empty label means the pointer is none of the stages the Base exposes. chain falls back to
  // the kernel's own name, and switches files it under the empty key.
  return {};
}

// The chain as "label on|off[ in place]" entries.
std::vector<std::string> chain(const Base& base) {
  std::vector<std::string> entries;
  // Walks the items in chain order. The vectors compared in the tests below therefore pin the
  // order of the stages as well as their flags.
  for (const Filter::Item& item : base.get_items()) {
    std::string label = label_of(base, item.kernel.get());
    // A stage missing from the table still shows, as "unknown " plus its kernel name, so a failing
    // comparison names it instead of printing a blank.
    if (label.empty()) label = "unknown " + item.kernel->get_name();
    // An enabled item that is not run in place reads "CAReductionKernel on", for example. Only
    // items whose emplace flag is set get the " in place" suffix.
    entries.push_back(label + (item.enabled ? " on" : " off") + (item.emplace ? " in place" : ""));
  }
  return entries;
}

// The enabled flag of every stage in the chain, by label.
std::map<std::string, bool> switches(const Base& base) {
  std::map<std::string, bool> flags;
  // Keyed by label, so the comparison ignores order. Labels must stay unique, because a second
  // item with the same label would overwrite the first one's flag.
  for (const Filter::Item& item : base.get_items()) flags[label_of(base, item.kernel.get())] = item.enabled;
  return flags;
}

TEST(Base, ProductStateBuildsTheInputStagesBetweenTheStreamTransforms) {
  State state = product_state();
  // The chosen stream id shows in both stream transform labels. This is how the expected chain
  // checks that the stream reached the input and output transforms.
  state.input.space = product_stream("aces_cct_ap1");
  const auto base = make_base(state);
  EXPECT_EQ(base->get_name(), "Base Filter");
  // With a stream that is not the camera's, the camera profile row is built but off. The other
  // four input rows are on, and all five run in place.
  EXPECT_EQ(chain(*base), (std::vector<std::string>{"st_in aces_cct_ap1 on in place",
                                                    "SourceBoost on in place",
                                                    "CameraProfileKernel off in place",
                                                    "WBKernel on in place",
                                                    "st_out aces_cct_ap1 on in place"}));
}

TEST(Base, NothingIncludedBuildsNothing) {
  // With every include off, the constructor builds no stage at all, not even the stream transforms
  // that wrap the input stages.
  EXPECT_TRUE(make_base(testing::nothing_included())->get_items().empty());
}

// SourceBoost runs only together with the camera profile stage; white balance
// and the stream transforms do not need it.
TEST(Base, WithoutTheCameraTheDeveloperStageStaysOut) {
  State state = product_state();
  // Dropping the camera include removes SourceBoost and the camera profile stage from the chain,
  // not just switches them off: both getters return null.
  state.input.camera.include = false;
  const auto base = make_base(state);
  EXPECT_EQ(base->get_source_boost(), nullptr);
  EXPECT_EQ(base->get_camera_profile(), nullptr);
  EXPECT_EQ(chain(*base), (std::vector<std::string>{"st_in rec_709_g22 on in place",
                                                    "WBKernel on in place",
                                                    "st_out rec_709_g22 on in place"}));
  // The camera alone still brings the stream transforms.
  State camera_only = testing::nothing_included();
  camera_only.input.camera.include = true;
  // From nothing_included, the camera include alone yields the two stream transforms. No camera
  // profile stage or white balance is built between them.
  EXPECT_EQ(chain(*make_base(camera_only)),
            (std::vector<std::string>{"st_in rec_709_g22 on in place", "st_out rec_709_g22 on in place"}));
}

// Every State include gives the stages whose code exists, at their places.
TEST(Base, FullStateKeepsTheChainOrder) {
  // Starts from a default State. cineon_print_space is set so that the print decoding entry reads
  // on; the default State builds that stage either way.
  State state;
  state.print_options.cineon_print_space = true;
  const auto base = make_base(state);
  // Halation and bloom are both built, so only the mixer appears and no separate halation or bloom
  // rows. The overscan row sits right after the vignette.
  EXPECT_EQ(chain(*base), (std::vector<std::string>{"st_in rec_709_g22 on in place",
                                                    "SourceBoost off in place",
                                                    "CameraProfileKernel off in place",
                                                    "CAReductionKernel off",
                                                    "WBKernel off in place",
                                                    "FilmCompression off in place",
                                                    "HalationBloomMixer off",
                                                    "VignetteKernel off in place",
                                                    "OverscanKernel off in place",
                                                    "FilmGrainKernel on",
                                                    "ScanGrainKernel off",
                                                    "FilmPrintKernel on in place",
                                                    "FilmNormalizeKernel off in place",
                                                    "FilmProfileKernel on in place",
                                                    "FilmPrintProfileKernel off in place",
                                                    "print decoding cineon_print_log on in place",
                                                    "FilmExpandKernel on in place",
                                                    "ColorHeadKernel off in place",
                                                    "FilmDamageKernel off in place",
                                                    "FilmSaturationKernel on in place",
                                                    "st_out rec_709_g22 on in place"}));
}

// Each film sub-state alone builds its own stages, at their places.
TEST(Base, EachFilmSubStateAloneBuildsItsStages) {
  // Each case edits a State that starts with nothing included. The plain function pointer accepts
  // the capture-less lambdas below.
  struct Case {
    const char* name;
    void (*include)(State&);
    std::vector<std::string> chain;
  };
  const Case cases[] = {
      {"fringe reduction",
       [](State& s) {
         s.input.include = true;
         s.input.ca_reduction.include = true;
         // Fringe reduction sits in the input block, so the input include is needed too. That
         // brings the stream transforms and an off white balance row along.
         s.input.ca_reduction.enabled = true;
       },
       {"st_in rec_709_g22 on in place", "CAReductionKernel on", "WBKernel off in place",
        "st_out rec_709_g22 on in place"}},
      {"compression",
       [](State& s) {
         s.film_compression.include = true;
         s.film_compression.enabled = true;
       },
       {"FilmCompression on in place"}},
      {"print without its medium",
       [](State& s) {
         s.print_options.include = true;
         // Without the print medium, neither a print profile nor a print decoding row is built.
         // Only the print stage and its saturation stage remain.
         s.print_options.print_media.include = false;
       },
       {"FilmPrintKernel on in place", "FilmSaturationKernel on in place"}},
      {"film profile, none named: nothing to normalize for",
       [](State& s) { s.film.include = true; },
       {"FilmNormalizeKernel off in place", "FilmProfileKernel on in place"}},
      {"colour head",
       [](State& s) {
         s.print_options.color_head.include = true;
         s.print_options.color_head.enabled = true;
       },
       {"ColorHeadKernel on in place"}},
      {"film breath brings the colour head and the saturation",
       [](State& s) {
         s.film_breath.include = true;
         // Film breath alone builds two stages of the print side, the colour head and the
         // saturation, both on, without the print stage itself.
         s.film_breath.enabled = true;
       },
       {"ColorHeadKernel on in place", "FilmSaturationKernel on in place"}},
      {"input alone: white balance between the transforms", [](State& s) { s.input.include = true; },
       {"st_in rec_709_g22 on in place", "WBKernel off in place", "st_out rec_709_g22 on in place"}},
      {"halation alone",
       [](State& s) {
         s.halation_options.include = true;
         s.halation_options.enabled = true;
       },
       {"HalationKernel on"}},
      {"bloom alone",
       [](State& s) {
         s.bloom_options.include = true;
         s.bloom_options.enabled = true;
       },
       {"FilmBloomKernel on"}},
      {"halation and bloom run through the mixer",
       [](State& s) {
         s.halation_options.include = true;
         s.bloom_options.include = true;
         // Halation is included but left off. Bloom being on is enough for the mixer row to read
         // on, and no single halation or bloom stage is built.
         s.bloom_options.enabled = true;
       },
       {"HalationBloomMixer on"}},
      {"vignette",
       [](State& s) {
         s.vignette_options.include = true;
         s.vignette_options.enabled = true;
       },
       {"VignetteKernel on in place"}},
      {"film grain",
       [](State& s) {
         s.grain_options.include = true;
         s.grain_options.enabled = true;
       },
       {"FilmGrainKernel on", "ScanGrainKernel off"}},
      {"scan grain",
       [](State& s) {
         s.grain_options.include = true;
         s.grain_options.enabled = true;
         // Grain type 1 switches the film grain row off and the scan grain row on. Both stages are
         // built in both grain cases; only their flags differ.
         s.grain_options.type = 1;
       },
       {"FilmGrainKernel off", "ScanGrainKernel on"}},
      {"print with its medium and the decoding transform",
       [](State& s) {
         s.print_options.include = true;
         s.print_options.print_media.include = true;
         // With the medium included, the print profile row appears but is off, since no profile is
         // marked as found. The decoding row reads on because of the cineon switch.
         s.print_options.cineon_print_space = true;
       },
       {"FilmPrintKernel on in place", "FilmPrintProfileKernel off in place",
        "print decoding cineon_print_log on in place", "FilmSaturationKernel on in place"}},
      {"expand",
       [](State& s) {
         s.expand.include = true;
         s.expand.enabled = true;
       },
       {"FilmExpandKernel on in place"}},      {"overscan alone",
       [](State& s) {
         s.overscan.include = true;
         s.overscan.enabled = true;
       },
       {"OverscanKernel on in place"}},
      {"overscan after the vignette, which it then draws itself",
       [](State& s) {
         s.overscan.include = true;
         s.overscan.enabled = true;
         s.vignette_options.include = true;
         // With overscan on, the vignette row is off even though its own switch is on.
         s.vignette_options.enabled = true;
       },
       {"VignetteKernel off in place", "OverscanKernel on in place"}},
      {"overscan built but off: the vignette runs",
       [](State& s) {
         s.overscan.include = true;
         s.vignette_options.include = true;
         // Overscan is included but its enabled flag is left false, so the vignette keeps its own
         // switch.
         s.vignette_options.enabled = true;
       },
       {"VignetteKernel on in place", "OverscanKernel off in place"}},
      {"film damage alone",
       [](State& s) {
         s.film_damage.include = true;
         s.film_damage.enabled = true;
       },
       {"FilmDamageKernel on in place"}},
      {"film damage after the colour head",
       [](State& s) {
         s.film_damage.include = true;
         s.film_damage.enabled = true;
         // The colour head is included but not enabled: its row is built but off, and it sits just
         // before film damage.
         s.print_options.color_head.include = true;
       },
       {"ColorHeadKernel off in place", "FilmDamageKernel on in place"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting each case from nothing_included keeps each expected chain down to the stages that
    // case asks for.
    State state = testing::nothing_included();
    c.include(state);
    EXPECT_EQ(chain(*make_base(state)), c.chain);
  }
}

// The enabled flag of a film stage by its switching row.
bool enabled_of(const Base& base, const Kernel* stage) {
  // Searches the chain linearly for the exact kernel pointer. A missing stage records a non-fatal
  // failure and counts as off, so the rest of the test still runs.
  for (const Filter::Item& item : base.get_items())
    if (item.kernel.get() == stage) return item.enabled;
  ADD_FAILURE() << "stage not in the chain";
  return false;
}

// Cubes for any profile asked for, so that the profile stages have something
// to apply; the default source again when the test ends.
struct ProfileCubes : FilmProfileSource {
  // Held by value and returned unchanged for every request. All six arguments, the queue, names,
  // bytes, stream and integer, are ignored.
  FilmProfileCubes cubes;
  Expected<FilmProfileCubes> get(CommandQueue, const std::string&, const std::string&,
                                 std::span<const std::uint8_t>, const StreamSpace&, std::int32_t) override {
    return cubes;
  }
};

class WithProfileCubes {
 public:
  WithProfileCubes() {
    auto source = std::make_shared<ProfileCubes>();
    // One CLut3DIdentity object fills all three entries of the cubes.
    const auto identity = std::make_shared<CLut3DIdentity>(shared_queue(), 2, true);
    source->cubes = {identity, identity, identity};
    // Installed through a free function, so it applies to every Base built while this object
    // lives, not only to one instance.
    set_film_profile_source(source);
  }
  ~WithProfileCubes() { set_film_profile_source(nullptr); }
  // Copying is deleted so the reset in the destructor runs once, for the single object that
  // installed the source.
  WithProfileCubes(const WithProfileCubes&) = delete;
  WithProfileCubes& operator=(const WithProfileCubes&) = delete;
};

// A State that builds every stage and switches every one on that a single
// State can: the base line of the switching table.
State everything_on() {
  // A default State, with film breath included (its switch is set off below) and cineon decoding
  // on so that the print decoding row is built and on.
  State state;
  state.film_breath.include = true;
  state.print_options.cineon_print_space = true;
  // The film and the print medium both get a profile path, so the profile stages have a name to
  // ask the source for. Only the print medium is then marked as found.
  for (states::FilmProfile* film : {&state.film, &state.print_options.print_media}) {
    film->profile.storage_dir_path = "/profiles/";
    film->profile.local_path = "stock.mlut";
  }
  state.print_options.print_media.profile.is_exist = true;
  // Sets on every switch in this list. The two lines after it turn film breath and overscan back
  // off.
  for (bool* enabled : {&state.input.enabled, &state.input.ca_reduction.enabled, &state.film_compression.enabled,
                        &state.halation_options.enabled, &state.bloom_options.enabled,
                        &state.vignette_options.enabled, &state.grain_options.enabled, &state.print_options.enabled,
                        &state.film.enabled, &state.expand.enabled, &state.print_options.color_head.enabled,
                        &state.film_damage.enabled})
    *enabled = true;
  // Film breath stays off so the colour head row shows its own switch. Overscan stays off because
  // turning it on would switch the vignette row off.
  state.film_breath.enabled = false;
  state.overscan.enabled = false;
  return state;
}

// The switching table row by row, every stage built: each case changes the
// base line and names the flags that then differ from it; every other stage
// keeps its flag, so a switch wired to the wrong stage shows too.
TEST(Base, EveryStageSwitchesByItsRow) {
  // Holds the cube source for the whole test, so every Base built here, including the one for the
  // base line, sees the same profiles.
  const WithProfileCubes cubes;
  // CameraProfileKernel is off because the stream is not the camera's. ScanGrainKernel is off
  // because the default grain type picks film grain, and OverscanKernel because everything_on
  // keeps overscan off.
  const std::map<std::string, bool> base_line = {
      {"st_in rec_709_g22", true},        {"SourceBoost", true},
      {"CameraProfileKernel", false},     {"CAReductionKernel", true},
      {"WBKernel", true},                 {"FilmCompression", true},
      {"HalationBloomMixer", true},       {"VignetteKernel", true},
      {"FilmGrainKernel", true},          {"ScanGrainKernel", false},
      {"FilmPrintKernel", true},          {"FilmNormalizeKernel", true},
      {"FilmProfileKernel", true},        {"FilmPrintProfileKernel", true},
      {"print decoding cineon_print_log", true},
      {"FilmExpandKernel", true},         {"ColorHeadKernel", true},
      {"FilmSaturationKernel", true},     {"st_out rec_709_g22", true},
      {"OverscanKernel", false},          {"FilmDamageKernel", true},
  };
  // Checks the base line first; otherwise an error in it would show up in every row below.
  EXPECT_EQ(switches(*make_base(everything_on())), base_line);

  struct Case {
    const char* name;
    void (*change)(State&);
    // A flag that differs; none for a label no longer in the chain.
    std::map<std::string, std::optional<bool>> differs;
  };
  // In each row, differs holds only what changes. An empty map means that change leaves every flag
  // as in the base line.
  const Case cases[] = {
      {"compression off", [](State& s) { s.film_compression.enabled = false; }, {{"FilmCompression", false}}},
      {"input off: the developer and white balance", [](State& s) { s.input.enabled = false; },
       {{"SourceBoost", false}, {"WBKernel", false}}},
      {"camera stream, camera on, its profile found",
       [](State& s) {
         s.input.space = product_stream("camera");
         // With the camera stream the two stream labels are renamed. The rec_709_g22 labels are
         // therefore removed (nullopt) and the camera ones added, alongside the camera profile row
         // switching on.
         s.input.camera.profile.is_exist = true;
       },
       {{"CameraProfileKernel", true}, {"st_in camera", true}, {"st_out camera", true},
        {"st_in rec_709_g22", std::nullopt}, {"st_out rec_709_g22", std::nullopt}}},
      {"camera on with any other stream", [](State& s) { s.input.camera.profile.is_exist = true; }, {}},
      {"camera stream, camera off",
       [](State& s) {
         s.input.space = product_stream("camera");
         s.input.camera.enabled = false;
         // With the camera switched off, its profile row stays off even though the profile is
         // found. Only the two stream labels change.
         s.input.camera.profile.is_exist = true;
       },
       {{"st_in camera", true}, {"st_out camera", true}, {"st_in rec_709_g22", std::nullopt},
        {"st_out rec_709_g22", std::nullopt}}},
      {"fringe reduction off", [](State& s) { s.input.ca_reduction.enabled = false; }, {{"CAReductionKernel", false}}},
      {"halation off, bloom on", [](State& s) { s.halation_options.enabled = false; }, {}},
      {"bloom off, halation on", [](State& s) { s.bloom_options.enabled = false; }, {}},
      {"halation and bloom off: the mixer would only copy",
       [](State& s) {
         s.halation_options.enabled = false;
         // The two rows above show that either halation or bloom alone keeps the mixer on. Only
         // with both off does its row go off.
         s.bloom_options.enabled = false;
       },
       {{"HalationBloomMixer", false}}},
      {"vignette off", [](State& s) { s.vignette_options.enabled = false; }, {{"VignetteKernel", false}}},
      {"overscan on draws the vignette itself", [](State& s) { s.overscan.enabled = true; },
       {{"VignetteKernel", false}, {"OverscanKernel", true}}},
      {"overscan on, vignette off",
       [](State& s) {
         s.overscan.enabled = true;
         // The vignette row is off in both overscan cases, whatever the vignette's own switch
         // says.
         s.vignette_options.enabled = false;
       },
       {{"VignetteKernel", false}, {"OverscanKernel", true}}},
      {"film damage off", [](State& s) { s.film_damage.enabled = false; }, {{"FilmDamageKernel", false}}},
      {"grain off", [](State& s) { s.grain_options.enabled = false; }, {{"FilmGrainKernel", false}}},
      {"scan grain", [](State& s) { s.grain_options.type = 1; },
       {{"FilmGrainKernel", false}, {"ScanGrainKernel", true}}},
      {"an unknown grain type: neither", [](State& s) { s.grain_options.type = 2; }, {{"FilmGrainKernel", false}}},
      {"print off",
       [](State& s) { s.print_options.enabled = false; },
       {{"FilmPrintKernel", false},
        {"FilmSaturationKernel", false},
        {"FilmPrintProfileKernel", false},
        {"print decoding cineon_print_log", false}}},
      {"print off, film breath on",
       [](State& s) {
         s.print_options.enabled = false;
         // With film breath on, turning the print off leaves the print and saturation rows on.
         // Only the print profile and the decoding go off.
         s.film_breath.enabled = true;
       },
       {{"FilmPrintProfileKernel", false}, {"print decoding cineon_print_log", false}}},
      {"film off: the print profile still normalizes", [](State& s) { s.film.enabled = false; },
       {{"FilmProfileKernel", false}}},
      {"film and print off",
       [](State& s) {
         s.film.enabled = false;
         // Turning both film and print off also turns normalization off, unlike film off alone,
         // where the print profile still needs it.
         s.print_options.enabled = false;
       },
       {{"FilmProfileKernel", false},
        {"FilmNormalizeKernel", false},
        {"FilmPrintKernel", false},
        {"FilmSaturationKernel", false},
        {"FilmPrintProfileKernel", false},
        {"print decoding cineon_print_log", false}}},
      {"no normalization asked", [](State& s) { s.film.profile.normalize = false; },
       {{"FilmNormalizeKernel", false}}},
      {"linear medium: film alone decides, whatever the profile asks",
       [](State& s) {
         s.print_options.print_media.profile.id = "linear";
         // With a linear medium the film alone decides normalization. Since the film is on, asking
         // for no normalization here changes no flag.
         s.film.profile.normalize = false;
       },
       {}},
      {"linear medium, film off",
       [](State& s) {
         s.print_options.print_media.profile.id = "linear";
         // With the film off and a linear medium, normalization goes off together with the film
         // profile.
         s.film.enabled = false;
       },
       {{"FilmNormalizeKernel", false}, {"FilmProfileKernel", false}}},
      {"print profile not found", [](State& s) { s.print_options.print_media.profile.is_exist = false; },
       {{"FilmPrintProfileKernel", false}}},
      {"cineon decoding off", [](State& s) { s.print_options.cineon_print_space = false; },
       {{"print decoding cineon_print_log", false}}},
      {"expand off", [](State& s) { s.expand.enabled = false; }, {{"FilmExpandKernel", false}}},
      {"colour head off", [](State& s) { s.print_options.color_head.enabled = false; },
       {{"ColorHeadKernel", false}}},
      {"colour head off, film breath on",
       [](State& s) {
         s.print_options.color_head.enabled = false;
         // Film breath on keeps the colour head on despite its own switch being off.
         s.film_breath.enabled = true;
       },
       {}},
      {"stream conversions off",
       [](State& s) {
         s.input.space_active = false;
         // Both conversion flags are cleared together. The stream transform rows stay in the chain
         // and only switch off.
         s.output.space_active = false;
       },
       {{"st_in rec_709_g22", false}, {"st_out rec_709_g22", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State state = everything_on();
    c.change(state);
    // The expected map starts as the base line and is then edited by the row's differences.
    std::map<std::string, bool> expected = base_line;
    for (const auto& [label, flag] : c.differs) {
      // This tests whether the optional holds a value, not the flag itself. An entry of false
      // still overwrites, while nullopt removes the label from the expected map.
      if (flag) {
        expected[label] = *flag;
      } else {
        expected.erase(label);
      }
    }
    // Whole maps are compared, so a row that also flips an unrelated stage fails here too.
    EXPECT_EQ(switches(*make_base(state)), expected);
  }
}

// The overscan stage runs in place right after the vignette, switched by its
// enabled flag (the vignette then off: the stage draws it), and the stages
// that take its gate mask subscribe: the mixer (or halation and bloom), film
// grain and the colour head.
TEST(Base, OverscanFollowsTheVignetteAndHandsItsMaskOver) {
  // Film damage, halation and bloom are not included here. The subscriber count depends only on
  // the halation and bloom cases and on grain and the colour head.
  State state = testing::nothing_included();
  state.overscan.include = true;
  state.vignette_options.include = true;
  state.vignette_options.enabled = true;
  state.grain_options.include = true;
  state.print_options.color_head.include = true;
  struct Case {
    const char* name;
    bool halation, bloom;
    std::size_t subscribers;
  };
  // In each case grain and the colour head subscribe. The third subscriber is the mixer or
  // halation alone, and with neither there are two.
  for (const Case& c : {Case{"mixer", true, true, 3}, Case{"halation alone", true, false, 3},
                        Case{"neither", false, false, 2}}) {
    SCOPED_TRACE(c.name);
    State s = state;
    s.halation_options.include = c.halation;
    s.bloom_options.include = c.bloom;
    const auto base = make_base(s);
    ASSERT_NE(base->get_overscan(), nullptr);
    EXPECT_EQ(base->get_overscan()->get_subscribers().size(), c.subscribers);
    const std::vector<Filter::Item> items = base->get_items();
    std::size_t at = 0;
    while (at < items.size() && items[at].kernel != base->get_vignette()) ++at;
    ASSERT_LT(at + 1, items.size());
    EXPECT_EQ(items[at + 1].kernel, base->get_overscan());
    EXPECT_TRUE(items[at + 1].emplace);
    // The State was built with overscan off, so before the update the overscan row is off and the
    // vignette row on.
    EXPECT_FALSE(items[at + 1].enabled);
    EXPECT_TRUE(items[at].enabled);
    s.overscan.enabled = true;
    // update_state on the same Base switches the rows without rebuilding them; the comparisons
    // below use the same pointers.
    base->update_state(s);
    EXPECT_TRUE(enabled_of(*base, base->get_overscan().get()));
    EXPECT_FALSE(enabled_of(*base, base->get_vignette().get()));
    // Besides the flag in the chain, the overscan stage itself now holds the State with overscan
    // on.
    EXPECT_TRUE(base->get_overscan()->get_state().overscan.enabled);
  }
  state.overscan.include = false;
  // Without the overscan include no overscan stage is built, even though the vignette, grain and
  // colour head still are.
  EXPECT_EQ(make_base(state)->get_overscan(), nullptr);
}

TEST(Base, FilmStagesSwitchByTheirRows) {
  struct Case {
    const char* name;
    void (*change)(State&);
    // The expected enabled flags per stage. The saturation stage is checked against the print
    // column, since it follows the print.
    bool normalize, film_profile, print_profile, print, color_head;
  };
  // The first row is the default State with film breath included and both profiles named. It has
  // film and print on, normalization on and no print profile found.
  const Case cases[] = {
      {"film and print on, normalizing profile", [](State&) {}, true, true, false, true, false},
      {"film off, print on, no print profile: nothing to normalize for",
       [](State& s) { s.film.enabled = false; }, false, false, false, true, false},
      {"film off, print profile found",
       [](State& s) {
         s.film.enabled = false;
         s.print_options.print_media.profile.is_exist = true;
       },
       true, false, true, true, false},
      {"no normalization asked", [](State& s) { s.film.profile.normalize = false; }, false, true, false, true, false},
      {"linear medium: film alone decides",
       [](State& s) {
         s.print_options.print_media.profile.id = "linear";
         s.film.enabled = false;
       },
       false, false, false, true, false},
      {"linear medium, film on, no normalization asked",
       [](State& s) {
         s.print_options.print_media.profile.id = "linear";
         s.film.profile.normalize = false;
       },
       true, true, false, true, false},
      {"print profile found", [](State& s) { s.print_options.print_media.profile.is_exist = true; }, true, true,
       true, true, false},
      {"print profile found, print off",
       [](State& s) {
         s.print_options.print_media.profile.is_exist = true;
         s.print_options.enabled = false;
       },
       true, true, false, false, false},
      {"print off, film breath on",
       [](State& s) {
         s.print_options.enabled = false;
         s.film_breath.enabled = true;
       },
       true, true, false, true, true},
      {"colour head on", [](State& s) { s.print_options.color_head.enabled = true; }, true, true, false, true,
       true},
  };
  // Cubes for any profile asked for, so that the profile stages run.
  struct Cubes : FilmProfileSource {
    FilmProfileCubes cubes;
    Expected<FilmProfileCubes> get(CommandQueue, const std::string&, const std::string&,
                                   std::span<const std::uint8_t>, const StreamSpace&, std::int32_t) override {
      return cubes;
    }
  };
  // The same cubes as WithProfileCubes, installed by hand. The loop uses only non-fatal checks, so
  // the reset after it is reached.
  auto source = std::make_shared<Cubes>();
  const auto identity = std::make_shared<CLut3DIdentity>(shared_queue(), 2, true);
  source->cubes = {identity, identity, identity};
  set_film_profile_source(source);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State state;
    // Film breath is included but its switch stays off unless a case turns it on. In the print-off
    // row it then keeps the colour head on.
    state.film_breath.include = true;
    for (states::FilmProfile* film : {&state.film, &state.print_options.print_media}) {
      film->profile.storage_dir_path = "/profiles/";
      film->profile.local_path = "stock.mlut";
    }
    c.change(state);
    const auto base = make_base(state);
    EXPECT_EQ(enabled_of(*base, base->get_film_normalize().get()), c.normalize);
    EXPECT_EQ(enabled_of(*base, base->get_film_profile().get()), c.film_profile);
    EXPECT_EQ(enabled_of(*base, base->get_print_profile().get()), c.print_profile);
    EXPECT_EQ(enabled_of(*base, base->get_film_print().get()), c.print);
    EXPECT_EQ(enabled_of(*base, base->get_film_saturation().get()), c.print);
    EXPECT_EQ(enabled_of(*base, base->get_color_head().get()), c.color_head);
  }
  // Reset before the blocks below, which expect the default source and no profile cubes.
  set_film_profile_source(nullptr);

  // With no profile to apply the encodings stay as they are.
  {
    State state;
    const auto base = make_base(state);
    // With the default source and a default State, the film profile stage passes the picture
    // through and the normalize row is off.
    EXPECT_TRUE(base->get_film_profile()->is_pass_through());
    EXPECT_FALSE(enabled_of(*base, base->get_film_normalize().get()));
  }

  // The stages read the State of the last update.
  State state;
  state.film_compression.impact.value = 20.0f;
  state.print_options.saturation.value = 30.0f;
  const auto base = make_base(state);
  // get_state returns the State handed over by the last update_state, here the one make_base
  // passed right after construction.
  EXPECT_EQ(base->get_film_compression()->get_state().film_compression.impact.value, 20.0f);
  EXPECT_EQ(base->get_film_saturation()->get_state().print_options.saturation.value, 30.0f);
}

struct Switching {
  const char* name;
  void (*change)(State&);
  // Enabled flags of st_in, source boost, camera profile, white balance, st_out.
  std::vector<bool> enabled;
};

State without_look_tools() {
  // Switches off every look tool the product state has on, so the stream transforms switch only on
  // the stream and the input switches.
  State state = product_state();
  for (bool* enabled : {&state.input.ca_reduction.enabled, &state.expand.enabled, &state.print_options.enabled,
                        &state.print_options.color_head.enabled, &state.film.enabled, &state.grain_options.enabled,
                        &state.bloom_options.enabled, &state.halation_options.enabled,
                        &state.vignette_options.enabled, &state.film_breath.enabled})
    *enabled = false;
  return state;
}

TEST(Base, UpdateStateSwitchesTheStagesByTheTable) {
  const Switching cases[] = {
      {"default stream, no look tool: nothing to convert", [](State&) {}, {false, true, false, true, false}},
      {"another stream converts", [](State& s) { s.input.space = product_stream("dvr_wg_intermediate"); },
       {true, true, false, true, true}},
      {"a look tool converts", [](State& s) { s.expand.enabled = true; }, {true, true, false, true, true}},
      {"conversions switched off",
       [](State& s) {
         s.expand.enabled = true;
         s.input.space_active = false;
         // Turning off both conversion flags wins over the look tool: the transforms go back off.
         s.output.space_active = false;
       },
       {false, true, false, true, false}},
      {"input adjustments off", [](State& s) { s.input.enabled = false; }, {false, false, false, false, false}},
      {"camera stream with its profile on",
       [](State& s) {
         s.input.space = product_stream("camera");
         // The camera profile row is on only in this case, where the stream is the camera's, the
         // camera is on and its profile is found.
         s.input.camera.profile.is_exist = true;
       },
       {true, true, true, true, true}},
      {"camera stream whose profile names no readable file",
       [](State& s) { s.input.space = product_stream("camera"); }, {true, true, false, true, true}},
      {"camera stream, profile off",
       [](State& s) {
         s.input.space = product_stream("camera");
         // The camera is switched off, so the profile row stays off even though the profile is
         // found.
         s.input.camera.enabled = false;
         s.input.camera.profile.is_exist = true;
       },
       {true, true, false, true, true}},
  };
  for (const Switching& c : cases) {
    SCOPED_TRACE(c.name);
    State state = without_look_tools();
    c.change(state);
    const auto base = make_base(state);
    std::vector<bool> enabled;
    // Flags are collected by position, so this relies on the chain being exactly the five product
    // input stages in that order. A stage added or dropped would shift every flag after it.
    for (const Filter::Item& item : base->get_items()) enabled.push_back(item.enabled);
    EXPECT_EQ(enabled, c.enabled);
  }
}

// The overscan stage draws the vignette itself while it is on.
TEST(Base, TheVignetteFollowsItsSwitchUnlessOverscanIsOn) {
  for (const bool vignette : {false, true})
    for (const bool overscan : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "vignette " << vignette << " overscan " << overscan);
      State state;
      state.vignette_options.enabled = vignette;
      state.overscan.enabled = overscan;
      const auto base = make_base(state);
      ASSERT_NE(base->get_vignette(), nullptr);
      bool enabled = false;
      for (const Filter::Item& item : base->get_items())
        if (item.kernel == base->get_vignette()) enabled = item.enabled;
      // The vignette row is on only with its switch on and overscan off. The check below shows
      // that the stage's own State keeps the user's switch either way.
      EXPECT_EQ(enabled, vignette && !overscan);
      EXPECT_EQ(base->get_vignette()->get_state().vignette_options.enabled, vignette);
    }
  State without = State{};
  without.vignette_options.include = false;
  // A default State includes the vignette, so the include must be cleared before the stage is left
  // unbuilt.
  EXPECT_EQ(make_base(without)->get_vignette(), nullptr);
}

// With both halation and bloom built, the mixer runs them, and only while
// one of them is on; each alone is its own stage.
TEST(Base, HalationAndBloomRunThroughTheMixerOrAlone) {
  // Runs all sixteen combinations of the include and enabled flags for halation and bloom.
  for (const bool halation_included : {false, true})
    for (const bool bloom_included : {false, true})
      for (const bool halation_on : {false, true})
        for (const bool bloom_on : {false, true}) {
          SCOPED_TRACE(::testing::Message() << "included " << halation_included << bloom_included << " on "
                                            << halation_on << bloom_on);
          State state;
          state.halation_options.include = halation_included;
          state.bloom_options.include = bloom_included;
          state.halation_options.enabled = halation_on;
          state.bloom_options.enabled = bloom_on;
          const auto base = make_base(state);
          const bool both = halation_included && bloom_included;
          // Building both gives the mixer and leaves the single stages unbuilt. Either one alone
          // gets its own stage and no mixer.
          EXPECT_EQ(base->get_halation_bloom_mixer() != nullptr, both);
          EXPECT_EQ(base->get_halation() != nullptr, halation_included && !both);
          EXPECT_EQ(base->get_bloom() != nullptr, bloom_included && !both);
          for (const Filter::Item& item : base->get_items()) {
            if (item.kernel == base->get_halation_bloom_mixer()) {
              // The mixer row is on if either effect is on. A lone halation or bloom row follows
              // its own switch.
              EXPECT_EQ(item.enabled, halation_on || bloom_on);
            }
            if (item.kernel == base->get_halation()) {
              EXPECT_EQ(item.enabled, halation_on);
            }
            if (item.kernel == base->get_bloom()) {
              EXPECT_EQ(item.enabled, bloom_on);
            }
          }
        }
}

// While overscan is off, the stages that would take its gate mask (film
// damage, the mixer or halation and bloom, film grain) get the Film's shared
// record instead; while it is on they are left as they were.
// The mixer takes it only when it has halation or bloom to run.
TEST(Base, WithoutOverscanTheMaskUsersGetTheSharedRecord) {
  struct Case {
    const char* name;
    bool halation_included, bloom_included, halation_on, bloom_on, overscan;
  };
  for (const Case& c : {Case{"mixer", true, true, true, false, false}, Case{"mixer, overscan on", true, true, true,
                                                                             true, true},
                        Case{"mixer with nothing to run", true, true, false, false, false},
                        Case{"halation alone", true, false, false, false, false},
                        Case{"bloom alone", false, true, false, false, false},
                        Case{"halation alone, overscan on", true, false, true, false, true}}) {
    SCOPED_TRACE(c.name);
    State state;
    state.halation_options.include = c.halation_included;
    state.bloom_options.include = c.bloom_included;
    state.halation_options.enabled = c.halation_on;
    state.bloom_options.enabled = c.bloom_on;
    state.overscan.enabled = c.overscan;
    // The Base is built directly, not through make_base, so that the record can be set before
    // update_state hands it to the stages.
    Base base(shared_queue(), state, false, nullptr, nullptr, false, "");
    // Any object serves as the record. The checks compare pointers, so only its identity matters,
    // not its value.
    const auto record = std::make_shared<int>(7);
    base.set_shared_record(record);
    base.update_state(state);
    // With overscan on, every stage's record is expected to be null: on a freshly built Base,
    // "left as they were" means no record.
    const std::shared_ptr<void> handed = c.overscan ? nullptr : record;
    EXPECT_EQ(base.get_film_grain()->get_shared_record(), handed);
    // Scan grain and the colour head get no record in any case, whether overscan is on or off.
    EXPECT_EQ(base.get_scan_grain()->get_shared_record(), nullptr);
    EXPECT_EQ(base.get_color_head()->get_shared_record(), nullptr);
    EXPECT_EQ(base.get_film_damage()->get_shared_record(), handed);
    if (const auto& mixer = base.get_halation_bloom_mixer()) {
      // The mixer gets the record only when halation or bloom is on. With nothing to run it stays
      // at null.
      EXPECT_EQ(mixer->get_shared_record(), c.halation_on || c.bloom_on ? handed : nullptr);
    }
    if (const auto& halation = base.get_halation()) {
      EXPECT_EQ(halation->get_shared_record(), handed);
    }
    if (const auto& bloom = base.get_bloom()) {
      EXPECT_EQ(bloom->get_shared_record(), handed);
    }
  }
}

// Type 0 is film grain, 1 scanner noise, anything else neither.
TEST(Base, TheGrainTypeChoosesTheGrainStage) {
  // Each grain type from 0 to 2 is tried with the grain switch off and on.
  for (const int type : {0, 1, 2})
    for (const bool on : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "type " << type << " enabled " << on);
      State state;
      state.grain_options.type = type;
      state.grain_options.enabled = on;
      const auto base = make_base(state);
      bool film = false;
      bool scan = false;
      for (const Filter::Item& item : base->get_items()) {
        if (item.kernel == base->get_film_grain()) film = item.enabled;
        if (item.kernel == base->get_scan_grain()) scan = item.enabled;
      }
      EXPECT_EQ(film, on && type == 0);
      // Type 2 leaves both rows off even with grain on. With grain off, both are off for every
      // type.
      EXPECT_EQ(scan, on && type == 1);
    }
}

// update_state hands the State over and switches, but never builds: a stage
// left out at construction stays out.
TEST(Base, UpdateStateNeverAddsOrRemovesStages) {
  State state = product_state();
  state.input.camera.include = false;
  const auto base = make_base(state);
  const std::size_t count = base->get_items().size();
  // A default State includes the camera, yet no SourceBoost appears: the stages built at
  // construction decide which exist.
  base->update_state(State{});
  EXPECT_EQ(base->get_items().size(), count);
  EXPECT_EQ(base->get_source_boost(), nullptr);
  // The stages read the new State at their next launch.
  State brighter = state;
  brighter.input.wb.temperature.value = 40.0f;
  base->update_state(brighter);
  // The new white balance value reached the stage's held State through update_state alone, with no
  // rebuild.
  EXPECT_EQ(base->get_white_balance()->get_state().input.wb.temperature.value, 40.0f);
}

TEST(Base, PrintDecodingFollowsTheCineonSwitchAndThePrint) {
  for (const bool cineon : {false, true})
    for (const bool print : {false, true}) {
      State state;
      state.print_options.cineon_print_space = cineon;
      state.print_options.enabled = print;
      const auto base = make_base(state);
      // A default State builds the print decoding stage whatever the two switches say; they only
      // set its row.
      ASSERT_NE(base->get_print_decoding(), nullptr);
      for (const Filter::Item& item : base->get_items()) {
        if (item.kernel == base->get_print_decoding()) {
          // The row is on only when cineon decoding and the print are both on.
          EXPECT_EQ(item.enabled, cineon && print);
        }
      }
    }
  State state;
  state.print_options.print_media.include = false;
  // Leaving out the print medium leaves out the decoding stage as well.
  EXPECT_EQ(make_base(state)->get_print_decoding(), nullptr);
}

}  // namespace
}  // namespace velmarin::processor
