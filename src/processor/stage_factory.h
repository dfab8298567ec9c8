#pragma once
// How the chains make their stages: every stage on the chain's queue, with the
// chain's wait flag and library path and with empty textures, which the
// filter hands over when it runs.

#include <cstdint>
#include <memory>
#include <string>

#include "velmarin/gpu/gpu_types.h"
#include "velmarin/kernels/stream_transform.h"

namespace velmarin::processor {

struct StageFactory {
  CommandQueue command_queue;
  bool wait_until_completed;
  const std::string& library_path;

  // A stage whose constructor takes (queue, arguments..., source, destination,
  // wait, library path), stored in `slot`.
  template <class Stage, class... Arguments>
  std::shared_ptr<Stage>& make(std::shared_ptr<Stage>& slot, Arguments&&... arguments) const {
    slot = std::make_shared<Stage>(command_queue, std::forward<Arguments>(arguments)..., nullptr, nullptr,
                                   wait_until_completed, library_path);
    return slot;
  }

  // A stream transform at full impact.
  std::shared_ptr<StreamTransform>& stream(std::shared_ptr<StreamTransform>& slot, const StreamSpace& space,
                                           std::int32_t direction) const {
    slot = std::make_shared<StreamTransform>(command_queue, nullptr, nullptr, space, direction, 1.0f,
                                             wait_until_completed, library_path);
    return slot;
  }
};

}  // namespace velmarin::processor
