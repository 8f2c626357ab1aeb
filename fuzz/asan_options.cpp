// AddressSanitizer defaults for the fuzz targets. The quarantine keeps freed
// blocks poisoned until this many megabytes have been freed after them; one
// run frees a few hundred kilobytes at most, so a use after free within a run
// is still caught. At the default 256 MB every block would come from memory
// the process has not touched for a long time, and the page faults and cache
// misses would cost more than the runs themselves. ASAN_OPTIONS set in the
// environment still wins.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=4"; }
