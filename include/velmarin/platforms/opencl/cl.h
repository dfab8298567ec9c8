#pragma once
// The OpenCL host API at the 1.2 level: the back end uses nothing newer, so it
// runs on every 1.2 runtime and ICD loader.

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 120
#endif
#include <CL/cl.h>

#include <string>

namespace velmarin::opencl {

// "opencl call returned error <status><description>": the text of every failed
// call while devices are enumerated.
std::string call_error_text(cl_int status, const std::string& description);

}  // namespace velmarin::opencl
