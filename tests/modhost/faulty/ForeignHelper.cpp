// The shared library that needs-foreign-library needs at load: it lies in
// the build folder, where the loader finds it here, and on no other machine.
#if defined(_WIN32)
#define FOREIGN_EXPORT __declspec(dllexport)
#else
#define FOREIGN_EXPORT __attribute__((visibility("default")))
#endif

extern "C" FOREIGN_EXPORT int foreignHelperAnswer() { return 42; }
