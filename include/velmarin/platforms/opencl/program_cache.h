#pragma once
// Kernel sources and built programs of the OpenCL back end.
//
// Sources: the built-in library (the preprocessed main kernel file embedded in
// the deliverable) or a named library, a text that another part of the
// process exports as two data symbols: <name> (the text) and <name>_len (its
// length, uint32), where every '.' and '/' of the library name becomes '_'.
//
// Compiled-program cache: built programs are kept as device binaries in the
// cache folder, one file per source text and device name:
//   <16 hex digits of FNV-1a(source)>_<hex FNV-1a(device name), no leading zeros>
// and beside each a check file, the same name + ".check", holding the
// program's length and FNV-1a 64 ("<decimal length> <16 hex digits>\n").
// Only a regular file of this user that no one else can write, read without
// following links, whose check file agrees, reaches the runtime; anything else
// (missing, damaged, a link, a FIFO, a folder) counts as missing: the program
// is rebuilt from source and replaced, the program first and its check file
// last, each through a private temporary file and a rename, so a reader never
// sees half a file and nothing outside the folder is ever written; temporary
// files that killed writers left are removed when the folder is next opened.
// An empty folder means no disk cache.

#include <cstddef>
#include <cstdint>
#include <string>

#include "velmarin/common/error.h"
#include "velmarin/platforms/opencl/cl.h"

namespace velmarin::opencl {

class Context;

// Sets the compiled-program cache folder, process-wide. An empty path turns the
// disk cache off. Otherwise the folder is created when missing and made
// private to the user (0700); a folder that cannot be made, is a link, is not a
// directory or belongs to another user is not used (the disk cache is then off,
// and its mode is left alone) and the Error (400) says why. At each use the
// folder is checked again, and skipped when it has become unfit.
Error set_program_cache_folder(const std::string& folder);
// The folder in use; empty when there is none.
std::string get_opencl_cache_path();

// Fills `text` with the built-in kernel source and returns its FNV-1a 64.
std::uint64_t get_default_library_source(std::string& text);

// The text of a named library. Throws "could not find embedded opencl code for
// '<name>' error: " + "embedding source is corrupted" (no process symbol scope),
// "kernel source is not found" (no text symbol) or "kernel source size is
// wrong" (no length symbol).
std::string get_embedded_source(const std::string& library_name);
// The symbol of a named library's text: '.' and '/' replaced by '_'.
std::string embedded_symbol_name(const std::string& library_name);

std::string get_cache_file_name(const std::string& source, const std::string& device_name);

// "-cl-std=CL2.0" for devices whose OpenCL C version is 2.0 or later, else
// "-cl-std=CL1.2", followed by the library's fixed options. The kernels use the
// 1.2 subset, so both builds are the same program.
std::string get_build_options(cl_device_id device);

// The program of `source` built for the context's device: from the
// compiled-program file when it is usable, else from source (and the file is
// then written). `library_label` names the source in build errors. Throws
// std::runtime_error with the build log on a build error. Safe to call from
// several threads and processes at once: writers only ever rename whole files.
cl_program make_program(const Context& context, const std::string& source, const std::string& library_label,
                        const std::string& kernel_name);

// Counts of how programs were made, process-wide, for diagnostics and tests.
struct ProgramCacheCounters {
  std::size_t source_builds = 0;
  std::size_t binary_loads = 0;
  std::size_t binary_writes = 0;
};
ProgramCacheCounters get_program_cache_counters();

}  // namespace velmarin::opencl
