#include "velmarin/processor/base.h"

#include "velmarin/kernels/bloom_kernels.h"
#include "velmarin/kernels/ca_reduction.h"
#include "velmarin/kernels/film_damage_kernel.h"
#include "velmarin/kernels/film_stages.h"
#include "velmarin/kernels/grain_kernels.h"
#include "velmarin/kernels/halation_kernel.h"
#include "velmarin/kernels/input_stages.h"
#include "velmarin/kernels/output_stages.h"
#include "velmarin/kernels/overscan_kernel.h"
#include "velmarin/kernels/stream_transform.h"
#include "velmarin/kernels/vignette_kernel.h"
#include "velmarin/processor/stream_input.h"
#include "stage_factory.h"

namespace velmarin::processor {

namespace {

// The print medium whose picture stays linear.
constexpr const char* kLinearPrintMedia = "linear";

}  // namespace

Base::Base(CommandQueue command_queue, const State& state, bool /*flag*/, std::shared_ptr<TextureHolder> source,
           std::shared_ptr<TextureHolder> destination, bool wait_until_completed, const std::string& library_path)
    : Filter(command_queue, std::move(source), std::move(destination), wait_until_completed, library_path) {
  name = "Base Filter";
  const StageFactory stages{command_queue, wait_until_completed, library_path};
  const bool input = state.input.include;
  const auto& print = state.print_options;

  // The steps of the build table, in order. Stages whose code has not arrived
  // yet are named at their step; each joins there, behind its include flag.

  // 1: the stream transforms; st_out joins last.
  if (state.input.camera.include || input) {
    stages.stream(st_in_, state.input.space, VLMR_Inverse);
    stages.stream(st_out_, state.input.space, VLMR_Forward);
    add(st_in_, state.input.space_active, true);
  }
  // 2, 3: SourceBoost runs only together with the camera profile, so it is
  // made only then.
  if (input && state.input.camera.include) {
    add(stages.make(source_boost_, state), true, true);
    add(stages.make(camera_profile_, state), true, true);
  }
  // 4: the fringe reduction reads its source around each texel: not in place.
  if (input && state.input.ca_reduction.include) add(stages.make(ca_reduction_, state), true, false);
  // 5: white balance.
  if (input) add(stages.make(white_balance_, state), true, true);
  // 6: highlight compression.
  if (state.film_compression.include) add(stages.make(film_compression_, state), true, true);
  // 7: film damage, made here and appended after the colour head (17).
  if (state.film_damage.include) stages.make(film_damage_, state);
  // 8: overscan, appended at 11. Each stage that takes its gate mask
  // subscribes right after it is made, in chain order; film damage, made
  // before it, first.
  if (state.overscan.include) stages.make(overscan_, state);
  subscribe_to_mask(overscan_, film_damage_);
  // 9, 10, 10a: with both halation and bloom the mixer runs them together;
  // otherwise each alone.
  const bool halation = state.halation_options.include;
  const bool bloom = state.bloom_options.include;
  if (halation && bloom) {
    add(stages.make(mixer_, state), true, false);
    subscribe_to_mask(overscan_, mixer_);
  } else {
    if (halation) add(stages.make(halation_, state), true, false);
    subscribe_to_mask(overscan_, halation_);
    if (bloom) add(stages.make(bloom_, state), true, false);
    subscribe_to_mask(overscan_, bloom_);
  }
  // 11: the vignette (yes, yes), then the OverscanKernel of step 8.
  if (state.vignette_options.include) add(stages.make(vignette_, state), true, true);
  if (overscan_) add(overscan_, true, true);
  // 12: film grain, then scan grain, each enabled by the grain type.
  if (state.grain_options.include) {
    add(stages.make(film_grain_, state), state.grain_options.type == 0, false);
    subscribe_to_mask(overscan_, film_grain_);
    add(stages.make(scan_grain_, state), state.grain_options.type == 1, false);
  }
  // 13: the print correction.
  if (print.include) add(stages.make(film_print_, state), true, true);
  // 14: the normalization joins with the film profile it prepares for.
  if (state.film.include) {
    film_normalize_ = std::make_shared<FilmNormalizeKernel>(command_queue, nullptr, nullptr, false,
                                                            wait_until_completed, library_path);
    add(film_normalize_, true, true);
    add(stages.make(film_profile_, state), true, true);
  }
  // 15: the print film profile, then the print decoding transform.
  if (print.include && print.print_media.include) {
    add(stages.make(print_profile_, state), true, true);
    stages.stream(print_decoding_, cineon_print_log_space(), VLMR_Inverse);
    add(print_decoding_, false, true);
  }
  // 16: expand.
  if (state.expand.include) add(stages.make(film_expand_, state), true, true);
  // 17: the colour head (switched on by update_state), then the
  //     FilmDamageKernel of step 7.
  const bool breath = state.film_breath.include;
  if (print.color_head.include || breath) add(stages.make(color_head_, state), false, true);
  subscribe_to_mask(overscan_, color_head_);
  if (film_damage_) add(film_damage_, true, true);
  // 18: the print saturation.
  if (print.include || breath) add(stages.make(film_saturation_, state), true, true);
  if (st_out_) add(st_out_, state.output.space_active, true);
}

Base::~Base() = default;

std::vector<Error> Base::get_profile_errors() const {
  std::vector<Error> errors;
  const auto add = [&errors](const auto& stage, bool on) {
    if (stage && on && stage->get_profile_error().is_error()) errors.push_back(stage->get_profile_error());
  };
  add(camera_profile_, camera_profile_on_);
  add(film_profile_, film_profile_on_);
  add(print_profile_, print_profile_on_);
  return errors;
}

std::vector<std::string> Base::get_frame_warnings() const {
  std::vector<std::string> warnings;
  for (const Error& error : get_profile_errors()) warnings.push_back(error.message());
  if (film_grain_ && !film_grain_->get_coarse_grain_reason().empty())
    warnings.push_back(film_grain_->get_coarse_grain_reason());
  return warnings;
}

bool Base::look_active(const State& state) {
  const bool any_tool = state.input.ca_reduction.enabled || state.expand.enabled || state.print_options.enabled ||
                        state.print_options.color_head.enabled || state.film.enabled ||
                        state.grain_options.enabled || state.bloom_options.enabled ||
                        state.halation_options.enabled || state.vignette_options.enabled ||
                        state.film_breath.enabled;
  return any_tool || state.input.space.id != state.input.default_space.id;
}

void Base::update_state(const State& state) {
  const bool look = look_active(state);
  const auto& input = state.input;
  const auto& print = state.print_options;
  if (st_in_) set_enabled(st_in_, look && input.space_active);

  // The film stages, in the order of the switching table.
  const bool print_on = print.enabled || state.film_breath.enabled;
  if (film_compression_) {
    film_compression_->update(state);
    set_enabled(film_compression_, state.film_compression.enabled);
  }
  if (source_boost_) {
    source_boost_->update(state);
    set_enabled(source_boost_, input.enabled);
  }
  if (camera_profile_) {
    // The profile is looked up again only for a camera stream whose
    // reference names a readable file.
    const bool camera = input.space.type == VLMR_Camera && input.camera.enabled && input.camera.profile.is_exist;
    if (camera) camera_profile_->update(state);
    set_enabled(camera_profile_, camera);
    camera_profile_on_ = camera;
  }
  if (ca_reduction_) {
    ca_reduction_->update(state);
    set_enabled(ca_reduction_, input.ca_reduction.enabled);
  }
  if (white_balance_) {
    white_balance_->update(state);
    set_enabled(white_balance_, input.enabled);
  }
  const bool halation_on = state.halation_options.enabled;
  const bool bloom_on = state.bloom_options.enabled;
  if (mixer_) {
    // With neither on the mixer keeps what it had: it does not run.
    if (halation_on || bloom_on) {
      if (!state.overscan.enabled) mixer_->set_shared_record(shared_record_);
      mixer_->update(state);
    }
    // Off when neither runs: its pass would only copy the frame.
    set_enabled(mixer_, halation_on || bloom_on);
  }
  if (halation_) {
    if (!state.overscan.enabled) halation_->set_shared_record(shared_record_);
    halation_->update(state);
    set_enabled(halation_, halation_on);
  }
  if (bloom_) {
    if (!state.overscan.enabled) bloom_->set_shared_record(shared_record_);
    bloom_->update(state);
    set_enabled(bloom_, bloom_on);
  }
  if (overscan_) {
    overscan_->update(state);
    set_enabled(overscan_, state.overscan.enabled);
  }
  if (vignette_) {
    vignette_->update(state);
    // The overscan stage draws the vignette itself while it is on.
    set_enabled(vignette_, state.vignette_options.enabled && !state.overscan.enabled);
  }
  if (film_print_) {
    film_print_->update(state);
    set_enabled(film_print_, print_on);
  }
  if (film_saturation_) {
    film_saturation_->update(state);
    set_enabled(film_saturation_, print_on);
  }
  const auto& grain = state.grain_options;
  if (film_grain_) {
    if (!state.overscan.enabled) film_grain_->set_shared_record(shared_record_);
    film_grain_->update(state);
    set_enabled(film_grain_, grain.enabled && grain.type == 0);
  }
  if (scan_grain_) {
    scan_grain_->update(state);
    set_enabled(scan_grain_, grain.enabled && grain.type == 1);
  }
  film_profile_on_ = film_profile_ && state.film.enabled;
  if (film_profile_) {
    film_profile_->update(state);
    set_enabled(film_profile_, film_profile_on_);
  }
  const bool print_profile_on = print.print_media.profile.is_exist && print.enabled;
  print_profile_on_ = print_profile_ && print_profile_on;
  if (print_profile_) {
    print_profile_->update(state);
    set_enabled(print_profile_, print_profile_on);
  }
  if (film_normalize_) {
    // A linear print medium needs the encodings converted whenever the film
    // profile runs; otherwise the film profile's own reference says.
    bool normalize = false;
    if (print.print_media.profile.id == kLinearPrintMedia) {
      normalize = state.film.enabled;
    } else if (state.film.profile.normalize) {
      normalize = state.film.enabled || print.enabled;
    }
    // The conversion prepares for a profile's cubes: with none to apply (no
    // profile chosen, or none could be had) the picture passes unchanged.
    const bool film_cubes = state.film.enabled && !film_profile_->is_pass_through();
    const bool print_cubes = print_profile_ && print_profile_on && !print_profile_->is_pass_through();
    set_enabled(film_normalize_, normalize && (film_cubes || print_cubes));
  }
  if (print_decoding_) set_enabled(print_decoding_, print.cineon_print_space && print.enabled);
  if (color_head_) {
    color_head_->update(state);
    set_enabled(color_head_, state.film_breath.enabled || print.color_head.enabled);
  }
  if (film_damage_) {
    if (!state.overscan.enabled) film_damage_->set_shared_record(shared_record_);
    film_damage_->update(state);
    set_enabled(film_damage_, state.film_damage.enabled);
  }
  if (film_expand_) {
    film_expand_->update(state);
    set_enabled(film_expand_, state.expand.enabled);
  }

  if (st_out_) set_enabled(st_out_, look && state.output.space_active);
}

}  // namespace velmarin::processor
