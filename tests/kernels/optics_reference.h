#pragma once
// Double-precision models of the optical stages, step by step as their
// kernels and filters compute, for comparing GPU results: the stage alone in
// the kernel tests, the chain around it in the bundle's render tests.
//
//   const reference::Picture expected = reference::halation(state.halation_options, picture);
//   const reference::Picture glow = reference::bloom(state.bloom_options, picture);

#include "filter_models.h"
#include "velmarin/states/optics.h"

namespace velmarin::reference {

// The kernels' smoothstep, defined for edges that meet or cross: then a step
// at e0, 1 from e0 upwards.
double smoothstep(double e0, double e1, double x);

// The halation stage at a working size equal to the frame's (a frame no
// taller than the basic size), opaque overlays, no overscan mask.
Picture halation(const states::Halation& h, const Picture& source);

// The bloom stage at any working size, no overscan mask: the frame with its
// glow, or with the mask view on the saturated glow alone. Every filter runs
// as the toolkit's does, the 16-bit textures rounded where the stage and its
// filters keep them; the blurs' reduced copies included.
Picture bloom(const states::Bloom& b, const Picture& source);

// The fast blur (Gaussian mode) of `radius` into a picture of the input's
// size, shrunk copies and 16-bit passes included; `half_result` rounds the
// result as a 16-bit destination stores it.
Picture fast_blur(const Picture& in, float radius, bool half_result);

}  // namespace velmarin::reference
