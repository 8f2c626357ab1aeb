#include "diagnostics.h"

#include <atomic>

namespace halyard {
namespace {

// Set once as a session starts, read by the pool threads that start channels.
std::atomic<bool> g_to_standard_error{false};

}  // namespace

void SendDiagnosticsToStandardError(bool to_standard_error) { g_to_standard_error.store(to_standard_error); }

FILE* DiagnosticStream() { return g_to_standard_error.load() ? stderr : stdout; }

}  // namespace halyard
