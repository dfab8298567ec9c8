#include "velmarin/processor/base.h"

#include "velmarin/kernels/bloom_kernels.h"
#include "velmarin/kernels/grain_kernels.h"
#include "velmarin/kernels/halation_kernel.h"
#include "velmarin/kernels/input_stages.h"
#include "velmarin/kernels/output_stages.h"
#include "velmarin/kernels/stream_transform.h"
#include "velmarin/kernels/vignette_kernel.h"
#include "velmarin/processor/stream_input.h"
#include "stage_factory.h"

namespace velmarin::processor {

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
  // 4: input.ca_reduction: CAReductionKernel (yes, no).
  // 5: white balance.
  if (input) add(stages.make(white_balance_, state), true, true);
  // 6: film_compression: FilmCompression (yes, yes).
  // 7: film_damage: FilmDamageKernel, appended at 17.
  // 8: overscan: OverscanKernel, appended at 11; subscribes the mask hand-overs.
  // 9, 10, 10a: with both halation and bloom the mixer runs them together;
  // otherwise each alone.
  const bool halation = state.halation_options.include;
  const bool bloom = state.bloom_options.include;
  if (halation && bloom) {
    add(stages.make(mixer_, state), true, false);
  } else {
    if (halation) add(stages.make(halation_, state), true, false);
    if (bloom) add(stages.make(bloom_, state), true, false);
  }
  // 11: the vignette (yes, yes), then the OverscanKernel of step 8.
  if (state.vignette_options.include) add(stages.make(vignette_, state), true, true);
  // 12: film grain, then scan grain, each enabled by the grain type.
  if (state.grain_options.include) {
    add(stages.make(film_grain_, state), state.grain_options.type == 0, false);
    add(stages.make(scan_grain_, state), state.grain_options.type == 1, false);
  }
  // 13: print_options: FilmPrintKernel (yes, yes).
  // 14: film: FilmNormalizeKernel (direction false), then FilmProfileKernel;
  //     the normalization joins with the profile it prepares for.
  // 15: print_options and print_media: FilmPrintProfileKernel (yes, yes), then
  //     the print decoding transform.
  if (print.include && print.print_media.include) {
    stages.stream(print_decoding_, cineon_print_log_space(), VLMR_Inverse);
    add(print_decoding_, false, true);
  }
  // 16: expand.
  if (state.expand.include) add(stages.make(film_expand_, state), true, true);
  // 17: print_options.color_head or film_breath: ColorHeadKernel (no, yes),
  //     then the FilmDamageKernel of step 7.
  // 18: print_options or film_breath: FilmSaturationKernel (yes, yes).
  if (st_out_) add(st_out_, state.output.space_active, true);
}

Base::~Base() = default;

Error Base::get_camera_profile_error() const {
  return camera_profile_ && camera_profile_on_ ? camera_profile_->get_profile_error() : Error();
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
  if (white_balance_) {
    white_balance_->update(state);
    set_enabled(white_balance_, input.enabled);
  }
  const bool halation_on = state.halation_options.enabled;
  const bool bloom_on = state.bloom_options.enabled;
  if (mixer_) {
    if (!state.overscan.enabled) mixer_->set_shared_record(shared_record_);
    mixer_->update(state);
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
  if (vignette_) {
    vignette_->update(state);
    // The overscan stage draws the vignette itself while it is on.
    set_enabled(vignette_, state.vignette_options.enabled && !state.overscan.enabled);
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
  if (print_decoding_) set_enabled(print_decoding_, print.cineon_print_space && print.enabled);
  if (film_expand_) {
    film_expand_->update(state);
    set_enabled(film_expand_, state.expand.enabled);
  }

  if (st_out_) set_enabled(st_out_, look && state.output.space_active);
}

}  // namespace velmarin::processor
