// A loadable library for the bundled-library tests; its version is set by the build.
extern "C" {
__attribute__((visibility("default"))) extern const char wicklyLibraryVersion[] = PROBE_VERSION;
__attribute__((visibility("default"))) int probeAnswer() {
    return 42;
}
}
