/*
 * Wraps an OFX property set handle. Every getter and setter forwards to the host property suite
 * and passes the status to check. On failure, check either throws an exception naming the property
 * or, when the caller passes false, lets the getter fall back to zero, null or an empty string.
 * Multi-value setters send a whole array in one host call; propGetStringN reads the count and then
 * each index in turn.
 */
#include "ofx/support/property_set.h"

#include "ofx/support/exceptions.h"
#include "suites.h"

namespace OFX {
namespace {

const OfxPropertySuiteV1& suite() {
  const OfxPropertySuiteV1* property = Private::suites().property;
  if (property == nullptr) {
    // Every property call goes through here, so a host without a property suite fails with
    // HostInadequate on first use instead of a null dereference.
    throw Exception::HostInadequate("the host gave no property suite");
  }
  return *property;
}

// True when the call succeeded; otherwise throws or reports false.
bool check(OfxStatus status, const char* property, bool throwOnFailure) {
  if (status == kOfxStatOK) {
    return true;
  }
  // With throwing off, every failing status reports false, whatever it is.
  if (!throwOnFailure) {
    return false;
  }
  // Unknown-property and illegal-value statuses get their own exceptions that carry the property
  // name; any other failure goes to throwSuiteStatusException.
  if (status == kOfxStatErrUnknown) {
    throw Exception::PropertyUnknownToHost(property);
  }
  if (status == kOfxStatErrValue) {
    throw Exception::PropertyValueIllegalToHost(property);
  }
  throwSuiteStatusException(status);
}

}  // namespace

void PropertySet::propSetPointer(const char* property, void* value, int index, bool throwOnFailure) {
  check(suite().propSetPointer(handle_, property, index, value), property, throwOnFailure);
}

void PropertySet::propSetString(const char* property, const std::string& value, int index, bool throwOnFailure) {
  check(suite().propSetString(handle_, property, index, value.c_str()), property, throwOnFailure);
}

void PropertySet::propSetDouble(const char* property, double value, int index, bool throwOnFailure) {
  check(suite().propSetDouble(handle_, property, index, value), property, throwOnFailure);
}

void PropertySet::propSetInt(const char* property, int value, int index, bool throwOnFailure) {
  check(suite().propSetInt(handle_, property, index, value), property, throwOnFailure);
}

void PropertySet::propSetDoubleN(const char* property, const std::vector<double>& values, bool throwOnFailure) {
  check(suite().propSetDoubleN(handle_, property, static_cast<int>(values.size()), values.data()), property,
        throwOnFailure);
}

void PropertySet::propSetIntN(const char* property, const std::vector<int>& values, bool throwOnFailure) {
  check(suite().propSetIntN(handle_, property, static_cast<int>(values.size()), values.data()), property,
        throwOnFailure);
}

void PropertySet::propSetStringN(const char* property, const std::vector<std::string>& values,
                                 bool throwOnFailure) {
  // The pointers borrow the buffers of the strings in values, which remain alive for the whole
  // host call below.
  std::vector<const char*> pointers;
  pointers.reserve(values.size());
  for (const std::string& value : values) {
    pointers.push_back(value.c_str());
  }
  check(suite().propSetStringN(handle_, property, static_cast<int>(pointers.size()), pointers.data()), property,
        throwOnFailure);
}

void* PropertySet::propGetPointer(const char* property, int index, bool throwOnFailure) const {
  void* value = nullptr;
  if (!check(suite().propGetPointer(handle_, property, index, &value), property, throwOnFailure)) {
    return nullptr;
  }
  return value;
}

std::string PropertySet::propGetString(const char* property, int index, bool throwOnFailure) const {
  char* value = nullptr;
  // A null text after a successful call also yields an empty string.
  if (!check(suite().propGetString(handle_, property, index, &value), property, throwOnFailure) ||
      value == nullptr) {
    return {};
  }
  // The host owns the text only until its next call: copy it now.
  return std::string(value);
}

double PropertySet::propGetDouble(const char* property, int index, bool throwOnFailure) const {
  double value = 0.0;
  if (!check(suite().propGetDouble(handle_, property, index, &value), property, throwOnFailure)) {
    return 0.0;
  }
  return value;
}

int PropertySet::propGetInt(const char* property, int index, bool throwOnFailure) const {
  int value = 0;
  if (!check(suite().propGetInt(handle_, property, index, &value), property, throwOnFailure)) {
    return 0;
  }
  return value;
}

int PropertySet::propGetDimension(const char* property, bool throwOnFailure) const {
  int count = 0;
  if (!check(suite().propGetDimension(handle_, property, &count), property, throwOnFailure)) {
    return 0;
  }
  return count;
}

std::vector<std::string> PropertySet::propGetStringN(const char* property, bool throwOnFailure) const {
  std::vector<std::string> values;
  // With throwing off, a failed count gives 0 and so an empty vector; a failure at one index
  // leaves an empty string in that slot.
  const int count = propGetDimension(property, throwOnFailure);
  values.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    values.push_back(propGetString(property, i, throwOnFailure));
  }
  return values;
}

void PropertySet::propReset(const char* property, bool throwOnFailure) {
  check(suite().propReset(handle_, property), property, throwOnFailure);
}

bool PropertySet::propExists(const char* property) const {
  int count = 0;
  // Only the status matters: a property that exists with zero values still counts as existing, and
  // any failure counts as absent without throwing.
  return suite().propGetDimension(handle_, property, &count) == kOfxStatOK;
}

}  // namespace OFX
