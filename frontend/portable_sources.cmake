# The front end's portable part, listed once for the programs' library
# (frontend/CMakeLists.txt) and for the native fuzz build, which compiles it
# alone: the one-command run, the command runner and its rows, and a
# session's line cutter and word splitter, without the system clock and the
# linked operations. Names are relative to frontend/.
set(BW_FRONTEND_PORTABLE_SOURCES
  command_runner.cpp
  command_words.cpp
  event_command.cpp
  input_lines.cpp
  one_command.cpp
  probe.cpp
  radio.cpp
  watch_command.cpp)
