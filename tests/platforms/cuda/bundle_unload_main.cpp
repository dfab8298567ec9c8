// The CUDA deliverable loaded and unloaded as a host that really unloads
// plug-ins does: dlopen without RTLD_NODELETE, the load and unload actions,
// dlclose, then an ordinary exit. CTest runs this as a process of its own, so
// an exit handler left behind in the unmapped bundle (a crash at exit) fails
// the test through the exit status.
//
// Usage: velmarin_cuda_bundle_unload <bundle binary>

#include <dlfcn.h>

#include <cstdio>

#include "host.h"

namespace {

using velmarin::ofxhost::Host;
using velmarin::ofxhost::HostOptions;

int fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  return 1;
}

// The load and unload actions of the binary's first plug-in.
int load_and_unload(void* library) {
  HostOptions options;
  options.echo_messages = false;
  Host host(options);
  using SetHost = OfxStatus (*)(const OfxHost*);
  using GetPlugin = OfxPlugin* (*)(int);
  if (auto set_host = reinterpret_cast<SetHost>(dlsym(library, "OfxSetHost"))) set_host(host.ofx_host());
  auto get_plugin = reinterpret_cast<GetPlugin>(dlsym(library, "OfxGetPlugin"));
  OfxPlugin* plugin = get_plugin != nullptr ? get_plugin(0) : nullptr;
  if (plugin == nullptr) return fail("the binary offers no plug-in");
  plugin->setHost(host.ofx_host());
  if (plugin->mainEntry(kOfxActionLoad, nullptr, nullptr, nullptr) != kOfxStatOK) return fail("load failed");
  if (plugin->mainEntry(kOfxActionUnload, nullptr, nullptr, nullptr) != kOfxStatOK) return fail("unload failed");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: velmarin_cuda_bundle_unload <bundle binary>");
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return fail(dlerror());
  if (const int failed = load_and_unload(library)) return failed;
  if (dlclose(library) != 0) return fail(dlerror());
  // Still mapped, the bundle's handlers would run in mapped code and the
  // test would prove nothing.
  if (dlopen(argv[1], RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD) != nullptr) return fail("the bundle stayed mapped");
  return 0;
}
