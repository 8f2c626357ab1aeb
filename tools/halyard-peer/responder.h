#pragma once
// Decides what the peer sends back for a new connection and for each client
// message: the simulator-like answers, the fault records that follow an Open
// message, and the script's rules. No I/O here.
#include <stdint.h>

#include <vector>

#include "event_timetable.h"
#include "message_decode.h"
#include "options.h"
#include "records.h"
#include "reply_script.h"

namespace halyard_peer {

struct ReplyAction {
  enum class Kind { Send, Flood, Close, SystemEvent };
  Kind kind = Kind::Send;
  const char* reason = "";   // for the log: "sim_event", "quit", "script", ...
  Bytes bytes;               // Send
  uint32_t flood_count = 0;  // Flood: records with data 1 to flood_count
  uint32_t flood_record_size = 0;
  int script_line = 0;  // the rule that asked for it, or 0
  // SystemEvent: the first send, delay_ms after the subscription, and every
  // every_ms after that (0: once).
  DueSend system_event;
  uint32_t delay_ms = 0;
  uint32_t every_ms = 0;
};

class Responder {
 public:
  Responder(const PeerOptions& options, const std::vector<ScriptRule>& script) : options_(options), script_(script) {}

  std::vector<ReplyAction> OnConnect() const;
  std::vector<ReplyAction> OnMessage(const ClientMessage& message) const;

 private:
  void AddScript(const ClientMessage* message, bool connect, std::vector<ReplyAction>* out) const;

  const PeerOptions& options_;
  const std::vector<ScriptRule>& script_;
};

// True for a SubscribeToSystemEvent message whose name is "sim" (any case).
bool IsSimSubscription(const ClientMessage& message);
// True for a SubscribeToSystemEvent message for the name (any case).
bool IsSubscriptionTo(const ClientMessage& message, const char* name);

}  // namespace halyard_peer
