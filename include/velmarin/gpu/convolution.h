#pragma once
// Separable filters on single-channel planes: UnaryKernel splits a texture
// into one float plane per channel, convolves each plane with a horizontal and
// a vertical weight list of its own and joins the planes back. The weight lists
// come from two weight functions evaluated per channel with the filter's
// parameters, so one class serves every separable filter:
//
//   GaussianBlur blur(queue, source, destination, {4.0f, 4.0f, 4.0f, 0.0f});
//   blur.process();                                   // source may be the destination
//   blur.set_radius({40.0f, 40.0f, 40.0f, 0.0f});     // weights rebuilt once, here
//
// A weight function fills the list of a channel and returns the channel's plane
// scale (the fraction of the texture's width or height its plane has); an
// empty list leaves the channel out of that direction. Tap k of a list of n
// weights, k from -n/2 to n/2, reads the element k away with weight
// weights[k + n/2]; taps past the plane follow the edge mode. Weights are
// rebuilt and uploaded when the options change, never at a run.
//
// The destination is always written: it first takes the source (when it is
// another texture), then every filtered channel; channels without weights keep
// the source's values.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velmarin/gpu/channels.h"
#include "velmarin/gpu/function.h"

namespace velmarin {

class MemoryHolder;

// The kernels' VLMR_EdgeMode. Any other value acts as clamp.
enum EdgeMode : std::int32_t {
  edge_clamp = 0,   // the edge element repeats
  edge_border = 1,  // taps outside the plane count 0
  edge_mirror = 2,  // reflected without repeating the edge element: -1 reads 1
};

struct GaussianBlurOptions {
  std::array<float, 4> radius{};  // per channel, in texels; 0 leaves the channel alone
  float accuracy = 0.001f;         // relative weight at which the Gaussian is cut off
  bool operator==(const GaussianBlurOptions&) const = default;
};

struct DeresolutionOptions {
  std::array<float, 4> radius{};  // per channel, in texels
  bool operator==(const DeresolutionOptions&) const = default;
};

// The parameters a weight function reads.
using FilterParameters = std::variant<GaussianBlurOptions, DeresolutionOptions>;

// Radii that are NaN or negative become 0, and they are capped at kMaxFilterRadius.
inline constexpr float kMaxFilterRadius = 1e5f;
float sanitized_radius(float radius);

class UnaryKernel : public Kernel {
 public:
  // (channel 0..3, weights to fill, parameters) -> the channel's plane scale.
  using WeightFunction =
      std::function<float(int channel, std::vector<float>& weights, const std::optional<FilterParameters>& user_data)>;

  struct Options {
    WeightFunction row_weights;
    WeightFunction col_weights;
    std::optional<FilterParameters> user_data;
    float gain = 1.0f;  // multiplies every weight of both lists
    std::int32_t edge_mode = edge_clamp;
  };

  // Builds the weights; throws what a weight function throws (a user data of
  // the other kind is std::bad_variant_access).
  UnaryKernel(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
              std::shared_ptr<TextureHolder> destination, Options options, const ChannelsTransform& transform,
              bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");
  ~UnaryKernel() override;

  // Nothing without a source or a destination.
  void process() override;
  using Kernel::process;

  // Replaces the options and rebuilds the weights.
  virtual void set_options(Options options);
  virtual Options& get_options() { return options_; }
  virtual const Options& get_options() const { return options_; }
  // Replaces the parameters; rebuilds the weights when they differ.
  virtual void set_user_data(std::optional<FilterParameters> user_data);

  // Used from the next process.
  void set_transform(const ChannelsTransform& transform) { transform_ = transform; }
  const ChannelsTransform& get_transform() const { return transform_; }

  // Per channel: the weight count of each direction (0: none) and the plane
  // scales, as last built.
  int row_count(std::size_t channel) const { return row_counts_.at(channel); }
  int column_count(std::size_t channel) const { return column_counts_.at(channel); }
  math::float2 plane_scale(std::size_t channel) const { return scales_.at(channel); }

 private:
  void build_weights();

  Options options_;
  ChannelsTransform transform_;
  std::array<std::shared_ptr<MemoryHolder>, 4> row_weights_;
  std::array<int, 4> row_counts_{};
  std::array<std::shared_ptr<MemoryHolder>, 4> column_weights_;
  std::array<int, 4> column_counts_{};
  std::array<math::float2, 4> scales_;
  std::array<bool, 4> enabled_{};
  // Per channel: both lists are the one-tap identity, at full size.
  std::array<bool, 4> identity_{};
  // The planes of the last run and their intermediates, with the scales and
  // channels they were made for.
  std::shared_ptr<ChannelsInput> split_;
  std::shared_ptr<ChannelsHolder> intermediate_;
  std::array<math::float2, 4> split_scales_;
  std::array<bool, 4> split_planned_{};
  std::shared_ptr<Function> horizontal_;  // "kernel_convolve_horizontal"
  std::shared_ptr<Function> vertical_;    // "kernel_convolve_vertical"
};

// A per-channel Gaussian of sigma = radius / 2, on planes halved until the
// working radius is at most 17, so a pass has at most 39 weights at accuracy
// 0.001 (53 at 1e-8) whatever the radius. Accuracy is clamped to [1e-12, 0.5].
class GaussianBlur : public UnaryKernel {
 public:
  GaussianBlur(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
               std::shared_ptr<TextureHolder> destination, const std::array<float, 4>& radius,
               const ChannelsTransform& transform = {}, std::int32_t edge_mode = edge_clamp,
               float accuracy = 0.001f, bool wait_until_completed = kDefaultWaitUntilCompleted,
               const std::string& library_path = "");
  // Radius {radius, radius, radius, 0}: alpha keeps the source's.
  GaussianBlur(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
               std::shared_ptr<TextureHolder> destination, float radius, const ChannelsTransform& transform = {},
               std::int32_t edge_mode = edge_clamp, float accuracy = 0.001f,
               bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");

  // Keeps the accuracy (0.001 when the filter has no Gaussian parameters).
  void set_radius(const std::array<float, 4>& radius);

  // The weight function of both directions.
  static float weights(int channel, std::vector<float>& weights, const std::optional<FilterParameters>& user_data);
};

// Softening by the piecewise-quadratic kernel of make_bspline_weights, at full
// size. Made without textures; run through process(source, destination).
class OpticalResolution : public UnaryKernel {
 public:
  OpticalResolution(CommandQueue command_queue, const std::array<float, 4>& radius,
                    const ChannelsTransform& transform = {}, std::int32_t edge_mode = edge_clamp,
                    bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");
  // Radius {radius, radius, radius, 0}.
  OpticalResolution(CommandQueue command_queue, float radius, const ChannelsTransform& transform = {},
                    std::int32_t edge_mode = edge_clamp, bool wait_until_completed = kDefaultWaitUntilCompleted,
                    const std::string& library_path = "");

  static float weights(int channel, std::vector<float>& weights, const std::optional<FilterParameters>& user_data);
};

// `count` Gaussian weights of `sigma` centred on index count / 2, summing to 1;
// a sigma that is not above 0 gives the identity (1 at the centre).
void make_gaussian_weights(std::vector<float>& weights, int count, float sigma);
// The piecewise-quadratic kernel of `radius` (4/3 - t^2 inside |t| <= 1/2,
// (|t| - 3/2)^2 / 2 out to 3/2), normalised; radius 0 gives {1}.
void make_bspline_weights(float radius, std::vector<float>& weights);

}  // namespace velmarin
