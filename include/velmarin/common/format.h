#pragma once
// printf-style text builders with a fixed 1024-byte buffer: longer texts are cut
// at 1023 bytes, which keeps every message bounded whatever the arguments hold.

#include <cstdarg>
#include <string>

namespace velmarin {

inline constexpr const char* kErrorPrefix = "Velmarin error: ";

// "Velmarin error: " followed by the formatted text.
std::string format_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same formatting without the prefix.
std::string format_plain(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string format_plain_v(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

}  // namespace velmarin
