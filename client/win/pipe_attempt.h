#pragma once
// One attempt of the Open sequence over a named pipe: the path from the
// configured machine and pipe name, checked to stay in the pipe namespace,
// the client end opened (bounded on another machine, busy pipes waited for
// up to a deadline) and the connection made with it.
#include "client/core/config.h"
#include "client/win/attempt_report.h"
#include "client/win/connection.h"
#include "client/win/open_seams.h"

namespace halyard {

// Connected: *connected is the new connection, its first read pending.
// Otherwise its connection has been torn down (NoConnectionObject: none was
// made). Reported to the seams' observer once it has ended.
AttemptResult TryPipe(const ConnectionConfig& config, const NotifyTargets& notify, const OpenSeams& seams,
                      Connection** connected);

}  // namespace halyard
