#pragma once
// The program's command line, for setting up a PC without the window, by hand or from a
// management tool (Intune, Configuration Manager, Group Policy, Ansible):
//
//   kite --apply-profile FILE [--restore-point] [--json] [--accept-danger]
//                                                         the machine takes the profile's set
//   kite --check-profile FILE [--json]                    read-only: does the machine match it
//   kite --revert-all [--restore-point] [--json]          every tweak that is on is switched off
//   kite --list [--json]                                  every tweak and whether it is on
//   kite --version | --help
//   kite --self-test                                      the window checks its browser and channel
//
// Each change passes the page's entry rules (administrator rights, the game closed for its
// settings file, the user's own settings only in the user's session) and prints one line with
// its answer, or one JSON document with --json. Exit status: see the constants below.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "platform/machine.h"

namespace kite {

inline constexpr int exit_done = 0;
inline constexpr int exit_failed = 1;    // something failed or was refused, or the check differs
inline constexpr int exit_unusable = 2;  // unusable arguments or profile file; nothing changed
// Everything succeeded and a change takes full effect after a restart. Windows' own code
// (ERROR_SUCCESS_REBOOT_REQUIRED), which installers and management tools read as "succeeded,
// restart pending"; exit statuses on Linux hold 8 bits, so there it is 3.
#ifdef _WIN32
inline constexpr int exit_restart_needed = 3010;
#else
inline constexpr int exit_restart_needed = 3;
#endif

enum class Verb : std::uint8_t {
  open_window,
  help,
  version,
  list,
  apply_profile,
  check_profile,
  revert_all,
  self_test,  // the window, running the self-test (lib/self_test.h)
};

// The window opens for these; the others run without one.
constexpr bool opens_window(Verb verb) { return verb == Verb::open_window || verb == Verb::self_test; }

struct CommandLine {
  Verb verb = Verb::open_window;
  std::filesystem::path file{};  // the profile of apply_profile and check_profile
  bool restore_point = false;
  bool json = false;
  bool accept_danger = false;  // the profile's tweaks that lower the PC's protection go on too
};

// The arguments after the program's name, as UTF-8. Error: why they are unusable.
std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string> args);

std::string usage_text();

// Runs a command line whose verb opens no window and answers the exit status: one line per tweak
// (or the JSON document) on out, why nothing could be done on err.
int run_command_line(const CommandLine& line, Machine& machine, std::ostream& out,
                     std::ostream& err);

// What each program's main does first: none when the window is to open (also for the
// self-test), else the exit status of the run without one (errors of unusable arguments go to
// err).
std::optional<int> run_without_window(std::span<const std::string> args, Machine& machine,
                                      std::ostream& out, std::ostream& err);

// Whether the arguments ask for the self-test.
bool wants_self_test(std::span<const std::string> args);

}  // namespace kite
