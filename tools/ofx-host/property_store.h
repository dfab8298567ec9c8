#pragma once
// The host side of OFX property sets: typed, indexed values behind the
// property suite. A handle is the address of a PropertyStore; the suite checks
// a tag before trusting it.

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ofx/ofx_api.h"

namespace velmarin::ofxhost {

enum class PropertyType { Int, Double, String, Pointer };

struct Property {
  PropertyType type = PropertyType::Int;
  std::vector<int> ints;
  std::vector<double> doubles;
  std::vector<std::string> strings;
  std::vector<void*> pointers;

  int size() const;
  // Grows to `count` entries, new ones zero or empty.
  void resize(int count);
};

class PropertyStore {
 public:
  PropertyStore() = default;
  PropertyStore(const PropertyStore& other);
  PropertyStore& operator=(const PropertyStore& other);

  OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
  // The store behind a handle, or null when the handle is not one.
  static PropertyStore* from(OfxPropertySetHandle handle);

  // Host-side access: creates or replaces the whole value.
  void set_ints(const std::string& name, std::vector<int> values);
  void set_doubles(const std::string& name, std::vector<double> values);
  void set_strings(const std::string& name, std::vector<std::string> values);
  void set_pointers(const std::string& name, std::vector<void*> values);
  void set_int(const std::string& name, int value) { set_ints(name, {value}); }
  void set_double(const std::string& name, double value) { set_doubles(name, {value}); }
  void set_string(const std::string& name, const std::string& value) { set_strings(name, {value}); }
  void set_pointer(const std::string& name, void* value) { set_pointers(name, {value}); }
  void erase(const std::string& name);

  bool has(const std::string& name) const;
  int get_int(const std::string& name, int index = 0, int fallback = 0) const;
  double get_double(const std::string& name, int index = 0, double fallback = 0.0) const;
  std::string get_string(const std::string& name, int index = 0, const std::string& fallback = {}) const;
  void* get_pointer(const std::string& name, int index = 0) const;
  // A copy of every property, by name.
  std::map<std::string, Property> snapshot() const;

  // Suite-level access with OFX statuses. Setting an index past the end grows
  // the property; a value of another type than the property's is refused.
  OfxStatus suite_set(const char* name, PropertyType type, int index, const void* value);
  // Sets all `count` values at once: the property then holds exactly those.
  OfxStatus suite_set_n(const char* name, PropertyType type, int count, const void* values);
  OfxStatus suite_get(const char* name, PropertyType type, int index, void* value);
  OfxStatus suite_dimension(const char* name, int* count);
  OfxStatus suite_reset(const char* name);

  // Property names that every property set answers as unknown, to play a
  // host that predates them. Set before plug-ins are loaded.
  static void set_lacking(std::set<std::string> names);

 private:
  // Under mutex_: the property, made with `type` when new; null when it
  // already holds values of another type.
  Property* typed(const char* name, PropertyType type);

  static constexpr std::uint32_t kTag = 0x4f465850;  // "OFXP"
  std::uint32_t tag_ = kTag;
  mutable std::mutex mutex_;  // guards props_: plug-ins may read properties from several threads
  std::map<std::string, Property> props_;
};

const OfxPropertySuiteV1* property_suite();

}  // namespace velmarin::ofxhost
