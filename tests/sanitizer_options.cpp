// Sanitizer runtime defaults of the test binary (the environment's
// ASAN_OPTIONS still win). A request the allocator cannot meet comes back as
// null instead of ending the process, so tests can see the library turn it
// into OutOfMemory.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
