#pragma once
// What the TIFF reader and writer share: libtiff open options that keep its
// errors and warnings off the tool's streams (failures are told from return
// values, in the tool's words), and a handle that closes itself.
//
//   const QuietTiffOptions options;
//   const TiffHandle tiff(TIFFClientOpenExt(name, "rm", ..., options.options));

#include <tiffio.h>

#include <memory>
#include <new>

namespace velmarin::ofxhost {

class QuietTiffOptions {
 public:
  QuietTiffOptions() {
    if (options == nullptr) throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, swallow, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, swallow, nullptr);
  }
  ~QuietTiffOptions() { TIFFOpenOptionsFree(options); }
  QuietTiffOptions(const QuietTiffOptions&) = delete;
  QuietTiffOptions& operator=(const QuietTiffOptions&) = delete;

  TIFFOpenOptions* const options = TIFFOpenOptionsAlloc();

 private:
  static int swallow(TIFF*, void*, const char*, const char*, va_list) { return 1; }
};

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

}  // namespace velmarin::ofxhost
