#pragma once
// The plug-in's recoverable-failure record and its error category.
//
// Loaders, storages, texture copies and the companion-tool launcher return an
// Error (or an Expected<T>) instead of throwing. GPU back-end and allocation
// failures are exceptions and do not use this type.

#include <expected>
#include <string>
#include <system_error>

namespace velmarin {

// Codes in use across the plug-in. No other value is produced.
namespace error_codes {
inline constexpr int ok = 0;
inline constexpr int unsupported_format = 300;
inline constexpr int exception = 400;          // a caught exception or a system failure, with its text
inline constexpr int launch_failed = 500;      // a companion tool could not be started
inline constexpr int not_found = 602;          // a missing file, profile, repository or gate
inline constexpr int memory_object = 603;      // a missing or too small GPU memory object
inline constexpr int unparsable = 604;         // an unparsable profile file or a read-only catalogue
inline constexpr int not_accessible = 605;     // a path that is missing or not accessible
}  // namespace error_codes

class ErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override;
  std::string message(int value) const override;
  // Compares values only: a code of another category with the same value is equivalent.
  bool equivalent(const std::error_code& code, int condition) const noexcept override;
  using std::error_category::equivalent;

  static const ErrorCategory& instance();
};

std::error_code make_error_code(int value);

class Error {
 public:
  // Success: value 0, empty message.
  Error();
  Error(const std::error_code& code, const std::string& message);
  Error(int value, const std::string& message);

  const std::error_code& code() const { return code_; }
  int value() const { return code_.value(); }
  // The stored message, or the category's text for the code when none is stored.
  std::string message() const;
  bool is_error() const { return code_.value() != 0; }

 private:
  std::error_code code_;
  std::string message_;
};

template <typename T>
using Expected = std::expected<T, Error>;

}  // namespace velmarin
