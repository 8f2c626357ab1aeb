/*
 * Recognises a request for help or version and builds the text that answers it; main prints that
 * text and returns 0 before any connection is opened. Both text builders take the program's name
 * from the caller, so programs with different names can share this code. Nothing here prints or
 * keeps state.
 */
#include "frontend/program_info.h"

#include <string.h>

InfoRequest FindInfoRequest(int argc, const char* const* argv) {
  // argv[0] is the program, so a count of 2 means exactly one argument: in "Message --help" the
  // second word stays a value. The null test comes before strcmp, which must not be given a null
  // pointer.
  if (argc != 2 || argv[1] == nullptr) return InfoRequest::None;
  const char* word = argv[1];
  // Compared exactly, so "--HELP" gives None and goes on as a command word.
  if (strcmp(word, "--help") == 0 || strcmp(word, "-h") == 0 || strcmp(word, "/?") == 0)
    return InfoRequest::Help;
  if (strcmp(word, "--version") == 0) return InfoRequest::Version;
  return InfoRequest::None;
}

std::string UsageText(const char* program) {
  const std::string name = program;
  const std::string indent(name.size(), ' ');
  // Seven blanks match the width of "Usage: ", so the program names stand in one column. The
  // commands, defaults and exit codes below are plain text that nothing ties to the code: a change
  // to one of them has to be made here too.
  return "Usage: " + name + " COMMAND [VALUE [SHOWN]]\n" + "       " + name + " --session\n" +
         "       " + name + " --serve [--port N] [--pipe NAME] [--no-pipe] [--no-tcp]\n" +
         "       " + name + " --help | --version\n" +
         "Sends one command to the simulator, shows a confirmation text there for\n"
         "five seconds, waits five seconds and exits; with --session, reads commands\n"
         "from standard input, one a line, and answers each with a line of JSON;\n"
         "with --serve, serves the same lines to up to 64 programs of this machine\n"
         "over one connection: TCP on 127.0.0.1 and ::1, port 21830 unless --port\n"
         "(0: a free one), and the pipe \\\\.\\pipe\\Brindlewave unless --pipe.\n"
         "Commands (compared exactly, case included):\n"
         "  SimRunning               asks whether the simulation runs\n"
         "  LoadFlight PATH          loads a saved flight\n"
         "  LoadFlightPlan PATH      loads a flight plan\n"
         "  Message TEXT             shows TEXT\n"
         "  vor1 COURSE, vor2 COURSE sets the course of VOR 1 or VOR 2\n"
         "  com1 DIGITS SHOWN        tunes COM 1 (com2: COM 1 standby, com3: COM 2,\n"
         "                           com4: COM 2 standby); 11830 is 118.30 MHz\n"
         "  nav1 DIGITS SHOWN        tunes NAV 1 (nav2: NAV 1 standby, nav3: NAV 2,\n"
         "                           nav4: NAV 2 standby)\n"
         "  Event NAME [VALUE]       fires the simulator event NAME (with VALUE)\n"
         "  WaitFor NAME [MS]        waits up to MS ms (default 60000) for the\n"
         "                           simulator's system event NAME\n"
         "  Watch NAME               prints a JSON line for each system event NAME\n"
         "                           until the connection ends (in a session: and\n"
         "                           stays connected)\n"
         "Exit codes: SimRunning 2 running, 1 stopped or no answer, 0 no connection;\n"
         "Event 0 handed to the simulator, 1 no connection or failed, 2 arguments\n"
         "refused; WaitFor 0 the event came, 1 time ran out or no connection, 2\n"
         "arguments refused; Watch 1 when the connection ends, 2 arguments refused;\n"
         "any other command 0.\n"
         "The user's guide is README.txt beside the program.\n";
}

std::string VersionText(const char* program, const char* version) {
  // The std::string comes first because two char pointers cannot be added.
  return std::string(program) + " " + version + "\n";
}
