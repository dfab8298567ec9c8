#pragma once
// Failures outside a render that the user would otherwise never learn of:
// each goes to the host as one error message and into the plug-in's log.
// Release builds log nothing, so the message is what the user sees.
//
//   catch (...) { failure = std::current_exception(); }
//   // ...the lock released...
//   post_creation_failure(handle, label, failure);

#include <exception>
#include <string>
#include <string_view>

#include "ofx/ofx_image_effect.h"

namespace velmarin::ofx {

// The failure `error` holds, as a clause for a sentence to the user: "the
// host does not know the property OfxParamPropType".
std::string failure_reason(const std::exception_ptr& error);

// Each posts one error and logs it. A host without a message suite, or one
// answering that it lacks the feature, shows nothing; neither is a failure.
// They never throw, so a caller may report and then rethrow what it caught,
// its status unchanged. Call them with no lock held: the host may call back
// into the plug-in while it shows the message.

// "<effect_label> could not be created: <reason>." on the instance handle,
// the reason being `failure`.
void post_creation_failure(OfxImageEffectHandle instance, std::string_view effect_label,
                           const std::exception_ptr& failure) noexcept;

// That the host lacks the string-choice params the effect needs, on the
// descriptor handle of a describe action.
void post_missing_string_choices(OfxImageEffectHandle descriptor) noexcept;

}  // namespace velmarin::ofx
