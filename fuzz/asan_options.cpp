// AddressSanitizer defaults for the fuzz targets. The quarantine keeps freed
// blocks poisoned until this many megabytes have been freed after them; a run
// frees far less than that, so a use after free within one run is still
// caught. At the default 256 MB every block would come from pages the process
// has not touched for a long time, and page faults would cost more than the
// runs themselves. ASAN_OPTIONS set in the environment still wins.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
