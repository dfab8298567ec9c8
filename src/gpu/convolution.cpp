/*
 * Builds separable filter weights (Gaussian and B-spline tap lists) and runs them on the GPU as a
 * row pass, then a column pass, on each colour plane. UnaryKernel turns its Options' weight
 * functions into per-channel device buffers, tap counts and scales whenever options or parameters
 * change. process splits the source into planes through ChannelsInput, convolves each planned
 * plane horizontally into an intermediate and vertically back, and joins the planes into the
 * destination through ChannelsOutput. GaussianBlur and OpticalResolution only supply the weight
 * functions and their parameter variants. The splitter and the intermediate planes are kept
 * between runs and rebuilt when scales, planned channels or plane size change.
 */
#include "velmarin/gpu/convolution.h"

#include <algorithm>
#include <cmath>

#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/memory.h"
#include "velmarin/gpu/pass_kernel.h"

namespace velmarin {

namespace {

// The largest working radius of a Gaussian pass; larger radii halve the planes.
constexpr float kMaxWorkingRadius = 17.0f;

// Keeps the tail probability used by GaussianBlur::weights in [1e-12, 0.5]: NaN becomes 0.001, and
// the clamp keeps log(accuracy) finite and negative, so the square root there gets a positive
// argument.
float sanitized_accuracy(float accuracy) {
  if (std::isnan(accuracy)) return 0.001f;
  return std::clamp(accuracy, 1e-12f, 0.5f);
}

// A weight list of `count` floats on the device.
std::shared_ptr<MemoryHolder> upload(CommandQueue queue, const std::vector<float>& weights) {
  return MemoryHolder::Make(queue, weights.data(), weights.size() * sizeof(float), TextureDesc::read_write);
}

// The fourth channel gets 0. Under GaussianBlur that yields no taps and leaves the channel
// disabled; under OpticalResolution it yields the single tap 1.
std::array<float, 4> one_radius(float radius) { return {radius, radius, radius, 0.0f}; }

}  // namespace

// Maps zero and negative radii to 0 and caps the rest at kMaxFilterRadius; callers treat 0 as no
// filtering.
float sanitized_radius(float radius) {
  if (!(radius > 0.0f)) return 0.0f;  // NaN too
  return std::min(radius, kMaxFilterRadius);
}

// Fills `weights` with `count` samples of exp(-d²/2), where d = (i - centre) / sigma, normalised
// to sum 1; for count 5 the centre is index 2. The centre sample is exp(0) = 1, so the sum is
// never zero. A zero, negative or NaN sigma gives a single 1 at the centre, and count ≤ 0 gives an
// empty list.
void make_gaussian_weights(std::vector<float>& weights, int count, float sigma) {
  weights.assign(static_cast<std::size_t>(std::max(count, 0)), 0.0f);
  if (count <= 0) return;
  const int centre = static_cast<int>(std::floor(static_cast<float>(count) * 0.5f));
  if (!(sigma > 0.0f)) {
    weights[static_cast<std::size_t>(centre)] = 1.0f;
    return;
  }
  float sum = 0.0f;
  for (int i = 0; i < count; ++i) {
    const float d = static_cast<float>(i - centre) / sigma;
    weights[static_cast<std::size_t>(i)] = std::exp(-0.5f * d * d);
    sum += weights[static_cast<std::size_t>(i)];
  }
  for (float& w : weights) w /= sum;
}

// Produces a normalised, symmetric list of 2·reach+1 taps of a piecewise quadratic in t = d /
// radius that is zero once |t| reaches 1.5. Radius 4 traces as n = 6, m = 3, reach = 7: 15 taps,
// with d = ±6 and beyond at zero. Radius 2 traces as n = 3, raised to 4, then m = 2, reach = 7:
// again 15 taps.
void make_bspline_weights(float radius, std::vector<float>& weights) {
  weights.clear();
  radius = sanitized_radius(radius);
  // A sanitized radius of 0 (negative or NaN input too) is a one-tap identity; returning here also
  // keeps the division by radius below away from zero.
  if (radius == 0.0f) {
    weights.push_back(1.0f);
    return;
  }
  int n = static_cast<int>(std::ceil(1.5f * radius));
  if (n < 5) n = 4;
  const int m = static_cast<int>(std::ceil(static_cast<float>(n) * 0.5f));
  const int reach = m + (m % 2 == 0 ? 5 : 4);  // odd, so the list pairs up evenly
  float sum = 0.0f;
  for (int d = -reach; d <= reach; ++d) {
    const float t = static_cast<float>(d) / radius;
    float w = 0.0f;
    if (std::abs(t) <= 0.5f) {
      w = 1.3333334f - t * t;
    } else if (std::abs(t) < 1.5f) {
      w = 0.5f * (std::abs(t) - 1.5f) * (std::abs(t) - 1.5f);
    }
    weights.push_back(w);
    sum += w;
  }
  // The d = 0 tap is 1.3333334, so the sum is positive.
  for (float& w : weights) w /= sum;
}

// ---- UnaryKernel ------------------------------------------------------------------

UnaryKernel::UnaryKernel(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
                         std::shared_ptr<TextureHolder> destination, Options options,
                         const ChannelsTransform& transform, bool wait_until_completed,
                         const std::string& library_path)
    : Kernel(command_queue, kernel_names::pass, std::move(source), std::move(destination), wait_until_completed,
             library_path),
      options_(std::move(options)),
      transform_(transform),
      horizontal_(std::make_shared<Function>(command_queue, kernel_names::convolve_horizontal, wait_until_completed,
                                             library_path)),
      vertical_(std::make_shared<Function>(command_queue, kernel_names::convolve_vertical, wait_until_completed,
                                           library_path)) {
  // Scales start at 1 in both directions for every channel, so they are defined even when
  // build_weights returns early for missing parameters.
  scales_.fill(math::float2{1.0f, 1.0f});
  build_weights();
}

UnaryKernel::~UnaryKernel() = default;

// Replaces all options and always rebuilds; set_user_data instead skips the rebuild when the new
// parameters compare equal.
void UnaryKernel::set_options(Options options) {
  options_ = std::move(options);
  build_weights();
}

void UnaryKernel::set_user_data(std::optional<FilterParameters> user_data) {
  if (user_data == options_.user_data) return;
  options_.user_data = std::move(user_data);
  build_weights();
}

// For each of the four channels, asks the row and column weight functions for a tap list and
// scale, multiplies the taps by gain and uploads them. It then records each direction's count and
// scale, whether the channel is enabled (taps in either direction) and whether it is an identity.
void UnaryKernel::build_weights() {
  // Without parameters the weights of the last build stay.
  if (!options_.user_data) return;
  const CommandQueue queue = get_command_queue();
  std::vector<float> w;
  // Shared by both directions. An empty list clears the buffer and sets count 0 and scale 1, and a
  // non-positive scale from the function becomes 1. identity_ is only ever narrowed here: a
  // direction with taps keeps it true only for a single tap equal to 1 after gain, at scale 1.
  const auto build = [&](const WeightFunction& function, int c, std::shared_ptr<MemoryHolder>& buffer, int& count,
                         float& scale) {
    w.clear();
    // A null weight function yields no taps, so that direction gets count 0.
    const float s = function ? function(c, w, options_.user_data) : 1.0f;
    count = static_cast<int>(w.size());
    scale = s > 0.0f ? s : 1.0f;
    if (w.empty()) {
      buffer.reset();
      scale = 1.0f;
      return;
    }
    for (float& v : w) v *= options_.gain;
    identity_[static_cast<std::size_t>(c)] =
        identity_[static_cast<std::size_t>(c)] && w.size() == 1 && w[0] == 1.0f && scale == 1.0f;
    buffer = upload(queue, w);
  };
  for (int c = 0; c < 4; ++c) {
    const auto i = static_cast<std::size_t>(c);
    float horizontal = 1.0f;
    float vertical = 1.0f;
    // Reset for each channel before the two builds narrow it.
    identity_[i] = true;
    build(options_.row_weights, c, row_weights_[i], row_counts_[i], horizontal);
    build(options_.col_weights, c, column_weights_[i], column_counts_[i], vertical);
    scales_[i] = math::float2{horizontal, vertical};
    // A channel with taps in only one direction is still enabled; the other direction then runs
    // with count 0.
    enabled_[i] = row_counts_[i] > 0 || column_counts_[i] > 0;
    // A one-tap identity both ways: the plane would come back as it went.
    identity_[i] = identity_[i] && row_counts_[i] > 0 && column_counts_[i] > 0;
  }
}

void UnaryKernel::process() {
  const std::shared_ptr<TextureHolder> source = get_source();
  const std::shared_ptr<TextureHolder> destination = get_destination();
  // Does nothing until both textures are set.
  if (!source || !destination) return;
  const CommandQueue queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();
  // Channels without weights take the source's values: read by the joiner
  // from the source itself when it has the destination's size, else copied
  // into the destination first.
  const bool same_size =
      source->get_width() == destination->get_width() && source->get_height() == destination->get_height();
  const bool any_enabled = std::any_of(enabled_.begin(), enabled_.end(), [](bool on) { return on; });
  // When source and destination are one texture no copy is needed, since the unfiltered channels
  // are already in place.
  if (source != destination && (!same_size || !any_enabled)) {
    PassKernel(queue, source, destination, wait, library).process();
  }
  if (!any_enabled) return;

  // A channel the filter leaves as it is (a one-tap identity both ways, not
  // transformed) needs no plane when the join reads the source itself: it
  // takes the source's value made finite, as its plane would have held it.
  std::array<bool, 4> planned = enabled_;
  std::array<bool, 4> copied{};
  if (same_size) {
    for (std::size_t c = 0; c < 4; ++c) {
      // A transform changes the plane's values, so such a channel cannot be taken from the source
      // unchanged.
      const bool transformed = transform_.enabled[c] != 0 && transform_.direction != transform_none;
      copied[c] = enabled_[c] && identity_[c] && !transformed;
      planned[c] = enabled_[c] && !copied[c];
    }
    // If every enabled channel would be copied, planes are made for all enabled channels anyway,
    // so the splitter is never given an empty plan.
    if (std::none_of(planned.begin(), planned.end(), [](bool on) { return on; })) {
      planned = enabled_;
      copied = {};
    }
  }
  // The planes are kept for the next run with the same scales and channels
  // (ChannelsInput keeps them while the source's size stays): a filter run
  // every frame, or on several textures of one size, allocates them once.
  if (!split_ || !(split_scales_ == scales_) || split_planned_ != planned) {
    split_ = std::make_shared<ChannelsInput>(queue, source, transform_, scales_, planned, wait, library);
    split_scales_ = scales_;
    split_planned_ = planned;
    intermediate_.reset();
  } else {
    // On a cache hit only the source, transform and wait flag are rebound.
    split_->set_source(source);
    split_->set_transform(transform_);
    split_->set_wait_completed(wait);
  }
  split_->process();
  const std::shared_ptr<ChannelsHolder> planes = split_->get_channels();
  const ChannelsDesc plane_desc = planes->get_desc();
  // Reallocated when the planes' size changes, as with a new source size; its plan already matches
  // planned because a plan change reset it above.
  if (!intermediate_ || intermediate_->get_desc().width != plane_desc.width ||
      intermediate_->get_desc().height != plane_desc.height)
    intermediate_ = ChannelsHolder::Make(queue, plane_desc, planned);
  const std::shared_ptr<ChannelsHolder>& intermediate = intermediate_;

  horizontal_->set_wait_completed(wait);
  vertical_->set_wait_completed(wait);
  // Binds one direction's pass, reading `from` and writing `to`, with the channel's own plane
  // width and height as reported by get_width(c) and get_height(c); the dispatch size is that
  // width × height.
  const auto convolve = [&](Function& pass, const std::shared_ptr<MemoryHolder>& from,
                            const std::shared_ptr<MemoryHolder>& to, std::size_t c,
                            const std::shared_ptr<MemoryHolder>& weights, int count) {
    const std::size_t width = planes->get_width(c);
    const std::size_t height = planes->get_height(c);
    pass.execute([&](CommandEncoder& encoder) {
      encoder.set_arguments(CommandEncoder::kSourceArgument, from, to, static_cast<std::int32_t>(width),
                            static_cast<std::int32_t>(height), weights, static_cast<std::int32_t>(count),
                            options_.edge_mode, static_cast<std::int32_t>(c));
      return CommandEncoder::Size{width, height, 1};
    });
  };
  for (std::size_t c = 0; c < ChannelsHolder::size(); ++c) {
    const std::shared_ptr<MemoryHolder>& plane = planes->get_channel(c);
    const std::shared_ptr<MemoryHolder>& middle = intermediate->get_channel(c);
    // Channels outside the plan have no plane and are skipped.
    if (!plane || !middle) continue;
    // A direction without weights copies (count 0); its buffer is bound only
    // because the kernel takes one.
    const std::shared_ptr<MemoryHolder>& rows = row_weights_[c] ? row_weights_[c] : column_weights_[c];
    const std::shared_ptr<MemoryHolder>& columns = column_weights_[c] ? column_weights_[c] : row_weights_[c];
    // Row pass plane → middle, then column pass middle → plane, so each plane ends up holding its
    // filtered values for the join.
    convolve(*horizontal_, plane, middle, c, rows, row_counts_[c]);
    convolve(*vertical_, middle, plane, c, columns, column_counts_[c]);
  }
  // The reversed transform undoes the split's transform on the way into the destination.
  ChannelsOutput join(queue, destination, planes, transform_.reversed(), wait, library);
  // Only at equal size can the joiner read unplanned and copied channels straight from the source.
  if (same_size) {
    join.set_base(source);
    join.set_finite_copies(copied);
  }
  join.process();
}

// ---- GaussianBlur ---------------------------------------------------------------

float GaussianBlur::weights(int channel, std::vector<float>& weights,
                            const std::optional<FilterParameters>& user_data) {
  // Radii above kMaxWorkingRadius are halved until they fit, and the return value is the matching
  // 1/2^k. For radius 40 → 20 → 10 the scale is 4, the return 0.25 and sigma 5; with accuracy
  // 0.001, a = ceil(sqrt(-2·ln 0.001)·5) + 1 = 20 and b = ceil(6)·4 - 1 = 23, so count = 23 | 1 =
  // 23 taps.
  weights.clear();
  if (!user_data) return 1.0f;
  // std::get throws std::bad_variant_access if the parameters hold another alternative.
  const GaussianBlurOptions& options = std::get<GaussianBlurOptions>(*user_data);
  float r = sanitized_radius(options.radius.at(static_cast<std::size_t>(channel)));
  // Radius 0 (negative or NaN input too) yields no taps, so this direction gets count 0.
  if (r == 0.0f) return 1.0f;
  float scale = 1.0f;
  while (r > kMaxWorkingRadius) {
    scale *= 2.0f;
    r /= 2.0f;
  }
  const float sigma = r / 2.0f;
  const float accuracy = sanitized_accuracy(options.accuracy);
  const int a = static_cast<int>(std::ceil(std::sqrt(-2.0f * std::log(accuracy)) * sigma)) + 1;
  const int b = static_cast<int>(std::ceil(sigma + 1.0f)) * 4 - 1;
  // OR-ing with 1 forces an odd count, so the list has a single centre tap.
  int count = std::max(a, b) | 1;
  if (count < 4) count = 3;
  make_gaussian_weights(weights, count, sigma);
  return 1.0f / scale;
}

GaussianBlur::GaussianBlur(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
                           std::shared_ptr<TextureHolder> destination, const std::array<float, 4>& radius,
                           const ChannelsTransform& transform, std::int32_t edge_mode, float accuracy,
                           bool wait_until_completed, const std::string& library_path)
    : UnaryKernel(command_queue, std::move(source), std::move(destination),
                  Options{&GaussianBlur::weights, &GaussianBlur::weights, GaussianBlurOptions{radius, accuracy}, 1.0f,
                          edge_mode},
                  transform, wait_until_completed, library_path) {}

GaussianBlur::GaussianBlur(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
                           std::shared_ptr<TextureHolder> destination, float radius,
                           const ChannelsTransform& transform, std::int32_t edge_mode, float accuracy,
                           bool wait_until_completed, const std::string& library_path)
    : GaussianBlur(command_queue, std::move(source), std::move(destination), one_radius(radius), transform,
                   edge_mode, accuracy, wait_until_completed, library_path) {}

// Keeps the current accuracy when the parameters are Gaussian ones and uses 0.001 otherwise;
// set_user_data rebuilds only if the new parameters differ.
void GaussianBlur::set_radius(const std::array<float, 4>& radius) {
  Options options = get_options();
  float accuracy = 0.001f;
  if (options.user_data) {
    if (const auto* gaussian = std::get_if<GaussianBlurOptions>(&*options.user_data)) accuracy = gaussian->accuracy;
  }
  set_user_data(GaussianBlurOptions{radius, accuracy});
}

// ---- OpticalResolution ------------------------------------------------------------

float OpticalResolution::weights(int channel, std::vector<float>& weights,
                                 const std::optional<FilterParameters>& user_data) {
  // Every radius, 0 included, yields at least one tap, so both directions of every channel are
  // enabled; the scale is always 1.
  weights.clear();
  if (!user_data) return 1.0f;
  const DeresolutionOptions& options = std::get<DeresolutionOptions>(*user_data);
  make_bspline_weights(options.radius.at(static_cast<std::size_t>(channel)), weights);
  return 1.0f;
}

// Built without textures, so process returns early until a source and destination are supplied.
OpticalResolution::OpticalResolution(CommandQueue command_queue, const std::array<float, 4>& radius,
                                     const ChannelsTransform& transform, std::int32_t edge_mode,
                                     bool wait_until_completed, const std::string& library_path)
    : UnaryKernel(command_queue, nullptr, nullptr,
                  Options{&OpticalResolution::weights, &OpticalResolution::weights, DeresolutionOptions{radius}, 1.0f,
                          edge_mode},
                  transform, wait_until_completed, library_path) {}

OpticalResolution::OpticalResolution(CommandQueue command_queue, float radius, const ChannelsTransform& transform,
                                     std::int32_t edge_mode, bool wait_until_completed,
                                     const std::string& library_path)
    : OpticalResolution(command_queue, one_radius(radius), transform, edge_mode, wait_until_completed,
                        library_path) {}

}  // namespace velmarin
