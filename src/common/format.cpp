/*
 * Formats printf-style text into a std::string through one fixed stack buffer; format_error puts
 * kErrorPrefix in front of the formatted text.
 */
#include "velmarin/common/format.h"

#include <cstdio>

namespace velmarin {

namespace {
constexpr std::size_t kFormatBufferSize = 1024;
}

std::string format_plain_v(const char* format, va_list args) {
  // Output longer than 1023 characters is cut off, since vsnprintf stops at the buffer size and
  // the string ends at the terminator.
  char buffer[kFormatBufferSize] = {};
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  return std::string(buffer);
}

std::string format_plain(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_plain_v(format, args);
  va_end(args);
  return text;
}

std::string format_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_plain_v(format, args);
  va_end(args);
  return kErrorPrefix + text;
}

}  // namespace velmarin
