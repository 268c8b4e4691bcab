// Linked into every program of the sanitizer build, the tests and stripview
// itself: any finding ends the process that made it, and leaks inside the
// libraries listed in lsan.supp are not reported. The environment's
// ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS still apply on top.
// Nothing is set for SIGSEGV: a decoder that crashes does so in the
// decoding child, which AddressSanitizer's report then ends with status 1.
// handle_segv=0 would also silence its reports on our own code.
extern "C" {
const char *__asan_default_options()
{
    return "halt_on_error=1:detect_leaks=1";
}

const char *__lsan_default_options()
{
    // Quoted: the path may hold blanks.
    return "suppressions='" LSAN_SUPPRESSIONS "':print_suppressions=0";
}

const char *__ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}
}
