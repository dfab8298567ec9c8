#pragma once
// The film colour stages of the Base chain, each on its own copy of the State:
//
//   FilmProfileKernel       the film negative's profile (`film`): three cubes
//                           (under, normal, over) mixed by the exposure index,
//                           with compression and paper compensation.
//   FilmPrintProfileKernel  the same for the print film (`print_options.
//                           print_media`), never compressed.
//   FilmCompression         soft highlight roll-off (`film_compression`).
//   FilmPrintKernel         print exposure, contrast and colour density baked
//                           into a 65-point cube once per update.
//   ColorHeadKernel         the printer's colour head and split toning,
//                           optionally limited by the overscan mask.
//   FilmSaturationKernel    the print saturation.
//
//   FilmPrintKernel print(queue, state, source, destination);
//   print.process();         // builds the cube if the last update changed it
//   print.update(next_state);
//
// A profile that cannot be had is not a failure: the profile stages copy their
// source (and say so by is_pass_through(), and why by get_profile_error()).
// Launch failures propagate.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "velmarin/common/error.h"
#include "velmarin/gpu/clut.h"
#include "velmarin/gpu/working_memory.h"
#include "velmarin/kernels/state_kernel.h"

namespace velmarin {

struct StreamSpace;

// The under, normal and over cubes of one film profile; an empty entry means
// the profile lacks it.
using FilmProfileCubes = std::array<std::shared_ptr<CLut>, 3>;

// Where the profile stages get their cubes: the film profile cache's lookup
// (FilmProfileCache::load's arguments). Tests put their own cubes behind it.
class FilmProfileSource {
 public:
  virtual ~FilmProfileSource() = default;
  // The profile's cubes, an entry empty for an image the file lacks; the
  // reason when the profile cannot be had at all.
  virtual Expected<FilmProfileCubes> get(CommandQueue command_queue, const std::string& path,
                                         const std::string& cache_folder, std::span<const std::uint8_t> key,
                                         const StreamSpace& stream, std::int32_t option) = 0;
};

// The source in force: the film profile cache unless one was set.
std::shared_ptr<FilmProfileSource> film_profile_source();
// Replaces the source for every stage made or updated afterwards; null
// restores the film profile cache.
void set_film_profile_source(std::shared_ptr<FilmProfileSource> source);

class FilmBaseProfileKernel : public StateKernel {
 public:
  // The LUT option both variants ask the cache for.
  static constexpr std::int32_t kLutSetting = 2;

  // Takes the State, then looks the profile of film_record() up anew.
  void update(const State& state) override;

  // One launch with the three cubes; without all three, a copy of the source.
  void process() override;
  using Kernel::process;
  bool is_pass_through() const override;

  // Binds 2 the normal cube's buffer, 3 its size, 4 the side cube's (the
  // under-exposed one for iso_index <= 0, else the over-exposed one; the
  // normal one again while it does not count), 5 its size, 6 opacity, 7 the
  // mixing opacity, 8 compression on, 9 its impact, 10 paper compensation.
  void setup(CommandEncoder& encoder) override;

  // e^(-0.5 (2 iso_index)^2): the normal cube's share.
  float mixing_opacity() const;

  // The profile record this stage applies, from its State copy.
  virtual const states::FilmProfile& film_record() const = 0;

  const FilmProfileCubes& get_cubes() const { return cubes_; }
  // Why the chosen profile's three cubes could not be had (no key, a damaged
  // or incomplete file, ...), for the render driver to report; success while
  // the stage has them or no profile is chosen.
  const Error& get_profile_error() const { return profile_error_; }

 protected:
  FilmBaseProfileKernel(CommandQueue command_queue, const State& state, std::shared_ptr<TextureHolder> source,
                        std::shared_ptr<TextureHolder> destination, bool wait_until_completed,
                        const std::string& library_path);
  void fetch_profile();

 private:
  // The under-exposed cube for iso_index <= 0, else the over-exposed one.
  const CLut& side_cube() const;

  FilmProfileCubes cubes_;
  Error profile_error_;
  // The cubes the launch reads, copied into memory by process().
  WorkingBuffer normal_cube_;
  WorkingBuffer side_cube_;
  std::shared_ptr<MemoryHolder> normal_;
  std::shared_ptr<MemoryHolder> side_;
};

class FilmProfileKernel : public FilmBaseProfileKernel {
 public:
  FilmProfileKernel(CommandQueue command_queue, const State& state, std::shared_ptr<TextureHolder> source = nullptr,
                    std::shared_ptr<TextureHolder> destination = nullptr,
                    bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");
  const states::FilmProfile& film_record() const override { return get_state().film; }
};

class FilmPrintProfileKernel : public FilmBaseProfileKernel {
 public:
  FilmPrintProfileKernel(CommandQueue command_queue, const State& state,
                         std::shared_ptr<TextureHolder> source = nullptr,
                         std::shared_ptr<TextureHolder> destination = nullptr,
                         bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");
  // The print profile is never compressed, whatever the stored record says.
  void update(const State& state) override;
  const states::FilmProfile& film_record() const override { return get_state().print_options.print_media; }
};

class FilmCompression : public StateKernel {
 public:
  FilmCompression(CommandQueue command_queue, const State& state, std::shared_ptr<TextureHolder> source = nullptr,
                  std::shared_ptr<TextureHolder> destination = nullptr,
                  bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");
  // Binds 2 impact, 3 range (each scaled), 4 white point / 100, 5 colour
  // density (scaled).
  void setup(CommandEncoder& encoder) override;
  using StateKernel::process;
  // One launch, a work item for every four texels of a row.
  void process() override;
};

namespace impl {

// The print correction of the State's print options over a 65-point identity
// cube: process() rewrites `print_lut` (one launch over 65^3 texels).
class FilmPrintKernelProfile : public StateKernel {
 public:
  static constexpr std::size_t kLutSize = 65;

  FilmPrintKernelProfile(CommandQueue command_queue, const State& state,
                         bool wait_until_completed = kDefaultWaitUntilCompleted,
                         const std::string& library_path = "");
  void process() override;
  // Ignores the textures: the cube is its own source and destination.
  void process(const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination) override;
  // Binds 2 exposure (stops, clamped to [-3, 3]), 3 emulation, 4 contrast
  // (scaled), 5 print density (at least 1e-3), 6 colour density (scaled),
  // 7 the exposure model.
  void setup(CommandEncoder& encoder) override;

  const std::shared_ptr<CLut3DIdentity>& get_print_lut() const { return print_lut_; }
  // The print LUT's texels, red fastest, copied by process(): the print pass
  // reads them from memory.
  const std::shared_ptr<MemoryHolder>& get_print_cube() const { return print_cube_; }

 private:
  std::shared_ptr<CLut3DIdentity> source_lut_;
  std::shared_ptr<CLut3DIdentity> print_lut_;
  WorkingBuffer print_cube_memory_;
  std::shared_ptr<MemoryHolder> print_cube_;
};

}  // namespace impl

class FilmPrintKernel : public StateKernel {
 public:
  FilmPrintKernel(CommandQueue command_queue, const State& state, std::shared_ptr<TextureHolder> source = nullptr,
                  std::shared_ptr<TextureHolder> destination = nullptr,
                  bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");

  // Takes the State; the cube is rebuilt by the next process().
  void update(const State& state) override;
  // Rebuilds the cube when an update (or the construction) left it stale,
  // then one launch.
  void process() override;
  using Kernel::process;
  // Neutral settings give opacity 0: a launch would copy.
  bool is_pass_through() const override { return opacity() <= 0.0f; }

  // Binds 2 the print cube's buffer, 3 its size, 4 the opacity.
  void setup(CommandEncoder& encoder) override;

  // 1 with print film emulation; else rising steeply from 0 as exposure,
  // contrast and colour density leave neutral, at most 1.
  float opacity() const;
  const impl::FilmPrintKernelProfile& get_profile() const { return *profile_; }

 private:
  bool dirty_ = true;
  std::shared_ptr<impl::FilmPrintKernelProfile> profile_;
};

class ColorHeadKernel : public StateKernel {
 public:
  ColorHeadKernel(CommandQueue command_queue, const State& state, std::shared_ptr<TextureHolder> source = nullptr,
                  std::shared_ptr<TextureHolder> destination = nullptr,
                  bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");

  // The film-gate mask of the overscan stage; empty binds the 1 x 1
  // placeholder, which the kernel ignores.
  void set_overscan_mask(std::shared_ptr<TextureHolder> mask) { overscan_mask_ = std::move(mask); }

  // Binds 2 the mask, 3-5 yellow, magenta, cyan, 6 compensation 1,
  // 7 preserve exposure, 8-10 the tones (0 with toning off), 11 opacity,
  // 12 the colour blend with preserve_density, else the normal one.
  void setup(CommandEncoder& encoder) override;

 private:
  std::shared_ptr<TextureHolder> overscan_mask_;
};

class FilmSaturationKernel : public StateKernel {
 public:
  FilmSaturationKernel(CommandQueue command_queue, const State& state,
                       std::shared_ptr<TextureHolder> source = nullptr,
                       std::shared_ptr<TextureHolder> destination = nullptr,
                       bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");
  // Binds 2 level 0, 3 saturation (scaled).
  void setup(CommandEncoder& encoder) override;
};

}  // namespace velmarin
