#pragma once
// The program's command line, for setting up a PC without the window:
//
//   kite --apply-profile FILE [--restore-point] [--accept-danger]
//                                                 the machine takes the profile's set of tweaks
//   kite --revert-all [--restore-point]           every tweak that is on is switched off
//   kite --list                                   every tweak and whether it is on
//   kite --help
//
// Each change passes the page's entry rules (administrator rights, the game closed for its
// settings file) and prints one line with its answer. Exit status 0 when everything succeeded,
// 1 when something failed or was refused, 2 for unusable arguments.

#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <variant>

#include "platform/machine.h"

namespace kite {

struct OpenWindow {};
struct ShowHelp {};
struct ListTweaks {};
struct ApplyProfile {
  std::filesystem::path file;
  bool restore_point = false;
  bool accept_danger = false;  // the profile's tweaks that lower the PC's protection go on too
};
struct RevertAll {
  bool restore_point = false;
};
using CommandLine = std::variant<OpenWindow, ShowHelp, ListTweaks, ApplyProfile, RevertAll>;

// The arguments after the program's name, as UTF-8. Error: why they are unusable.
std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string> args);

std::string usage_text();

// Runs a command line that is not OpenWindow and answers the exit status: one line per tweak
// on out, why nothing could be done on err.
int run_command_line(const CommandLine& line, Machine& machine, std::ostream& out,
                     std::ostream& err);

// What each program's main does first: none when the window is to open, else the exit status
// of the run without one (errors of unusable arguments go to err).
std::optional<int> run_without_window(std::span<const std::string> args, Machine& machine,
                                      std::ostream& out, std::ostream& err);

}  // namespace kite
