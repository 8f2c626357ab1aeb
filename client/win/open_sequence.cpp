#include "open_sequence.h"

#include <winsock2.h>
#include <windows.h>

#include "client/core/bounded_text.h"
#include "client/win/client_state.h"
#include "client/win/open_seams.h"
#include "client/win/pipe_attempt.h"
#include "client/win/socket_attempt.h"
#include "client/win/system_config.h"

namespace halyard {
namespace {

bool AddressIs(const char* address, const char* text) { return lstrcmpiA(address, text) == 0; }

}  // namespace

OpenStatus OpenConnection(Connection** place, uint32_t section_index, const NotifyTargets& notify) {
  *place = nullptr;
  if (CheckConfigSection(section_index) == kConfigSectionMissing) return OpenStatus::SectionMissing;
  ConnectionConfig config;
  LoadConnectionConfig(section_index, config);
  // Read once: every attempt of this Open sees the same seams.
  const OpenSeams seams = CurrentOpenSeams();

  enum class Step { Pipe, IPv6, IPv4, LastPipe };
  Step step = config.Protocol == ConnectionProtocol::IPv6   ? Step::IPv6
              : config.Protocol == ConnectionProtocol::IPv4 ? Step::IPv4
                                                            : Step::Pipe;
  // Falls back only while the address names the local machine; each fallback
  // drops the port of the step before.
  Connection* connection = nullptr;
  for (;;) {
    AttemptResult attempt = AttemptResult::Failed;
    switch (step) {
      case Step::Pipe:
        attempt = TryPipe(config, notify, seams, &connection);
        if (attempt != AttemptResult::Failed) break;
        if (!AddressIs(config.Address, "") && !AddressIs(config.Address, ".")) return OpenStatus::Failed;
        CopyBounded(config.Address, kConfigTextSize, "::1");
        ReadRegisteredPort(ConnectionProtocol::IPv6, config.Port);
        step = Step::IPv6;
        continue;
      case Step::IPv6:
        if (!StartSocketLibrary()) return OpenStatus::Failed;
        attempt = TrySocket(OpenAttemptKind::IPv6, config, notify, seams, &connection);
        if (attempt != AttemptResult::Failed) break;
        if (!AddressIs(config.Address, "::1")) return OpenStatus::Failed;
        CopyBounded(config.Address, kConfigTextSize, "127.0.0.1");
        ReadRegisteredPort(ConnectionProtocol::IPv4, config.Port);
        step = Step::IPv4;
        continue;
      case Step::IPv4:
        if (!StartSocketLibrary()) return OpenStatus::Failed;
        attempt = TrySocket(OpenAttemptKind::IPv4, config, notify, seams, &connection);
        if (attempt != AttemptResult::Failed) break;
        if (!AddressIs(config.Address, "127.0.0.1")) return OpenStatus::Failed;
        step = Step::LastPipe;
        continue;
      case Step::LastPipe:
        CopyBounded(config.Address, kConfigTextSize, ".");
        config.Port[0] = '\0';
        attempt = TryPipe(config, notify, seams, &connection);
        break;
    }
    if (attempt != AttemptResult::Connected) {
      // A connection object that could not be made was never torn down, and
      // only a teardown stops Windows Sockets again: a failed Open must not
      // leave them started (with their handles) behind it. As in a teardown,
      // only under no channel object: one whose teardown gave up waiting may
      // still have a socket operation outstanding.
      if (attempt == AttemptResult::NoConnectionObject && LiveChannelCount() == 0) StopSocketLibrary();
      return OpenStatus::Failed;
    }
    *place = connection;
    return OpenStatus::Connected;
  }
}

}  // namespace halyard
