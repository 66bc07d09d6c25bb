// The sanitizer build's defaults for the program itself, as its tests run it
// (ASAN_OPTIONS still adds to them and overrides them). The runtime of GCC 13
// and older reads a bogus range before a dynamic TLS block that starts 16
// bytes into a page, and the leak check's tracer then crashes at exit
// ("Tracer caught signal 11"). The libraries loaded at run time (libcurl and
// what it loads) hold the only dynamic TLS: their blocks go unscanned.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
