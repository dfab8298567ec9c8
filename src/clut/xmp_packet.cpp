#include "xmp_packet.h"

#include <exiv2/error.hpp>
#include <exiv2/value.hpp>
#include <exiv2/xmp_exiv2.hpp>

#include <exception>
#include <mutex>

#include "velmarin/common/log.h"

namespace velmarin::xmp {

namespace {

// The XMP toolkit's own lock, which it takes around its global tables.
std::recursive_mutex& toolkit_mutex() {
  static std::recursive_mutex mutex;  // guards the toolkit's globals
  return mutex;
}

void toolkit_lock(void*, bool lock) {
  if (lock) {
    toolkit_mutex().lock();
  } else {
    toolkit_mutex().unlock();
  }
}

// The library's messages (a refused packet, a prefix bound anew) would go to
// the host's standard error.
void log_message(int level, const char* text) {
  switch (static_cast<Exiv2::LogMsg::Level>(level)) {
    case Exiv2::LogMsg::debug:
    case Exiv2::LogMsg::info:
      log::debug("XMP library: %s", text);
      return;
    case Exiv2::LogMsg::warn:
    case Exiv2::LogMsg::error:
    case Exiv2::LogMsg::mute:
      log::error("XMP library: %s", text);
      return;
  }
}

// The handler is the shared library's, process-wide: it is handed back before
// this module unloads, so the library never calls into unmapped code.
struct LogRoute {
  LogRoute() { Exiv2::LogMsg::setHandler(log_message); }
  ~LogRoute() {
    if (Exiv2::LogMsg::handler() == log_message) Exiv2::LogMsg::setHandler(Exiv2::LogMsg::defaultHandler);
  }
};

// Shutting the toolkit down while another thread decodes crashes it, so it is
// started once and left running until the process ends.
void initialise_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::XmpParser::initialize(toolkit_lock, nullptr);
    static const LogRoute route;
  });
}

std::mutex& decode_mutex() {
  static std::mutex mutex;  // guards every decode; innermost: nothing else is locked under it
  return mutex;
}

}  // namespace

std::int32_t text_type_id() { return Exiv2::xmpText; }

bool decode(std::string_view packet, std::vector<Item>& items) {
  items.clear();
  initialise_once();
  std::scoped_lock guard(decode_mutex());
  try {
    Exiv2::XmpData data;
    if (Exiv2::XmpParser::decode(data, std::string(packet)) != 0) return false;
    items.reserve(data.count());
    for (const Exiv2::Xmpdatum& datum : data) {
      Item item;
      item.key = datum.key();
      const Exiv2::Value& value = datum.value();
      item.type_id = static_cast<std::int32_t>(value.typeId());
      item.text = value.toString();
      item.is_array = item.type_id == Exiv2::xmpBag || item.type_id == Exiv2::xmpSeq || item.type_id == Exiv2::xmpAlt;
      if (item.is_array) {
        for (long n = 0; n < value.count(); ++n) item.array_items.push_back(value.toString(n));
      }
      items.push_back(std::move(item));
    }
    return true;
  } catch (const std::exception&) {
    items.clear();
    return false;
  }
}

}  // namespace velmarin::xmp
