#pragma once
// The JSON form of the State, the document the LUT generator reads.
//
//   std::ostringstream out;
//   if (const Error error = state_to_json(state, out, user); error.is_error()) ... nothing was written
//
// The document is one object whose only key is "state". Every versioned type
// records its class version (velmarin/states/class_versions.h) once, in the
// first object of that type, as "cereal_class_version"; keys follow the
// written order the preset readers expect, which is not declaration order.
//
// The document is built in memory and reaches `out` only when it is complete
// and valid: a non-finite float or a string that is not UTF-8 gives Error 400
// naming the key, and `out` stays untouched. A stream that fails while
// taking the document gives Error 400 too.

#include <ostream>

#include "velmarin/common/error.h"
#include "velmarin/states/state.h"

namespace velmarin {

namespace platform {
class User;
}

// Writes a copy of `state` whose profile references are resolved against
// `user` (the resolution's own error is not one of this call: the copy is
// written with what it left). The caller keeps `state` from changing during
// the call. Safe on several threads at once.
Error state_to_json(const State& state, std::ostream& out, const platform::User& user);

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace velmarin
