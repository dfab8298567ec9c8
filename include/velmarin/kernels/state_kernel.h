#pragma once
// StateKernel: a stage that reads its settings from its own copy of the
// frame's State. The frame processor hands each built stage the State with
// update() before the frame runs; the stage binds what it needs at launch, so
// a launch uses the values of the last update.

#include <memory>
#include <string>

#include "velmarin/gpu/function.h"
#include "velmarin/states/state.h"

namespace velmarin {

class StateKernel : public Kernel {
 public:
  StateKernel(CommandQueue command_queue, const std::string& kernel_name, const State& state,
              std::shared_ptr<TextureHolder> source, std::shared_ptr<TextureHolder> destination,
              bool wait_until_completed, const std::string& library_path);

  // Replaces the copy as a whole.
  virtual void update(const State& state);

  const State& get_state() const { return state_; }

 private:
  State state_;
};

}  // namespace velmarin
