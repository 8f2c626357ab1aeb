// The --help text.
#include "options.h"

namespace halyard_peer {

// Returns a pointer to a string literal, which lives as long as the program and must not be freed.
// The text repeats facts that the code holds elsewhere, and nothing ties the two together: a
// change to an option, a default, a limit or an exit code has to be made here as well. The order
// of answers mirrors the order in which Responder::OnMessage appends its actions, and {send_id}
// and {event_id} are the exact, case-sensitive names that ParseSendBytes accepts. The registry
// path and value names repeat the constants in registry_ports.cpp.
const char* UsageText() {
  // In a raw string, backslashes and quotes stand for themselves, so the pipe and registry paths
  // need no escaping; a closing parenthesis directly followed by a double quote would end the text
  // early. It starts right after the opening parenthesis, so no blank line comes first. The worked
  // figures must stay true: a batch of 20 every 1 ms is 20 * 1000 = 20,000 records a second, and
  // the example script line sends three little-endian words, size 12, version 11 and record id 3,
  // which is a complete quit record.
  return R"(Usage: halyard-peer [options]

A stand-in for the simulator's side of the Halyard interface. It listens
where Marrow Skyvault does, writes one JSON line for every message a client
sends, and answers where a client waits for an answer. It serves any number
of clients, one after another and at once.

Where it listens (this machine only, unless --listen says otherwise):
  --pipe-name NAME          the pipe \\.\pipe\NAME
                            (default "Marrow Skyvault\Halyard"); clients of
                            other machines are refused
  --no-pipe                 no named pipe
  --tcp4-port N             port of the IPv4 listener, on 127.0.0.1 by
                            default (default 0: a free port)
  --tcp6-port N             port of the IPv6 listener, on ::1 by default
                            (default 0: a free port)
  --listen ADDRESS          the IPv4 or IPv6 listener binds to ADDRESS instead
                            of 127.0.0.1 or ::1: an address of this machine
                            (192.168.1.20, fd00::20), or 0.0.0.0 or :: for all
                            of them; a name is refused. Give it once per
                            family. Other machines can then reach the
                            stand-in: its log shows all they send, and it has
                            no password. Windows Firewall asks, or blocks;
                            to let one machine in on one port, as
                            administrator, in one line:
                              netsh advfirewall firewall add rule
                                name="halyard-peer" dir=in action=allow
                                protocol=TCP localport=PORT remoteip=PANEL
                            (PORT as --tcp4-port, PANEL the panel machine's
                            address); remove it afterwards with
                              netsh advfirewall firewall delete rule
                                name="halyard-peer"
  --no-tcp4, --no-tcp6      no TCP listener on that address
  --no-tcp                  no TCP listener at all
  --register-ports          write the TCP ports, as text, to the registry
                            values Halyard_Port_IPv4 and Halyard_Port_IPv6 of
                            HKEY_CURRENT_USER\SOFTWARE\MarrowAerospace\Skyvault
                            as the simulator does; they are removed on exit.
                            Clients take them to 127.0.0.1 and ::1, so not
                            with a --listen address they do not reach

Log:
  --log FILE                write the JSON lines to FILE (made anew) instead
                            of standard output; every line is flushed at once
  --max-message-size N      largest client message accepted (default 1048576);
                            a size word above it or below 16 is logged as
                            malformed and the connection is closed

Answers:
  --sim-state STATE         answer to a subscription to the system event
                            "sim": running (an event record with data 1, the
                            default), stopped (data 0) or none (no answer)
  --quit-record WHEN        also send a record with record id 3 on a "sim"
                            subscription, before or after the event record
  --reply-open              answer each Open message with an open reply
                            (record id 2)
  --system-event NAME=DATA[@MS]
                            answer a subscription to the system event NAME
                            (any case) with an event record carrying the
                            subscription's event id and DATA, MS ms after it
                            (default 0: at once); NAME has 1 to 255
                            characters of printable ASCII without blanks and
                            no "=". Give it again for more events, also for
                            the same NAME: each is sent
  --system-event-every N    send each system event again every N ms (1 to
                            86400000), its data one higher each time, until
                            the connection ends; records that fall due while
                            the client does not read go out late, none is
                            dropped
  --system-event-batch K    each send carries K records (1 to 10000, default
                            1) in one write, their data rising by one: with
                            --system-event-every 1 --system-event-batch 20,
                            20,000 records a second
  --script FILE             scripted replies (see below)

Faults:
  --close-after-bytes N     read only N bytes of a connection, then close it
  --close-after-messages N  close a connection after its N-th message has
                            been logged and answered
  --bad-size-word N         after each Open message send a 12-byte record
                            header whose size word is N (0, 3, above the
                            client's maximum, ...)
  --split-writes            write everything one byte at a time
  --write-delay-ms N        pause N ms after each split write (default 0)
  --flood N                 after each Open message send N event records for
                            event id 0xFFFFFFFF with data 1 to N
  --flood-record-size N     bytes of each flood record (default 24)
  --stop-reading N          stop reading a connection after its N-th message
                            (0: read nothing); it stays open until the peer
                            stops

Stopping:
  --max-sessions N          stop once N connections have ended (default 0:
                            no limit); connections beyond N are refused
  --timeout-ms N            stop after N ms (default 60000; 0: only Ctrl+C)
  --help                    show this text

Numbers are decimal, or hexadecimal after 0x. "--flag=value" works too.

Order of answers to one message: the open reply, the flood and the bad size
word (Open only), the "sim" answer, then the system events due at once in
command-line order (SubscribeToSystemEvent only), then the script's rules in
file order. System events due later go out whenever they fall due, between
other answers, never inside one.

Script: one rule a line; a line starting with # is a comment.
  on EVENT send HEX         send the bytes HEX (spaces between digits allowed)
  on EVENT close            close the connection
EVENT is a message type (Open, MapClientEventToSimEvent, TransmitClientEvent,
SubscribeToSystemEvent, FlightLoad, FlightPlanLoad, Text, unknown), its type
code (0xF0000017), any (every message) or connect (a new connection). In HEX,
{send_id} and {event_id} stand for the four bytes (little-endian) of that
field of the message that fired the rule. Example:
  on Open send 0c000000 0b000000 03000000

Log lines (JSON, one object a line, all text escaped to ASCII):
  {"event":"listening",...}  pipe path, TCP addresses and ports actually used
  {"event":"ready"}          every listener is up: clients may connect
  {"event":"session_start","session":N,"transport":"pipe"|"tcp4"|"tcp6"}
  {"event":"message",...}    one client message: type, type_code, size,
                             version, send_id, every body field, "hex"
  {"event":"malformed",...}  a size word out of bounds; the connection closes
  {"event":"sent",...}       a record the peer sent, why, and its bytes; a
                             system event's record has its own line with
                             name, event_id, data and sent_us (the system
                             clock at the write, in microseconds since
                             1970), and of records sent in one write the
                             first line counts the writes
  {"event":"fault",...}      a fault mode acted
  {"event":"session_end","session":N,"reason":...}
  {"event":"stopped","reason":"timeout"|"max_sessions"|"console"}

Exit codes:
  0  stopped normally (time limit, session count, Ctrl+C), or --help
  1  runtime failure: cannot listen, write the log or the registry
  2  bad command line or script (message on standard error)
)";
}

}  // namespace halyard_peer
