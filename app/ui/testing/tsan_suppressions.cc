// Pango starts fontconfig on a thread of its own ("[pango] FcInit") while the first text is
// measured; fontconfig is not built for ThreadSanitizer, whose reports of its own
// synchronisation are not ours to mend.
extern "C" const char* __tsan_default_suppressions() { return "race:libfontconfig.so.1\n"; }
