#include "velmarin/ofx/host_messages.h"

#include <new>

#include "ofx/support/exceptions.h"
#include "ofx/support/image_effect.h"
#include "velmarin/common/log.h"

namespace velmarin::ofx {

namespace {

constexpr const char* kMissingStringChoices =
    "The host lacks OFX 1.5 string-choice parameters, which this effect needs.";

// A reason ends the sentence it is put in, so it brings no full stop or
// line break of its own.
std::string as_clause(std::string text) {
  while (!text.empty() && (text.back() == '.' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text.empty() ? "an unknown error occurred" : text;
}

void post_error(OfxImageEffectHandle handle, const std::string& text) noexcept {
  log::error("%s", text.c_str());
  OFX::Message::post(handle, OFX::Message::eMessageError, text, text);
}

}  // namespace

std::string failure_reason(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const OFX::Exception::Suite& e) {
    return std::string("a host call failed with ") + e.what();
  } catch (const OFX::Exception::PropertyUnknownToHost& e) {
    return std::string("the host does not know the property ") + e.what();
  } catch (const OFX::Exception::PropertyValueIllegalToHost& e) {
    return std::string("the host refused a value of the property ") + e.what();
  } catch (const std::bad_alloc&) {
    return "there was not enough memory";
  } catch (const std::exception& e) {
    return as_clause(e.what());
  } catch (...) {
    return as_clause("");
  }
}

void post_creation_failure(OfxImageEffectHandle instance, std::string_view effect_label,
                           const std::exception_ptr& failure) noexcept {
  try {
    post_error(instance, std::string(effect_label) + " could not be created: " + failure_reason(failure) + ".");
  } catch (...) {
    // Only building the text can fail here, and then the host keeps the status alone.
  }
}

void post_missing_string_choices(OfxImageEffectHandle descriptor) noexcept {
  try {
    post_error(descriptor, kMissingStringChoices);
  } catch (...) {
    // As above: only the text's copy can fail.
  }
}

}  // namespace velmarin::ofx
