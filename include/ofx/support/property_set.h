#pragma once
// A thin, typed view of an OFX property set.
//
// Every call takes `throwOnFailure`. When it is true a failing host answer is
// thrown: an unknown property as Exception::PropertyUnknownToHost, a refused
// value as Exception::PropertyValueIllegalToHost, any other status through
// throwSuiteStatusException. When it is false the failure is swallowed: setters
// do nothing and getters return zero, null or empty text. Use false for
// properties that older hosts may lack and that the caller treats as optional.

#include <string>
#include <vector>

#include "ofx/ofx_core.h"

namespace OFX {

class PropertySet {
 public:
  explicit PropertySet(OfxPropertySetHandle handle = nullptr) : handle_(handle) {}

  OfxPropertySetHandle propSetHandle() const { return handle_; }
  void propSetHandle(OfxPropertySetHandle handle) { handle_ = handle; }
  bool isValid() const { return handle_ != nullptr; }

  void propSetPointer(const char* property, void* value, int index = 0, bool throwOnFailure = true);
  void propSetString(const char* property, const std::string& value, int index = 0, bool throwOnFailure = true);
  void propSetDouble(const char* property, double value, int index = 0, bool throwOnFailure = true);
  void propSetInt(const char* property, int value, int index = 0, bool throwOnFailure = true);
  void propSetDoubleN(const char* property, const std::vector<double>& values, bool throwOnFailure = true);
  void propSetIntN(const char* property, const std::vector<int>& values, bool throwOnFailure = true);
  void propSetStringN(const char* property, const std::vector<std::string>& values, bool throwOnFailure = true);

  void* propGetPointer(const char* property, int index = 0, bool throwOnFailure = true) const;
  std::string propGetString(const char* property, int index = 0, bool throwOnFailure = true) const;
  double propGetDouble(const char* property, int index = 0, bool throwOnFailure = true) const;
  int propGetInt(const char* property, int index = 0, bool throwOnFailure = true) const;
  // Zero for an unknown property when not throwing.
  int propGetDimension(const char* property, bool throwOnFailure = true) const;
  // All values of a string property (empty when unknown and not throwing).
  std::vector<std::string> propGetStringN(const char* property, bool throwOnFailure = true) const;

  void propReset(const char* property, bool throwOnFailure = true);
  // Whether the host knows the property on this set.
  bool propExists(const char* property) const;

 private:
  OfxPropertySetHandle handle_;
};

}  // namespace OFX
