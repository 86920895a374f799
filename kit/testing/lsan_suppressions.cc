// LeakSanitizer suppressions for the one-time caches of the libraries the kit draws with.
// Linked into every test program that draws (through kit_test_support). Each cache lives until
// the process ends by design; our own objects are never suppressed (cairo surfaces, pango
// layouts and gdk-pixbuf images we create stay checked).
extern "C" const char* __lsan_default_suppressions() {
  return
      // fontconfig: the configuration, font sets and patterns it loads once per process and
      // that pango's per-thread font map keeps referenced (the allocations are made inside
      // fontconfig on pango's and glib's behalf, so this one entry covers those caches too).
      "leak:libfontconfig.so\n"
      // pango: the font map's coverage and language caches.
      "leak:pango_language_get_default\n"
      "leak:pango_fc_font_map_load_fontset\n"
      // glib/gobject: type registrations and quarks, made once and never freed.
      "leak:g_type_register_static\n"
      "leak:g_quark_from_static_string\n"
      // gdk-pixbuf: the loader modules and their format table, read once.
      "leak:gdk_pixbuf_io_init\n";
}
