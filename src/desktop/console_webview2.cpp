#include "desktop/console_webview2.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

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

// A stream the caller redirected (a file or a pipe) is kept; otherwise the stream goes to the
// console of the process that started this one, when there is one.
void connect(DWORD which, std::FILE* stream, int fd, bool attached) {
  const HANDLE handle = ::GetStdHandle(which);
  if (usable(handle) && ::GetFileType(handle) != FILE_TYPE_CHAR) {
    const int opened = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_TEXT);
    if (opened >= 0 && opened != fd) ::_dup2(opened, fd);
    return;
  }
  if (attached) (void)std::freopen("CONOUT$", "w", stream);
}

}  // namespace

std::optional<int> run_from_console() {
  const auto args = command_line_arguments();
  if (args.empty()) return std::nullopt;
  const bool attached = ::AttachConsole(ATTACH_PARENT_PROCESS) != 0;
  if (attached) ::SetConsoleOutputCP(CP_UTF8);
  connect(STD_OUTPUT_HANDLE, stdout, 1, attached);
  connect(STD_ERROR_HANDLE, stderr, 2, attached);
  std::ios::sync_with_stdio(true);
  // The self-test's window reports on the streams connected here.
  if (wants_self_test(args)) return std::nullopt;
  auto machine = open_this_machine();
  if (!machine) {
    std::cerr << "kite: " << machine.error() << "\n";
    return 1;
  }
  const auto status = run_without_window(args, **machine, std::cout, std::cerr);
  std::fflush(nullptr);
  return status;
}

}  // namespace kite::win32
