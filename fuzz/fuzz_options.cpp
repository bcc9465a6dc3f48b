// Process set-up shared by the fuzz targets.
#include <cstdio>
#include <cstdlib>

// Sanitizer defaults (the environment's ASAN_OPTIONS still win). The library
// answers a request no allocator can meet with OutOfMemory, so such a
// request comes back as null instead of ending the run.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

// Report modes print on standard output; libFuzzer reports on standard
// error.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    return 0;
}
