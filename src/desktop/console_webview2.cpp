#include "desktop/console_webview2.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/app.h"
#include "lib/command_line.h"
#include "platform/this_machine.h"
#include "platform/win32_text.h"

namespace kite::win32 {

std::vector<std::string> command_line_arguments() {
  int count = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (argv == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(narrow(argv[i]));
  ::LocalFree(argv);
  return args;
}

namespace {

bool usable(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// Where one of the two streams goes.
enum class Sink : std::uint8_t {
  redirected,  // a file or a pipe the caller gave
  console,     // the console of the process that started this one, attached just now
  kept,        // what the process was started with: a console it already has, or NUL
  none,        // nowhere: a shortcut, a file dropped onto the program, a start from Explorer
};

Sink sink_of(DWORD which, bool attached) {
  const HANDLE handle = ::GetStdHandle(which);
  if (usable(handle) && ::GetFileType(handle) != FILE_TYPE_CHAR) return Sink::redirected;
  if (attached) return Sink::console;
  // A console given at the start (Wine hands its consoles on to programs without one), or a
  // character device that is no console (NUL): both the caller's choice.
  if (usable(handle)) return Sink::kept;
  return Sink::none;
}

void connect(DWORD which, std::FILE* stream, int fd, Sink sink) {
  if (sink == Sink::redirected) {
    const int opened = ::_open_osfhandle(reinterpret_cast<intptr_t>(::GetStdHandle(which)), _O_TEXT);
    if (opened >= 0 && opened != fd) ::_dup2(opened, fd);
  } else if (sink == Sink::console) {
    (void)std::freopen("CONOUT$", "w", stream);
  }
}

// The console's output code page, put back as it was found when the run ends: the console
// belongs to the caller, whose later programs read it.
class ConsoleCodePage {
 public:
  ConsoleCodePage() : found_(::GetConsoleOutputCP()) {  // 0 without a console
    if (found_ != 0) ::SetConsoleOutputCP(CP_UTF8);
  }
  ~ConsoleCodePage() {
    if (found_ != 0) ::SetConsoleOutputCP(found_);
  }
  ConsoleCodePage(const ConsoleCodePage&) = delete;
  ConsoleCodePage& operator=(const ConsoleCodePage&) = delete;

 private:
  UINT found_;
};

// What a run without anywhere to print would have printed, shown to the user instead. The
// help's columns are made for a console: after unusable arguments (a file dropped onto the
// program) the box keeps the reason and the usage lines and says where the rest is.
void show_in_message_box(std::string text, int status) {
  if (text.empty()) return;
  if (status == exit_unusable && text.starts_with("kite: ")) {
    if (const auto cut = text.find("\n\n"); cut != std::string::npos) {
      text = text.substr(0, cut) + "\n\nkite.exe --help in a console shows the whole command line.";
    }
  }
  const UINT icon = status == exit_done || status == exit_restart_needed ? MB_ICONINFORMATION : MB_ICONERROR;
  ::MessageBoxW(nullptr, wide(text).c_str(), wide(product_name).c_str(), MB_OK | icon | MB_SETFOREGROUND);
}

}  // namespace

std::optional<int> run_from_console() {
  const auto args = command_line_arguments();
  if (args.empty()) return std::nullopt;
  const bool attached = ::AttachConsole(ATTACH_PARENT_PROCESS) != 0;
  const ConsoleCodePage code_page;
  const Sink out_sink = sink_of(STD_OUTPUT_HANDLE, attached);
  const Sink err_sink = sink_of(STD_ERROR_HANDLE, attached);
  connect(STD_OUTPUT_HANDLE, stdout, 1, out_sink);
  connect(STD_ERROR_HANDLE, stderr, 2, err_sink);
  std::ios::sync_with_stdio(true);
  // The self-test's window reports on the streams connected here.
  if (wants_self_test(args)) return std::nullopt;
  // With nowhere to print (a shortcut, a file dropped onto the program), both streams are
  // kept and shown in a message box at the end. Never for the system account: its desktop is
  // no user's, and a box there would wait for ever.
  std::ostringstream kept;
  auto machine = open_this_machine();
  const bool to_box = out_sink == Sink::none && err_sink == Sink::none &&
                      !(machine && (*machine)->runs_as_system_account());
  std::ostream& out = to_box ? kept : std::cout;
  std::ostream& err = to_box ? kept : std::cerr;
  int status = exit_failed;
  if (!machine) {
    err << "kite: " << machine.error() << "\n";
  } else {
    status = run_without_window(args, **machine, out, err).value_or(exit_done);
  }
  std::fflush(nullptr);
  if (to_box) show_in_message_box(kept.str(), status);
  return status;
}

}  // namespace kite::win32
