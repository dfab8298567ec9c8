#pragma once
// StreamTransform: applies a colour stream in one direction, as the first
// (VLMR_Inverse, stream to working space) or last (VLMR_Forward, working space
// to stream) stage of a chain.
//
//   StreamTransform to_working(queue, source, destination, state.input.space, VLMR_Inverse, 1.0f);
//   to_working.process();
//
// The stream's table comes from the process-wide StreamClutCache, uploaded
// once per queue, stream and direction. When the cache cannot provide it, the
// launch fails with a std::runtime_error naming the stream; the kernel is
// never launched with an unbound table. A stream without curves or a table for
// the direction, applied at full impact, leaves the picture as it is, so a
// Filter skips it (is_pass_through). Used by the rendering thread of its chain
// only.

#include <cstdint>
#include <memory>
#include <string>

#include "velmarin/gpu/function.h"
#include "velmarin/processor/stream_space.h"

namespace velmarin {

class StreamTransform : public Kernel {
 public:
  // `direction` is a VLMR_TransformDirection; `impact` mixes the input
  // clamped to [0, 1] (0) with the transformed picture (1).
  StreamTransform(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
                  std::shared_ptr<TextureHolder> destination, const StreamSpace& space, std::int32_t direction,
                  float impact, bool wait_until_completed = kDefaultWaitUntilCompleted,
                  const std::string& library_path = "");

  // Binds the table (2), gamma and log curves (3, 4), the colour matrices
  // (5, 6), the direction (7), whether the table and the curves apply (8, 9)
  // and the impact (10).
  void setup(CommandEncoder& encoder) override;

  // No curves and no table for the direction, at full impact: every value
  // stays as it is (values above 2 to within one unit in the last place).
  bool is_pass_through() const override;

  const StreamSpace& get_space() const { return space_; }
  std::int32_t get_direction() const { return direction_; }
  float get_impact() const { return impact_; }

 private:
  StreamSpace space_ = make_default_space();
  std::int32_t direction_;
  float impact_;
};

}  // namespace velmarin
