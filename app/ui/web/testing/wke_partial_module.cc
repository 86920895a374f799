// A stand-in engine module that lacks entry points, for the loader's tests: built once with
// wkeInitializeEx and once without.
#define PARTIAL_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef PARTIAL_WITHOUT_INITIALIZE
PARTIAL_EXPORT void wkeInitializeEx(const void*) {}
#endif
PARTIAL_EXPORT void wkeShutdown(void) {}
PARTIAL_EXPORT unsigned long brevaloWebScriptLog(void*, char*, unsigned long) { return 7; }
