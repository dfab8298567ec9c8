/*
 * Builds the film-emulation GPU stages: a profile stage that applies colour cubes fetched through
 * a replaceable profile source, a compression stage, a print stage that first renders its own
 * print cube and then applies it, and colour head and saturation stages that pass state values as
 * kernel arguments. Each stage's setup writes its arguments from CommandEncoder::kFirstOwnArgument
 * on, in the order its kernel takes them. The profile source sits in a process-wide slot guarded
 * by a mutex, and when that slot is empty, lookups go to the film profile cache. Cubes that a pass
 * reads at every texel are copied into working buffers in process, just before the launch.
 */
#include "velmarin/kernels/film_stages.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <tuple>

#include "velmarin/clut/profile_cache.h"
#include "velmarin/common/format.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/keyed_cache.h"
#include "velmarin/gpu/mask_placeholder.h"
#include "velmarin/gpu/memory.h"
#include "velmarin/gpu/pass_kernel.h"
#include "velmarin/states/profile_lut_key.h"

namespace velmarin {

namespace {

// The film profile cache's lookup, its three cubes as the stages take them.
class CachedFilmProfileSource : public FilmProfileSource {
 public:
  // Loads through the shared cache and returns transforms 0, 1 and 2 in that order; a load failure
  // passes its error through unchanged.
  Expected<FilmProfileCubes> get(CommandQueue command_queue, const std::string& path, const std::string& cache_folder,
                                 std::span<const std::uint8_t> key, const StreamSpace& stream,
                                 std::int32_t option) override {
    const Expected<std::shared_ptr<FilmProfile>> profile =
        FilmProfileCache::instance().load(command_queue, path, cache_folder, key, stream, option);
    if (!profile) return std::unexpected(profile.error());
    const FilmProfile& found = **profile;
    // Index 1 is the normal cube; 0 and 2 are the side cubes, picked by the sign of the ISO index
    // in side_cube.
    return FilmProfileCubes{found.get_transform(0), found.get_transform(1), found.get_transform(2)};
  }
};

// Holds the override that film_profile_source hands out in place of the cache.
struct SourceSlot {
  std::mutex mutex;
  std::shared_ptr<FilmProfileSource> source;  // guarded by mutex; null: the cache
};

SourceSlot& source_slot() {
  static SourceSlot* const slot = new SourceSlot;  // never destroyed: stages may outlive static teardown
  return *slot;
}

// True only when each cube exists and has a texture; this alone decides pass-through, so a profile
// lacking any cube is skipped rather than partly applied.
bool all_cubes(const FilmProfileCubes& cubes) {
  return std::ranges::all_of(cubes, [](const std::shared_ptr<CLut>& cube) { return cube && cube->get_texture(); });
}

// A cube's texels copied into `buffer`, red fastest: a pass that reads a cube
// at every texel takes it from memory, as on these devices a filtered texture
// read costs many loads.
const std::shared_ptr<MemoryHolder>& cube_buffer(CommandQueue queue, const TextureHolder& cube,
                                                 WorkingBuffer& buffer) {
  const TextureDesc& desc = cube.get_desc();
  // Only rgba32float cubes with equal sides are accepted, because the length below assumes four
  // floats per texel and the kernels are given a single edge size.
  if (desc.pixel_format != TextureDesc::rgba32float || desc.width != desc.height || desc.width != desc.depth)
    throw std::runtime_error("A colour cube must be a cube of 32-bit float texels");
  // For a 33-texel edge this is 33*33*33*4*4 = 574,992 bytes.
  const std::size_t length = desc.width * desc.height * desc.depth * 4 * sizeof(float);
  const std::shared_ptr<MemoryHolder>& memory = buffer.get(queue, length);
  if (const Error error = cube.get_contents(memory->get_memory()); error.is_error())
    throw std::runtime_error("The colour cube could not be copied: " + error.message());
  return memory;
}

// The print cube's source: an identity that no launch writes, so one per
// queue serves every print stage instead of a new one per stage (per frame).
struct IdentityKey {
  // The queue enters the key because an identity cube belongs to one queue; fields() exposes both
  // members as a tuple for the cache.
  CommandQueue command_queue;
  std::size_t size;
  bool operator==(const IdentityKey&) const = default;
  auto fields() const { return std::tie(command_queue, size); }
};
using Identities = KeyedCache<IdentityKey, CLut3DIdentity>;

// Fetches or builds one identity per queue and size through the process-wide cache; a constructor
// exception becomes an Error so the cache gets a failed Expected instead of a throw.
std::shared_ptr<CLut3DIdentity> shared_identity(CommandQueue command_queue, std::size_t size) {
  const Made<CLut3DIdentity> identity =
      process_wide<Identities>().get({command_queue, size}, [&]() -> Made<CLut3DIdentity> {
        try {
          return std::make_shared<CLut3DIdentity>(command_queue, size);
        } catch (const std::exception& e) {
          return std::unexpected(Error(error_codes::exception, e.what()));
        }
      });
  // Without the cache's the stage makes its own, which fails as loudly as before.
  return identity ? *identity : std::make_shared<CLut3DIdentity>(command_queue, size);
}

// Exposures beyond the seven rows of the print tables (+-3 stops) read as the
// last row.
constexpr float kMaxPrintExposure = 3.0f;
// The contrast solver takes s^(1 / density): a density of 0 or below would
// make that infinite or undefined.
constexpr float kMinPrintDensity = 1e-3f;
// How steeply the print stage fades in as its settings leave neutral.
constexpr float kPrintOpacityGain = 500.0f;

}  // namespace

// Returns the override when one is set, otherwise one CachedFilmProfileSource made on first use;
// the lock is released before that fallback, since the function-local static needs no mutex of its
// own.
std::shared_ptr<FilmProfileSource> film_profile_source() {
  SourceSlot& slot = source_slot();
  {
    const std::lock_guard lock(slot.mutex);
    if (slot.source) return slot.source;
  }
  static const std::shared_ptr<FilmProfileSource> cache = std::make_shared<CachedFilmProfileSource>();
  return cache;
}

// Null restores the cache. Stages ask for the source only in fetch_profile, so a change reaches an
// existing stage at its next update or construction.
void set_film_profile_source(std::shared_ptr<FilmProfileSource> source) {
  SourceSlot& slot = source_slot();
  const std::lock_guard lock(slot.mutex);
  slot.source = std::move(source);
}

// ---- FilmBaseProfileKernel --------------------------------------------------

FilmBaseProfileKernel::FilmBaseProfileKernel(CommandQueue command_queue, const State& state,
                                             std::shared_ptr<TextureHolder> source,
                                             std::shared_ptr<TextureHolder> destination, bool wait_until_completed,
                                             const std::string& library_path)
    : StateKernel(command_queue, kernel_names::film_profile, state, std::move(source), std::move(destination),
                  wait_until_completed, library_path) {}

// The base update runs first so that fetch_profile reads the new state's profile record and input
// space.
void FilmBaseProfileKernel::update(const State& state) {
  StateKernel::update(state);
  fetch_profile();
}

void FilmBaseProfileKernel::fetch_profile() {
  // Cubes and error are cleared up front, so each early return below leaves the stage in
  // pass-through with at most one recorded error.
  cubes_ = {};
  profile_error_ = Error();
  const states::CLutFile& file = film_record().profile;
  const std::string path = file.get_file_path();
  if (path.empty()) return;  // no profile chosen: nothing to report
  // Without a key the cache refuses the file (an empty key says so); the key's
  // own reason (not set, malformed, unreadable) is the one worth reporting.
  const Expected<ProfileLutKey> key = profile_lut_key();
  std::span<const std::uint8_t> key_bytes;
  if (key) key_bytes = *key;
  Expected<FilmProfileCubes> cubes = film_profile_source()->get(get_command_queue(), path, file.get_cache_dir_path(),
                                                                key_bytes, get_state().input.space, kLutSetting);
  if (!cubes) {
    profile_error_ = key ? cubes.error() : key.error();
    return;
  }
  cubes_ = std::move(*cubes);
  // A successful load can still lack a cube or a texture: the cubes are kept, but is_pass_through
  // turns true and the error names the file.
  if (!all_cubes(cubes_)) {
    profile_error_ = Error(error_codes::unparsable,
                           format_plain("profile file %s lacks one of the three LUT images of a film profile",
                                        path.c_str()));
  }
}

bool FilmBaseProfileKernel::is_pass_through() const { return !all_cubes(cubes_); }

// Copies the normal cube, and the side cube only when it contributes, into working buffers before
// the launch; when the side is skipped, both arguments share the normal buffer, which setup checks
// for.
void FilmBaseProfileKernel::process() {
  if (!is_pass_through()) {
    const CommandQueue queue = get_command_queue();
    normal_ = cube_buffer(queue, *cubes_[1]->get_texture(), normal_cube_);
    // The side cube counts only away from index 0.
    side_ = mixing_opacity() < 1.0f ? cube_buffer(queue, *side_cube().get_texture(), side_cube_) : normal_;
    Kernel::process();
    return;
  }
  // No profile is not an error: the picture passes unchanged.
  PassKernel(get_command_queue(), get_source(), get_destination(), get_wait_completed()).process();
}

// An ISO index of zero or below takes cube 0, above zero cube 2.
const CLut& FilmBaseProfileKernel::side_cube() const { return *cubes_[film_record().iso_index <= 0.0f ? 0 : 2]; }

// Gaussian in twice the ISO index: index 0 gives exp(0) = 1 (side skipped), 0.5 gives exp(-0.5) ≈
// 0.61, 1 gives exp(-2) ≈ 0.14.
float FilmBaseProfileKernel::mixing_opacity() const {
  const float mixing = 2.0f * film_record().iso_index;
  return std::exp(-0.5f * mixing * mixing);
}

// Order must match the profile kernel: normal buffer, its edge size, side buffer, side edge size,
// then opacity, mixing, the compression pair and paper compensation.
void FilmBaseProfileKernel::setup(CommandEncoder& encoder) {
  const states::FilmProfile& film = film_record();
  const auto size = [](const CLut& cube) { return static_cast<std::int32_t>(cube.get_texture()->get_width()); };
  encoder.set(normal_, CommandEncoder::kFirstOwnArgument);
  encoder.set_arguments(CommandEncoder::kFirstOwnArgument + 1, size(*cubes_[1]));
  encoder.set(side_, CommandEncoder::kFirstOwnArgument + 2);
  // When side_ is the normal buffer, the side size must be the normal cube's edge, since
  // side_cube() may have a different one.
  encoder.set_arguments(CommandEncoder::kFirstOwnArgument + 3, size(side_ == normal_ ? *cubes_[1] : side_cube()),
                        film.opacity.scaled(), mixing_opacity(), film.compression_enabled,
                        film.compression_impact.scaled(), film.compensate_paper);
}

FilmProfileKernel::FilmProfileKernel(CommandQueue command_queue, const State& state,
                                     std::shared_ptr<TextureHolder> source,
                                     std::shared_ptr<TextureHolder> destination, bool wait_until_completed,
                                     const std::string& library_path)
    : FilmBaseProfileKernel(command_queue, state, std::move(source), std::move(destination), wait_until_completed,
                            library_path) {
  // Loads at construction so the first process has cubes without an update call.
  fetch_profile();
}

FilmPrintProfileKernel::FilmPrintProfileKernel(CommandQueue command_queue, const State& state,
                                               std::shared_ptr<TextureHolder> source,
                                               std::shared_ptr<TextureHolder> destination, bool wait_until_completed,
                                               const std::string& library_path)
    : FilmBaseProfileKernel(command_queue, state, std::move(source), std::move(destination), wait_until_completed,
                            library_path) {
  // Calls its own update (a call in a constructor resolves to this class), so compression is
  // cleared from the very first state as well.
  update(state);
}

void FilmPrintProfileKernel::update(const State& state) {
  // Works on a copy, so the caller's state keeps its compression flag while this stage sees it
  // off.
  State copy = state;
  copy.print_options.print_media.compression_enabled = false;
  FilmBaseProfileKernel::update(copy);
}

// ---- FilmCompression --------------------------------------------------------

FilmCompression::FilmCompression(CommandQueue command_queue, const State& state,
                                 std::shared_ptr<TextureHolder> source, std::shared_ptr<TextureHolder> destination,
                                 bool wait_until_completed, const std::string& library_path)
    : StateKernel(command_queue, kernel_names::film_compression, state, std::move(source), std::move(destination),
                  wait_until_completed, library_path) {}

void FilmCompression::setup(CommandEncoder& encoder) {
  const states::FilmCompression& compression = get_state().film_compression;
  // The white point is a percentage taken to 0..1, e.g. 85 becomes 0.85; the other three are
  // passed already scaled.
  encoder.set_arguments(CommandEncoder::kFirstOwnArgument, compression.impact.scaled(), compression.range.scaled(),
                        compression.white_point.value / 100.0f, compression.color_density.scaled());
}

void FilmCompression::process() {
  execute([this](CommandEncoder& encoder) {
    const std::shared_ptr<TextureHolder> destination = get_destination();
    encoder.set(get_source(), 0);
    encoder.set(destination, 1);
    setup(encoder);
    // Four texels side by side per work item.
    CommandEncoder::Size size = CommandEncoder::Size::From(destination);
    // Rounds up so a width not divisible by four still covers its last texels: 1001 wide gives 251
    // items.
    size.width = (size.width + 3) / 4;
    return size;
  });
}

// ---- FilmPrintKernel --------------------------------------------------------

namespace impl {

// The source is the shared per-queue identity, since nothing writes it; the print cube is per
// stage because each stage renders its own settings into it.
FilmPrintKernelProfile::FilmPrintKernelProfile(CommandQueue command_queue, const State& state,
                                               bool wait_until_completed, const std::string& library_path)
    : StateKernel(command_queue, kernel_names::film_print_lut, state, nullptr, nullptr, wait_until_completed,
                  library_path),
      source_lut_(shared_identity(command_queue, kLutSize)),
      print_lut_(std::make_shared<CLut3DIdentity>(command_queue, kLutSize)) {}

void FilmPrintKernelProfile::process() {
  // Points the pass from the identity cube into the print cube, so the kernel maps every lattice
  // colour of the identity into print_lut_.
  set_source(source_lut_->get_texture());
  set_destination(print_lut_->get_texture());
  Kernel::process();
  // After the launch the print cube is copied to a buffer that FilmPrintKernel binds in its setup.
  print_cube_ = cube_buffer(get_command_queue(), *print_lut_->get_texture(), print_cube_memory_);
}

// The texture arguments are ignored: this pass always runs from its own identity into its own
// print cube.
void FilmPrintKernelProfile::process(const std::shared_ptr<TextureHolder>&, const std::shared_ptr<TextureHolder>&) {
  process();
}

void FilmPrintKernelProfile::setup(CommandEncoder& encoder) {
  const states::Print& print = get_state().print_options;
  // NaN exposure becomes 0 and the rest is clamped, so an exposure of 5 is read as 3 and -4 as -3.
  const float exposure = std::isnan(print.exposure) ? 0.0f
                                                    : std::clamp(print.exposure, -kMaxPrintExposure, kMaxPrintExposure);
  // A density of 0 becomes 0.001, and so does NaN, as the comparison is false for it.
  const float density = print.print_density > kMinPrintDensity ? print.print_density : kMinPrintDensity;
  encoder.set_arguments(CommandEncoder::kFirstOwnArgument, exposure, print.print_film_emulation,
                        print.tonal_contrast.scaled(), density, print.color_density.scaled(),
                        static_cast<std::int32_t>(print.print_model));
}

}  // namespace impl

FilmPrintKernel::FilmPrintKernel(CommandQueue command_queue, const State& state,
                                 std::shared_ptr<TextureHolder> source, std::shared_ptr<TextureHolder> destination,
                                 bool wait_until_completed, const std::string& library_path)
    : StateKernel(command_queue, kernel_names::film_print, state, std::move(source), std::move(destination),
                  wait_until_completed, library_path),
      profile_(std::make_shared<impl::FilmPrintKernelProfile>(command_queue, state, wait_until_completed,
                                                              library_path)) {}

// Every update marks the print cube stale, and the next process renders it once; frames with no
// update between them reuse it.
void FilmPrintKernel::update(const State& state) {
  StateKernel::update(state);
  profile_->update(state);
  dirty_ = true;
}

void FilmPrintKernel::process() {
  if (dirty_) {
    profile_->process();
    dirty_ = false;
  }
  Kernel::process();
}

// Full strength when film emulation is on; otherwise a log ramp on how far exposure, tonal
// contrast and colour density sit from neutral, and all three at zero give log(1) = 0.
float FilmPrintKernel::opacity() const {
  const states::Print& print = get_state().print_options;
  if (print.print_film_emulation) return 1.0f;
  // Exposure 0.03 alone gives departure 0.01 and log(1 + 5) ≈ 1.79, clamped to 1; departure 0.001
  // gives log(1.5) ≈ 0.41.
  const float departure = std::abs(print.exposure) / kMaxPrintExposure + std::abs(print.tonal_contrast.scaled()) +
                          std::abs(print.color_density.scaled());
  // NaN settings compare false and stay at 0.
  const float opacity = std::log(1.0f + kPrintOpacityGain * departure);
  return opacity > 0.0f ? std::min(opacity, 1.0f) : 0.0f;
}

void FilmPrintKernel::setup(CommandEncoder& encoder) {
  // The edge is the compile-time kLutSize, the same size the print cube was made with.
  constexpr auto lut_size = static_cast<std::int32_t>(impl::FilmPrintKernelProfile::kLutSize);
  encoder.set(profile_->get_print_cube(), CommandEncoder::kFirstOwnArgument);
  encoder.set_arguments(CommandEncoder::kFirstOwnArgument + 1, lut_size, opacity());
}

// ---- ColorHeadKernel --------------------------------------------------------

ColorHeadKernel::ColorHeadKernel(CommandQueue command_queue, const State& state,
                                 std::shared_ptr<TextureHolder> source, std::shared_ptr<TextureHolder> destination,
                                 bool wait_until_completed, const std::string& library_path)
    : StateKernel(command_queue, kernel_names::color_head, state, std::move(source), std::move(destination),
                  wait_until_completed, library_path) {}

void ColorHeadKernel::setup(CommandEncoder& encoder) {
  // The placeholder mask is made at the first setup and reused afterwards.
  if (!overscan_mask_) overscan_mask_ = make_mask_placeholder(get_command_queue());
  const states::Print& print = get_state().print_options;
  const states::ColorHead& head = print.color_head;
  // Toning turned off zeroes the three toning amounts rather than dropping the arguments, so the
  // argument order stays fixed.
  const float toning = print.toning.enabled ? 1.0f : 0.0f;
  // The blend follows preserve_density; blending.mode is carried, not read.
  const std::int32_t blending = head.preserve_density ? 2 : 0;
  // The constant 1.0f sits between cyan and preserve_exposure in the kernel's argument order.
  encoder.set_arguments(CommandEncoder::kFirstOwnArgument, overscan_mask_, head.yellow.scaled(),
                        head.magenta.scaled(), head.cyan.scaled(), 1.0f, head.preserve_exposure.scaled(),
                        print.toning.shadows.scaled() * toning, print.toning.midtones.scaled() * toning,
                        print.toning.highlights.scaled() * toning, head.blending.opacity.scaled(), blending);
}

// ---- FilmSaturationKernel ---------------------------------------------------

FilmSaturationKernel::FilmSaturationKernel(CommandQueue command_queue, const State& state,
                                           std::shared_ptr<TextureHolder> source,
                                           std::shared_ptr<TextureHolder> destination, bool wait_until_completed,
                                           const std::string& library_path)
    : StateKernel(command_queue, kernel_names::film_saturation, state, std::move(source), std::move(destination),
                  wait_until_completed, library_path) {}

void FilmSaturationKernel::setup(CommandEncoder& encoder) {
  // The first argument is always 0; only the print saturation varies.
  encoder.set_arguments(CommandEncoder::kFirstOwnArgument, 0.0f, get_state().print_options.saturation.scaled());
}

}  // namespace velmarin
