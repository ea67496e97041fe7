// Fontconfig keeps the element arrays of its patterns as offsets from the pattern rather than pointers (so that
// its caches can be mapped from disk); a leak checker cannot follow them and reports every pattern that pango
// and cairo keep cached as lost. The sanitizer build tells the checker so, from the library that uses them.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
#endif
