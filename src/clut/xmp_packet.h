#pragma once
// XMP packets decoded into their items, the only place that sees the XMP
// library (its headers are heavy and stay in xmp_packet.cpp).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velmarin/common/error.h"

namespace velmarin::xmp {

// One decoded item, as the library reports it: "Xmp." + prefix + "." + path.
struct Item {
  std::string key;
  std::int32_t type_id = 0;  // the library's type id of the value
  std::string text;          // the value's text form (array items joined with ", ")
  bool is_array = false;     // a simple array decoded into one value
  std::vector<std::string> array_items;  // its items, in order
};

// The library's type id of plain text values.
std::int32_t text_type_id();

// The packet's items in document order; false when the parser refuses the
// packet. The parser is initialised once per process and never shut down;
// decodes run one at a time under a process-wide mutex, taken last (no other
// lock is taken while it is held).
bool decode(std::string_view packet, std::vector<Item>& items);

}  // namespace velmarin::xmp
