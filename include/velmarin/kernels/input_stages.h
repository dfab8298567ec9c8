#pragma once
// The input colour stages, which work on the picture right after it has been
// brought into the working space, reading the `input` sub-state:
//
//   SourceBoost          camera exposure compensation (2^stops) and the film
//                        developer (contrast around a midtone, colour contrast,
//                        colour boost); always clamps to [0, 1].
//   CameraProfileKernel  the camera profile's cube, for camera input streams;
//                        copies its source when no profile can be had.
//   WBKernel             white balance by temperature and tint; clamps to [0, 1].
//
//   WBKernel wb(queue, state, source, destination);
//   wb.process();
//   wb.update(next_state);   // the values of the next launch
//
// Launch failures propagate (std::runtime_error); a missing camera profile is
// not a failure.

#include <memory>
#include <string>

#include "velmarin/clut/profile_cache.h"
#include "velmarin/kernels/state_kernel.h"

namespace velmarin {

class SourceBoost : public StateKernel {
 public:
  SourceBoost(CommandQueue command_queue, const State& state, std::shared_ptr<TextureHolder> source = nullptr,
              std::shared_ptr<TextureHolder> destination = nullptr,
              bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");

  // Binds 2 exposure (stops, as stored), 3 contrast, 4 midtone, 5 colour
  // contrast, 6 colour boost (each scaled), 7 developer on.
  void setup(CommandEncoder& encoder) override;
};

class CameraProfileKernel : public StateKernel {
 public:
  // Looks the profile up at once, whatever the input stream.
  CameraProfileKernel(CommandQueue command_queue, const State& state,
                      std::shared_ptr<TextureHolder> source = nullptr,
                      std::shared_ptr<TextureHolder> destination = nullptr,
                      bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");

  // Takes the State, then asks the camera profile cache for the profile of
  // input.camera.profile anew (empty when none can be had, with the reason).
  void update(const State& state) override;

  // One launch with the profile's cube; without one, a copy of the source.
  void process() override;
  using Kernel::process;
  // Without a profile the stage only copies: a chain skips it.
  bool is_pass_through() const override { return !profile_texture(); }

  // Binds 2 the profile's cube.
  void setup(CommandEncoder& encoder) override;

  const std::shared_ptr<CameraProfile>& get_profile() const { return profile_; }
  // Why there is no profile (no key, a damaged file, ...), for the render
  // driver to report; success while a profile is bound.
  const Error& get_profile_error() const { return profile_error_; }

 private:
  void fetch_profile();
  std::shared_ptr<TextureHolder> profile_texture() const;

  std::shared_ptr<CameraProfile> profile_;
  Error profile_error_;
};

class WBKernel : public StateKernel {
 public:
  WBKernel(CommandQueue command_queue, const State& state, std::shared_ptr<TextureHolder> source = nullptr,
           std::shared_ptr<TextureHolder> destination = nullptr,
           bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");

  // Binds 2 temperature and 3 tint, each scaled.
  void setup(CommandEncoder& encoder) override;
};

}  // namespace velmarin
