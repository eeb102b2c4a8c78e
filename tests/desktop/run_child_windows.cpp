// Test helper: starts a program as a management tool or Explorer would and prints the exit
// status it sees, all 32 bits of it (a shell under Wine sees only the low 8).
//   kite-run-child [--no-console | --code-page] PROGRAM [ARGS...]
// --no-console: the child gets no console and no standard handles, as from a shortcut or a
// file dropped onto it; otherwise it inherits this program's handles and console, as a tool
// that reads the child's output does. Prints "exit: N"; with --code-page first the console's
// output code page after the child ended, "code page: N".
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// One argument quoted so that CommandLineToArgvW gives it back unchanged.
std::wstring quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int first = 1;
  const bool no_console = argc > 1 && std::wcscmp(argv[1], L"--no-console") == 0;
  const bool code_page = argc > 1 && std::wcscmp(argv[1], L"--code-page") == 0;
  if (no_console || code_page) ++first;
  if (first >= argc) {
    std::fputs("usage: kite-run-child [--no-console | --code-page] PROGRAM [ARGS...]\n", stderr);
    return 2;
  }
  std::wstring line;
  for (int i = first; i < argc; ++i) line += (line.empty() ? L"" : L" ") + quoted(argv[i]);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  DWORD flags = 0;
  if (no_console) {
    start.dwFlags = STARTF_USESTDHANDLES;  // all three left empty
    flags = DETACHED_PROCESS;
  }
  PROCESS_INFORMATION child{};
  if (!::CreateProcessW(argv[first], line.data(), nullptr, nullptr, no_console ? FALSE : TRUE, flags, nullptr,
                        nullptr, &start, &child)) {
    std::fprintf(stderr, "kite-run-child: could not start the program (error %lu)\n", ::GetLastError());
    return 2;
  }
  ::WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(child.hProcess, &status);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  if (code_page) std::printf("code page: %u\n", ::GetConsoleOutputCP());
  std::printf("exit: %lu\n", status);
  return 0;
}
