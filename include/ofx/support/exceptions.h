#pragma once
// Exceptions of the OFX support layer and the mapping between them and
// OFX status codes. Every action entry of the layer turns an exception into a
// status: a Suite exception into its own status, std::bad_alloc into
// kOfxStatErrMemory, anything else into kOfxStatFailed.

#include <exception>
#include <string>

#include "ofx/ofx_core.h"

namespace OFX {

// The macro name of a status ("kOfxStatErrUnknown"), or "unknown status N".
std::string mapStatusToString(OfxStatus status);

namespace Exception {

// A host call answered with a failing status; what() is the status name.
class Suite : public std::exception {
 public:
  explicit Suite(OfxStatus status);
  OfxStatus status() const noexcept { return status_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  OfxStatus status_;
  std::string what_;
};

// The host does not know a property the plug-in asked for; what() is its name.
class PropertyUnknownToHost : public std::exception {
 public:
  explicit PropertyUnknownToHost(std::string property) : property_(std::move(property)) {}
  const char* what() const noexcept override { return property_.c_str(); }

 private:
  std::string property_;
};

// The host refused a property value; what() is the property name.
class PropertyValueIllegalToHost : public std::exception {
 public:
  explicit PropertyValueIllegalToHost(std::string property) : property_(std::move(property)) {}
  const char* what() const noexcept override { return property_.c_str(); }

 private:
  std::string property_;
};

// A parameter was fetched as a type other than the one it was defined with.
class TypeRequest : public std::exception {
 public:
  explicit TypeRequest(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The host lacks a suite the layer cannot work without.
class HostInadequate : public std::exception {
 public:
  explicit HostInadequate(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace Exception

// Throws Exception::Suite(status); kOfxStatErrMemory is thrown as std::bad_alloc.
[[noreturn]] void throwSuiteStatusException(OfxStatus status);

// The status an action reports for the exception being handled. Call it only
// inside a catch block.
OfxStatus statusOfCurrentException() noexcept;

}  // namespace OFX
