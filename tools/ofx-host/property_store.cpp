/*
 * Keeps named, typed and indexed values for OFX property sets and hands them to plug-ins through
 * the property suite table at the end. Host code uses the set_ and get_ methods, which replace
 * whole values and answer misses with fallbacks. The suite functions turn a handle into a store
 * with from(), then call the suite_ methods, which answer with OFX statuses. Every access to
 * props_ holds the store's own mutex, while the lacking names are one set shared by all stores and
 * read without a lock. The first writer of a name fixes its type, and suite writes of another type
 * are then refused.
 */
#include "property_store.h"

#include <cstring>

namespace velmarin::ofxhost {
namespace {

// A function-local static, built on first use, so every store and every call sees the same set.
std::set<std::string>& lacking() {
  static std::set<std::string> names;
  return names;
}

bool is_lacking(const char* name) { return lacking().count(name) != 0; }

}  // namespace

// Counts only the vector that matches the type; the other three are ignored. The last return is
// reached only by a value outside the four enumerators.
int Property::size() const {
  switch (type) {
    case PropertyType::Int: return static_cast<int>(ints.size());
    case PropertyType::Double: return static_cast<int>(doubles.size());
    case PropertyType::String: return static_cast<int>(strings.size());
    case PropertyType::Pointer: return static_cast<int>(pointers.size());
  }
  return 0;
}

// Shrinks as well as grows, and only the vector of the current type is touched.
void Property::resize(int count) {
  const auto n = static_cast<std::size_t>(count);
  switch (type) {
    case PropertyType::Int: ints.resize(n, 0); break;
    case PropertyType::Double: doubles.resize(n, 0.0); break;
    case PropertyType::String: strings.resize(n); break;
    case PropertyType::Pointer: pointers.resize(n, nullptr); break;
  }
}

// Reading through snapshot() holds the other store's lock while it is copied; the new store gets a
// fresh mutex and the default tag.
PropertyStore::PropertyStore(const PropertyStore& other) : props_(other.snapshot()) {}

// The copy is taken before this store's lock is taken, so the two locks are never held together,
// and two stores assigned to each other cannot wait on each other. Self-assignment is skipped.
PropertyStore& PropertyStore::operator=(const PropertyStore& other) {
  if (this != &other) {
    auto copy = other.snapshot();
    std::lock_guard lock(mutex_);
    props_ = std::move(copy);
  }
  return *this;
}

// The tag read through the cast pointer tells a store from other handles: a null handle or a tag
// other than kTag gives null, which the suite turns into kOfxStatErrBadHandle.
PropertyStore* PropertyStore::from(OfxPropertySetHandle handle) {
  auto* store = reinterpret_cast<PropertyStore*>(handle);
  if (store == nullptr || store->tag_ != kTag) {
    return nullptr;
  }
  return store;
}

// Unlike suite_set, this replaces a property of any type, so the host can change a value's type.
void PropertyStore::set_ints(const std::string& name, std::vector<int> values) {
  std::lock_guard lock(mutex_);
  Property p;
  p.type = PropertyType::Int;
  p.ints = std::move(values);
  props_[name] = std::move(p);
}

void PropertyStore::set_doubles(const std::string& name, std::vector<double> values) {
  std::lock_guard lock(mutex_);
  Property p;
  p.type = PropertyType::Double;
  p.doubles = std::move(values);
  props_[name] = std::move(p);
}

void PropertyStore::set_strings(const std::string& name, std::vector<std::string> values) {
  std::lock_guard lock(mutex_);
  Property p;
  p.type = PropertyType::String;
  p.strings = std::move(values);
  props_[name] = std::move(p);
}

void PropertyStore::set_pointers(const std::string& name, std::vector<void*> values) {
  std::lock_guard lock(mutex_);
  Property p;
  p.type = PropertyType::Pointer;
  p.pointers = std::move(values);
  props_[name] = std::move(p);
}

void PropertyStore::erase(const std::string& name) {
  std::lock_guard lock(mutex_);
  props_.erase(name);
}

bool PropertyStore::has(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return props_.count(name) != 0;
}

// A missing name, a property of another type, or an index at or past the end all give the
// fallback. For example, index 1 of a property holding one int gives the fallback.
int PropertyStore::get_int(const std::string& name, int index, int fallback) const {
  std::lock_guard lock(mutex_);
  auto found = props_.find(name);
  if (found == props_.end() || found->second.type != PropertyType::Int || index >= found->second.size()) {
    return fallback;
  }
  return found->second.ints[static_cast<std::size_t>(index)];
}

double PropertyStore::get_double(const std::string& name, int index, double fallback) const {
  std::lock_guard lock(mutex_);
  auto found = props_.find(name);
  if (found == props_.end() || found->second.type != PropertyType::Double || index >= found->second.size()) {
    return fallback;
  }
  return found->second.doubles[static_cast<std::size_t>(index)];
}

std::string PropertyStore::get_string(const std::string& name, int index, const std::string& fallback) const {
  std::lock_guard lock(mutex_);
  auto found = props_.find(name);
  if (found == props_.end() || found->second.type != PropertyType::String || index >= found->second.size()) {
    return fallback;
  }
  return found->second.strings[static_cast<std::size_t>(index)];
}

// Null doubles as the fallback here.
void* PropertyStore::get_pointer(const std::string& name, int index) const {
  std::lock_guard lock(mutex_);
  auto found = props_.find(name);
  if (found == props_.end() || found->second.type != PropertyType::Pointer || index >= found->second.size()) {
    return nullptr;
  }
  return found->second.pointers[static_cast<std::size_t>(index)];
}

// A full copy made under the lock, so the caller can read it without holding it.
std::map<std::string, Property> PropertyStore::snapshot() const {
  std::lock_guard lock(mutex_);
  return props_;
}

namespace {

// Stores `value` (a pointer to the C value of `type`) at `index` of `p`, which
// already has that type and room for the index.
void store_value(Property& p, PropertyType type, std::size_t index, const void* value) {
  // A null C string is stored as an empty string.
  switch (type) {
    case PropertyType::Int: p.ints[index] = *static_cast<const int*>(value); break;
    case PropertyType::Double: p.doubles[index] = *static_cast<const double*>(value); break;
    case PropertyType::String: {
      const char* text = *static_cast<const char* const*>(value);
      p.strings[index] = text == nullptr ? "" : text;
      break;
    }
    case PropertyType::Pointer: p.pointers[index] = *static_cast<void* const*>(value); break;
  }
}

// The stride of the C array read by suite_set_n: value i starts i times this many bytes in, e.g. i
// * sizeof(double) for doubles.
std::size_t value_size(PropertyType type) {
  switch (type) {
    case PropertyType::Int: return sizeof(int);
    case PropertyType::Double: return sizeof(double);
    case PropertyType::String: return sizeof(const char*);
    case PropertyType::Pointer: return sizeof(void*);
  }
  return 0;
}

}  // namespace

// Checks run in this order: null or lacking name, then negative index, then type. A new name is
// made with the asked type. Setting index 2 of a property holding one int grows it to three, and
// the new index 1 holds 0.
OfxStatus PropertyStore::suite_set(const char* name, PropertyType type, int index, const void* value) {
  if (name == nullptr || is_lacking(name)) {
    return kOfxStatErrUnknown;
  }
  if (index < 0) {
    return kOfxStatErrBadIndex;
  }
  std::lock_guard lock(mutex_);
  Property* p = typed(name, type);
  if (p == nullptr) {
    return kOfxStatErrValue;
  }
  if (index >= p->size()) {
    p->resize(index + 1);
  }
  store_value(*p, type, static_cast<std::size_t>(index), value);
  return kOfxStatOK;
}

// A count of zero with null values is accepted and leaves the property empty.
OfxStatus PropertyStore::suite_set_n(const char* name, PropertyType type, int count, const void* values) {
  if (name == nullptr || is_lacking(name)) {
    return kOfxStatErrUnknown;
  }
  if (count < 0 || (count > 0 && values == nullptr)) {
    return kOfxStatErrBadIndex;
  }
  std::lock_guard lock(mutex_);
  Property* p = typed(name, type);
  if (p == nullptr) {
    return kOfxStatErrValue;
  }
  // As hosts do, an N call replaces the whole value: a shorter list drops the tail.
  p->resize(count);
  const auto* bytes = static_cast<const unsigned char*>(values);
  for (int i = 0; i < count; ++i) {
    store_value(*p, type, static_cast<std::size_t>(i), bytes + static_cast<std::size_t>(i) * value_size(type));
  }
  return kOfxStatOK;
}

// try_emplace builds a default Property only when the name is absent, so its type is set only
// then. A mismatch leaves the existing property as it was.
Property* PropertyStore::typed(const char* name, PropertyType type) {
  auto [it, created] = props_.try_emplace(name);
  if (created) {
    it->second.type = type;
  }
  return it->second.type == type ? &it->second : nullptr;
}

// A missing name answers unknown, another type kOfxStatErrValue, and an index outside 0 to size
// minus one kOfxStatErrBadIndex.
OfxStatus PropertyStore::suite_get(const char* name, PropertyType type, int index, void* value) {
  if (name == nullptr || value == nullptr || is_lacking(name)) {
    return kOfxStatErrUnknown;
  }
  std::lock_guard lock(mutex_);
  auto found = props_.find(name);
  if (found == props_.end()) {
    return kOfxStatErrUnknown;
  }
  Property& p = found->second;
  if (p.type != type) {
    return kOfxStatErrValue;
  }
  if (index < 0 || index >= p.size()) {
    return kOfxStatErrBadIndex;
  }
  const auto i = static_cast<std::size_t>(index);
  switch (type) {
    case PropertyType::Int: *static_cast<int*>(value) = p.ints[i]; break;
    case PropertyType::Double: *static_cast<double*>(value) = p.doubles[i]; break;
    // The text stays valid until the property changes; the plug-in copies it.
    case PropertyType::String: *static_cast<char**>(value) = p.strings[i].data(); break;
    case PropertyType::Pointer: *static_cast<void**>(value) = p.pointers[i]; break;
  }
  return kOfxStatOK;
}

// A property that was never set answers unknown rather than a dimension of 0.
OfxStatus PropertyStore::suite_dimension(const char* name, int* count) {
  if (name == nullptr || count == nullptr || is_lacking(name)) {
    return kOfxStatErrUnknown;
  }
  std::lock_guard lock(mutex_);
  auto found = props_.find(name);
  if (found == props_.end()) {
    return kOfxStatErrUnknown;
  }
  *count = found->second.size();
  return kOfxStatOK;
}

// The type is kept and only the values go, so a later dimension is 0 and a later set of another
// type is still refused.
OfxStatus PropertyStore::suite_reset(const char* name) {
  if (name == nullptr || is_lacking(name)) {
    return kOfxStatErrUnknown;
  }
  std::lock_guard lock(mutex_);
  auto found = props_.find(name);
  if (found == props_.end()) {
    return kOfxStatErrUnknown;
  }
  // Variable-length properties (options, page children) reset to empty.
  found->second.resize(0);
  return kOfxStatOK;
}

// Replaces the whole shared set without any lock, so it is set before any store is read from other
// threads.
void PropertyStore::set_lacking(std::set<std::string> names) { lacking() = std::move(names); }

namespace {

// The value is taken by value and its address passed on, so store_value reads one T from it. For
// strings, T is const char*, and the address is that of the char pointer.
template <PropertyType Type, class T>
OfxStatus set_one(OfxPropertySetHandle handle, const char* name, int index, T value) {
  PropertyStore* store = PropertyStore::from(handle);
  return store == nullptr ? kOfxStatErrBadHandle : store->suite_set(name, Type, index, &value);
}

template <PropertyType Type, class T>
OfxStatus set_many(OfxPropertySetHandle handle, const char* name, int count, const T* values) {
  PropertyStore* store = PropertyStore::from(handle);
  return store == nullptr ? kOfxStatErrBadHandle : store->suite_set_n(name, Type, count, values);
}

template <PropertyType Type, class T>
OfxStatus get_one(OfxPropertySetHandle handle, const char* name, int index, T* value) {
  PropertyStore* store = PropertyStore::from(handle);
  return store == nullptr ? kOfxStatErrBadHandle : store->suite_get(name, Type, index, value);
}

// Stops at the first failing index, with the earlier values already written. Each index takes the
// lock on its own, so another thread can change the property between two reads.
template <PropertyType Type, class T>
OfxStatus get_many(OfxPropertySetHandle handle, const char* name, int count, T* values) {
  PropertyStore* store = PropertyStore::from(handle);
  if (store == nullptr) {
    return kOfxStatErrBadHandle;
  }
  for (int i = 0; i < count; ++i) {
    if (const OfxStatus status = store->suite_get(name, Type, i, &values[i]); status != kOfxStatOK) {
      return status;
    }
  }
  return kOfxStatOK;
}

OfxStatus prop_reset(OfxPropertySetHandle handle, const char* name) {
  PropertyStore* store = PropertyStore::from(handle);
  return store == nullptr ? kOfxStatErrBadHandle : store->suite_reset(name);
}

OfxStatus prop_dimension(OfxPropertySetHandle handle, const char* name, int* count) {
  PropertyStore* store = PropertyStore::from(handle);
  return store == nullptr ? kOfxStatErrBadHandle : store->suite_dimension(name, count);
}

// Filled by position, so the entries must follow the member order of OfxPropertySuiteV1. The
// string getters take char* because suite_get writes a pointer into the stored string.
const OfxPropertySuiteV1 kPropertySuite = {
    set_one<PropertyType::Pointer, void*>,
    set_one<PropertyType::String, const char*>,
    set_one<PropertyType::Double, double>,
    set_one<PropertyType::Int, int>,
    set_many<PropertyType::Pointer, void*>,
    set_many<PropertyType::String, const char*>,
    set_many<PropertyType::Double, double>,
    set_many<PropertyType::Int, int>,
    get_one<PropertyType::Pointer, void*>,
    get_one<PropertyType::String, char*>,
    get_one<PropertyType::Double, double>,
    get_one<PropertyType::Int, int>,
    get_many<PropertyType::Pointer, void*>,
    get_many<PropertyType::String, char*>,
    get_many<PropertyType::Double, double>,
    get_many<PropertyType::Int, int>,
    prop_reset,
    prop_dimension,
};

}  // namespace

// The table is a static object, so the pointer stays valid as long as the program runs.
const OfxPropertySuiteV1* property_suite() { return &kPropertySuite; }

}  // namespace velmarin::ofxhost
