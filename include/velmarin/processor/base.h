#pragma once
// processor::Base, the filter named "Base Filter": the look. It brings the
// picture from the input colour stream into the working space (st_in), runs
// the input colour and film stages that the State includes, and brings the
// picture back into the stream (st_out). The chain, in order:
//
//   st_in, SourceBoost, CameraProfileKernel, CAReductionKernel, WBKernel,
//   FilmCompression, HalationBloomMixer (or HalationKernel, FilmBloomKernel),
//   VignetteKernel, OverscanKernel, FilmGrainKernel, ScanGrainKernel,
//   FilmPrintKernel, FilmNormalizeKernel, FilmProfileKernel,
//   FilmPrintProfileKernel, the print decoding transform, FilmExpandKernel,
//   ColorHeadKernel, FilmDamageKernel, FilmSaturationKernel, st_out
//
// A stage is built only when its sub-state's `include` is set at construction;
// update_state() hands the State to the built stages and switches them on and
// off, but never adds or removes one.
//
// The overscan stage publishes its gate mask while it runs; the stages that
// take it subscribe in the order film damage, the mixer (or halation), bloom,
// film grain, colour head, each through a callback that holds both ends
// weakly. Halation, bloom and the mixer run before the overscan stage, so
// they receive a frame's mask only after they have run: in a Base made for
// one frame they work with the 1 x 1 placeholder.
// While overscan is off, those stages and film damage get the shared record
// instead.
//
// No locks: a Base is used by the thread that renders its frame. Failures to
// make or run a stage propagate.

#include <memory>
#include <string>
#include <vector>

#include "velmarin/common/error.h"
#include "velmarin/gpu/filter.h"
#include "velmarin/states/state.h"

namespace velmarin {

class StreamTransform;
class SourceBoost;
class CameraProfileKernel;
class WBKernel;
class CAReductionKernel;
class FilmCompression;
class FilmPrintKernel;
class FilmNormalizeKernel;
class FilmProfileKernel;
class FilmPrintProfileKernel;
class ColorHeadKernel;
class FilmSaturationKernel;
class FilmExpandKernel;
class VignetteKernel;
class OverscanKernel;
class HalationBloomMixer;
class HalationKernel;
class FilmBloomKernel;
class FilmGrainKernel;
class ScanGrainKernel;
class FilmDamageKernel;

namespace processor {

class Base : public Filter {
 public:
  // The flag is the caller's and not used here. Every stage is made with empty
  // textures: the filter hands them over when it runs.
  Base(CommandQueue command_queue, const State& state, bool flag, std::shared_ptr<TextureHolder> source,
       std::shared_ptr<TextureHolder> destination, bool wait_until_completed, const std::string& library_path);
  ~Base() override;

  void update_state(const State& state);

  // The record handed to the stages that take the overscan mask while
  // overscan is off.
  void set_shared_record(std::shared_ptr<void> record) { shared_record_ = std::move(record); }
  const std::shared_ptr<void>& get_shared_record() const { return shared_record_; }

  // The built stages, for inspection; empty when not built.
  const std::shared_ptr<StreamTransform>& get_st_in() const { return st_in_; }
  const std::shared_ptr<StreamTransform>& get_st_out() const { return st_out_; }
  const std::shared_ptr<StreamTransform>& get_print_decoding() const { return print_decoding_; }
  const std::shared_ptr<SourceBoost>& get_source_boost() const { return source_boost_; }
  const std::shared_ptr<CameraProfileKernel>& get_camera_profile() const { return camera_profile_; }
  const std::shared_ptr<WBKernel>& get_white_balance() const { return white_balance_; }
  const std::shared_ptr<HalationBloomMixer>& get_halation_bloom_mixer() const { return mixer_; }
  const std::shared_ptr<HalationKernel>& get_halation() const { return halation_; }
  const std::shared_ptr<FilmBloomKernel>& get_bloom() const { return bloom_; }
  const std::shared_ptr<VignetteKernel>& get_vignette() const { return vignette_; }
  const std::shared_ptr<OverscanKernel>& get_overscan() const { return overscan_; }
  const std::shared_ptr<FilmGrainKernel>& get_film_grain() const { return film_grain_; }
  const std::shared_ptr<ScanGrainKernel>& get_scan_grain() const { return scan_grain_; }
  const std::shared_ptr<FilmExpandKernel>& get_film_expand() const { return film_expand_; }
  const std::shared_ptr<CAReductionKernel>& get_ca_reduction() const { return ca_reduction_; }
  const std::shared_ptr<FilmCompression>& get_film_compression() const { return film_compression_; }
  const std::shared_ptr<FilmPrintKernel>& get_film_print() const { return film_print_; }
  const std::shared_ptr<FilmNormalizeKernel>& get_film_normalize() const { return film_normalize_; }
  const std::shared_ptr<FilmProfileKernel>& get_film_profile() const { return film_profile_; }
  const std::shared_ptr<FilmPrintProfileKernel>& get_print_profile() const { return print_profile_; }
  const std::shared_ptr<ColorHeadKernel>& get_color_head() const { return color_head_; }
  const std::shared_ptr<FilmSaturationKernel>& get_film_saturation() const { return film_saturation_; }
  const std::shared_ptr<FilmDamageKernel>& get_film_damage() const { return film_damage_; }

  // Why the profile stages (camera, film, print) switched on by the last
  // update_state lack their profile (no key, a damaged file, ...), in chain
  // order; none for a stage that has its profile, has none chosen, or is off.
  std::vector<Error> get_profile_errors() const;

  // What the user is told after a frame that rendered all the same: the
  // profile errors' texts, then why a stage drew less than asked (film grain
  // held to the device's memory), in chain order.
  std::vector<std::string> get_frame_warnings() const;

  // True when some look stage is on, or the input stream is not the list's
  // default: only then do the stream transforms run.
  static bool look_active(const State& state);

 private:
  std::shared_ptr<StreamTransform> st_in_;
  std::shared_ptr<StreamTransform> st_out_;
  std::shared_ptr<StreamTransform> print_decoding_;
  std::shared_ptr<SourceBoost> source_boost_;
  std::shared_ptr<CameraProfileKernel> camera_profile_;
  std::shared_ptr<WBKernel> white_balance_;
  std::shared_ptr<HalationBloomMixer> mixer_;
  std::shared_ptr<HalationKernel> halation_;
  std::shared_ptr<FilmBloomKernel> bloom_;
  std::shared_ptr<VignetteKernel> vignette_;
  std::shared_ptr<OverscanKernel> overscan_;
  std::shared_ptr<FilmGrainKernel> film_grain_;
  std::shared_ptr<ScanGrainKernel> scan_grain_;
  std::shared_ptr<FilmExpandKernel> film_expand_;
  std::shared_ptr<CAReductionKernel> ca_reduction_;
  std::shared_ptr<FilmCompression> film_compression_;
  std::shared_ptr<FilmPrintKernel> film_print_;
  std::shared_ptr<FilmNormalizeKernel> film_normalize_;
  std::shared_ptr<FilmProfileKernel> film_profile_;
  std::shared_ptr<FilmPrintProfileKernel> print_profile_;
  std::shared_ptr<ColorHeadKernel> color_head_;
  std::shared_ptr<FilmSaturationKernel> film_saturation_;
  std::shared_ptr<FilmDamageKernel> film_damage_;
  std::shared_ptr<void> shared_record_;
  bool camera_profile_on_ = false;
  bool film_profile_on_ = false;
  bool print_profile_on_ = false;
};

}  // namespace processor
}  // namespace velmarin
