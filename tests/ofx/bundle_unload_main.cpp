// The OpenCL deliverable rendering a frame on the host's queue and then
// unloaded as a host that really unloads plug-ins does: the unload action,
// dlclose, then an ordinary exit. CTest runs this as a process of its own, so
// a crash at exit fails the test through the exit status, and in the sanitizer
// build the leak checker's report at exit (anything the plug-in left behind
// once unmapped) fails it too.
//
// Usage: velmarin_opencl_bundle_unload <bundle folder>

#include <CL/cl.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "host.h"
#include "opencl_context.h"
#include "plugin.h"

namespace {

using namespace velmarin::ofxhost;

int fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  return 1;
}

struct References {
  cl_uint context = 0;
  cl_uint queue = 0;
  bool operator==(const References&) const = default;
};

References read_references(cl_command_queue queue) {
  cl_context context = nullptr;
  References counts;
  clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof context, &context, nullptr);
  clGetContextInfo(context, CL_CONTEXT_REFERENCE_COUNT, sizeof counts.context, &counts.context, nullptr);
  clGetCommandQueueInfo(queue, CL_QUEUE_REFERENCE_COUNT, sizeof counts.queue, &counts.queue, nullptr);
  return counts;
}

// The counts once the queue is idle. The runtime's own commands hold the queue
// and context until its worker threads retire them, which may be a moment
// after clFinish returns, so the counts are read until they stay put.
References references_of(const OpenClContext& opencl) {
  auto queue = static_cast<cl_command_queue>(opencl.queue());
  clFinish(queue);
  References last = read_references(queue);
  for (int stable = 0, tries = 0; stable < 3 && tries < 400; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const References now = read_references(queue);
    stable = now == last ? stable + 1 : 0;
    last = now;
  }
  return last;
}

int render_and_unload(const std::string& bundle_folder, OpenClContext& opencl, std::string& binary) {
  HostOptions options;
  options.opencl = true;
  options.echo_messages = false;
  options.unmap_bundles = true;
  Host host(options);
  Bundle bundle(host, bundle_folder);
  binary = bundle.binary_path().string();
  {
    Frame source;
    source.width = 32;
    source.height = 16;
    source.pixels.assign(32 * 16 * 4, 0.4f);
    Frame output = source;
    std::unique_ptr<Instance> instance = bundle.first_plugin().create_instance(source, {{"falseColorEnabled", "1"}});
    void* source_device = opencl.upload(source);
    void* output_device = opencl.create_like(output);
    const OfxStatus status = instance->render({}, {&source, &output, source_device, output_device, opencl.queue()});
    opencl.download(output_device, output);
    opencl.release(source_device);
    opencl.release(output_device);
    if (status != kOfxStatOK || !instance->last_render_opencl() || host.has_error_message())
      return fail("the frame did not render on the host's queue");
  }
  return 0;  // the bundle's destructor runs the unload action and unmaps it
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: velmarin_opencl_bundle_unload <bundle folder>");
  try {
    OpenClContext opencl;
    const References own = references_of(opencl);
    std::string binary;
    if (const int failed = render_and_unload(argv[1], opencl, binary)) return failed;
    if (dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD) != nullptr) return fail("the bundle stayed mapped");
    const References after = references_of(opencl);
    if (!(after == own))
      return fail("after unload the host's context and queue are held " + std::to_string(after.context) + " and " +
                  std::to_string(after.queue) + " times, not " + std::to_string(own.context) + " and " +
                  std::to_string(own.queue));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return 0;
}
