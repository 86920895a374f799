// Libraries not built for ThreadSanitizer, whose reports of their own synchronisation are not
// ours to mend: pango starts fontconfig on a thread of its own ("[pango] FcInit") while the
// first text is measured, and GLib, GObject and GIO (the MIME cache, GLib's slice allocator,
// GObject's type data behind pixbuf decoding) guard their state with futex-based locks
// ThreadSanitizer cannot see (two icon workers at once, or one beside the UI thread).
extern "C" const char* __tsan_default_suppressions() {
  return "race:libfontconfig.so.1\n"
         "race:libgio-2.0.so.0\n"
         "race:libgobject-2.0.so.0\n"
         "race:libglib-2.0.so.0\n";
}
