/*
 * Ties integer error codes to std::error_code through one shared category and carries them, with
 * an optional message, in Error. A default Error holds ok. message() prefers the stored text and
 * otherwise falls back to the category, which names only ok and unsupported_format.
 */
#include "velmarin/common/error.h"

namespace velmarin {

const char* ErrorCategory::name() const noexcept { return "Velmarin"; }

std::string ErrorCategory::message(int value) const {
  switch (value) {
    case error_codes::ok:
      return "OK";
    case error_codes::unsupported_format:
      return "Not supported format";
    default:
      return "Unknown error";
  }
}

// Compares raw values only, so a code of any category matches a condition of equal number.
bool ErrorCategory::equivalent(const std::error_code& code, int condition) const noexcept {
  return code.value() == condition;
}

const ErrorCategory& ErrorCategory::instance() {
  static const ErrorCategory category;
  return category;
}

std::error_code make_error_code(int value) { return {value, ErrorCategory::instance()}; }

Error::Error() : code_(make_error_code(error_codes::ok)) {}

Error::Error(const std::error_code& code, const std::string& message) : code_(code), message_(message) {}

Error::Error(int value, const std::string& message) : code_(make_error_code(value)), message_(message) {}

std::string Error::message() const {
  if (!message_.empty()) return message_;
  return code_.category().message(code_.value());
}

}  // namespace velmarin
