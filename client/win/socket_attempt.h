#pragma once
// One attempt of the Open sequence over TCP: the configured address and port
// resolved (bounded), a socket to the first address connected (bounded) and
// the connection made with it. Without a port nothing is tried. Windows
// Sockets must be started by the caller.
#include "client/core/config.h"
#include "client/win/attempt_report.h"
#include "client/win/connection.h"
#include "client/win/open_seams.h"

namespace halyard {

// `kind` is IPv6 or IPv4, the family asked of the resolver. Connected:
// *connected is the new connection, its first read pending. Otherwise its
// connection has been torn down (NoConnectionObject: none was made).
// Reported to the seams' observer once it has ended.
AttemptResult TrySocket(OpenAttemptKind kind, const ConnectionConfig& config, const NotifyTargets& notify,
                        const OpenSeams& seams, Connection** connected);

}  // namespace halyard
