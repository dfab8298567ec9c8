// Exit handlers registered with atexit() inside a plug-in bundle belong to the
// bundle: they must run when the host unloads it (dlclose), not at process
// exit, when its code may be unmapped. glibc's own atexit does this by passing
// the caller's __dso_handle, but it is linked statically into each object and
// an earlier library that exports atexit wins the link: the thread
// sanitizer's runtime does, and registers the handler for process exit. The
// static CUDA runtime calls atexit from its constructor, so its clean-up then
// ran in an unmapped bundle. Bundles link with --wrap=atexit
// (VelmarinOfxBundle.cmake), which sends every call here.

extern "C" {

extern void* __dso_handle;
int __cxa_atexit(void (*handler)(void*), void* argument, void* dso_handle);

__attribute__((visibility("hidden"))) int __wrap_atexit(void (*handler)()) {
  // A handler without arguments is called with one it ignores, as glibc does.
  return __cxa_atexit(reinterpret_cast<void (*)(void*)>(handler), nullptr, &__dso_handle);
}

}  // extern "C"
