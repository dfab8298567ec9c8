#pragma once
// Double-precision models of the optical stages, step by step as their
// kernels and filters compute, for comparing GPU results: the stage alone in
// the kernel tests, the chain around it in the bundle's render tests.
//
//   const reference::Picture expected = reference::halation(state.halation_options, picture);

#include "filter_models.h"
#include "velmarin/states/optics.h"

namespace velmarin::reference {

// The halation stage at a working size equal to the frame's (a frame no
// taller than the basic size), opaque overlays, no overscan mask.
Picture halation(const states::Halation& h, const Picture& source);

}  // namespace velmarin::reference
