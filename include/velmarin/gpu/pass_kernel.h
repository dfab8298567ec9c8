#pragma once
// PassKernel: copies its source into its destination. Equal sizes copy texel
// for texel; other sizes are resampled corner to corner (bilinear), so the
// destination's first and last rows and columns take the source's.
//
//   PassKernel copy(queue, source, destination);
//   copy.process();                    // or copy.process(other_source, other_destination)
//
// The filter chain makes one for its final copy; stages run one in place of a
// profile they cannot have. Launch failures propagate as std::runtime_error.

#include <memory>
#include <string>

#include "velmarin/gpu/function.h"

namespace velmarin {

class PassKernel : public Kernel {
 public:
  PassKernel(CommandQueue command_queue, std::shared_ptr<TextureHolder> source = nullptr,
             std::shared_ptr<TextureHolder> destination = nullptr,
             bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");
};

}  // namespace velmarin
