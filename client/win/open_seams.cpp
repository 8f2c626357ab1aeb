/*
 * Keeps one process-wide set of seams, copied in whole without a lock.
 */
#include "open_seams.h"

namespace halyard {
namespace {

OpenSeams g_seams;

}  // namespace

void SetOpenSeams(const OpenSeams& seams) { g_seams = seams; }

const OpenSeams& CurrentOpenSeams() { return g_seams; }

}  // namespace halyard
