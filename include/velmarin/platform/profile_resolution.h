#pragma once
// Resolution of the State's camera profile reference against the user's
// camera catalogue: the id becomes a LUT file path, a cache folder and an
// existence flag that the camera profile stage reads.

#include <string>

#include "velmarin/common/error.h"
#include "velmarin/states/state.h"

namespace velmarin::platform {

class User;

// Sets input.camera.profile.id to `id`. When the input stream is the camera
// stream, also fills the reference from the catalogue: its folders always,
// and, when the catalogue holds the profile, its id, hash and path, whether
// the file is readable, input.camera.enabled true and film.compression_enabled
// false. Returns the catalogue's Error when it lacks the profile (the State
// then keeps the new id and folders), else success.
Error resolve_camera_profile(State& state, const std::string& id, const User& user);

}  // namespace velmarin::platform
