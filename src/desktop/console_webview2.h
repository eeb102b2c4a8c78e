#pragma once
// kite.exe is a program without a console. Given arguments it runs without a window, as the
// Linux program does, and writes to the console it was started from.

#include <optional>
#include <string>
#include <vector>

namespace kite::win32 {

// None when the command line holds no arguments or asks for the self-test (the window is to
// open); else the exit status of the run without a window, against this machine. Given
// arguments, output goes to the calling console either way.
std::optional<int> run_from_console();

// The program's arguments after its name, as UTF-8.
std::vector<std::string> command_line_arguments();

}  // namespace kite::win32
