// A child process that does what its arguments say, in order:
//   out:TEXT  err:TEXT    write TEXT to standard output / standard error
//   outhex:HH             write the byte 0xHH to standard output
//   fill:N                write N bytes to both streams, in alternating chunks
//   exit:N                exit with status N (default 0)
//   sleep:MS              wait MS milliseconds
//   signal:N              end by signal N (POSIX only)
//   spawn:VERB            start another copy of itself with that one argument, which inherits
//                         the output pipes, and go on without waiting for it
//   env                   write "cwd=" and the current folder, then every environment variable,
//                         one a line
//   hold:FILE             take an exclusive lock of FILE (made when missing) as the program's
//                         lock files are locked, write "held" and a line feed, and keep it
//                         until standard input ends
//   squat:NAME            take the program's single-instance guard by that name and never
//                         answer on it: on POSIX the abstract socket NAME (listening, never
//                         accepting), on Windows the mutex NAME with {SID} replaced by this
//                         user's SID; write "held" and a line feed and keep it until ended
#include <algorithm>
#include <chrono>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#include <sddl.h>
#else
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/file.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>
extern char** environ;
#endif
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto colon = arg.find(':');
    const std::string verb = arg.substr(0, colon);
    const std::string value = colon == std::string::npos ? "" : arg.substr(colon + 1);
    if (verb == "out") {
      std::fwrite(value.data(), 1, value.size(), stdout);
    } else if (verb == "err") {
      std::fwrite(value.data(), 1, value.size(), stderr);
    } else if (verb == "outhex") {
      const auto byte = static_cast<char>(std::strtoul(value.c_str(), nullptr, 16));
      std::fwrite(&byte, 1, 1, stdout);
    } else if (verb == "fill") {
      const auto total = std::strtoull(value.c_str(), nullptr, 10);
      const std::string chunk(4096, 'x');
      for (unsigned long long done = 0; done < total; done += chunk.size()) {
        const auto n = static_cast<std::size_t>(std::min<unsigned long long>(chunk.size(), total - done));
        std::fwrite(chunk.data(), 1, n, stdout);
        std::fflush(stdout);
        std::fwrite(chunk.data(), 1, n, stderr);
        std::fflush(stderr);
      }
    } else if (verb == "signal") {
#ifndef _WIN32
      std::fflush(nullptr);
      ::kill(::getpid(), std::atoi(value.c_str()));
#endif
    } else if (verb == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::strtoull(value.c_str(), nullptr, 10)));
    } else if (verb == "spawn") {
#ifdef _WIN32
      std::string command = std::string("\"") + argv[0] + "\" " + value;
      STARTUPINFOA startup{};
      startup.cb = sizeof startup;
      PROCESS_INFORMATION info{};
      if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
      }
#else
      pid_t pid = 0;
      char* child_argv[] = {argv[0], const_cast<char*>(value.c_str()), nullptr};
      posix_spawn(&pid, argv[0], nullptr, nullptr, child_argv, environ);
#endif
    } else if (verb == "env") {
#ifdef _WIN32
      const auto utf8 = [](const wchar_t* text) {
        std::string out(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr)), '\0');
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), static_cast<int>(out.size()), nullptr, nullptr);
        if (!out.empty()) out.pop_back();
        return out;
      };
      wchar_t folder[MAX_PATH * 4] = {};
      GetCurrentDirectoryW(MAX_PATH * 4, folder);
      std::printf("cwd=%s\n", utf8(folder).c_str());
      if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
          std::printf("%s\n", utf8(entry).c_str());
        }
        FreeEnvironmentStringsW(block);
      }
#else
      char folder[4096] = {};
      if (::getcwd(folder, sizeof folder) == nullptr) folder[0] = '\0';
      std::printf("cwd=%s\n", folder);
      for (char** e = environ; *e != nullptr; ++e) std::printf("%s\n", *e);
#endif
    } else if (verb == "hold") {
#ifdef _WIN32
      HANDLE file = CreateFileA(value.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      OVERLAPPED whole{};
      if (file == INVALID_HANDLE_VALUE || !LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole)) return 3;
#else
      const int file = ::open(value.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      if (file < 0 || ::flock(file, LOCK_EX) != 0) return 3;
#endif
      std::fputs("held\n", stdout);
      std::fflush(stdout);
      char buffer[256];
      while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
      }
    } else if (verb == "squat") {
#ifdef _WIN32
      std::string name = value;
      HANDLE token = nullptr;
      DWORD size = 0;
      if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return 3;
      GetTokenInformation(token, TokenUser, nullptr, 0, &size);
      std::string buffer(size, '\0');
      LPSTR sid = nullptr;
      if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size) ||
          !ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
        return 3;
      }
      if (const auto at = name.find("{SID}"); at != std::string::npos) name.replace(at, 5, sid);
      if (CreateMutexA(nullptr, FALSE, name.c_str()) == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) return 3;
#else
      const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      value.copy(address.sun_path + 1, sizeof address.sun_path - 2);
      const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + value.size());
      if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
          ::listen(listener, 16) != 0) {
        return 3;
      }
#endif
      std::fputs("held\n", stdout);
      std::fflush(stdout);
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    } else if (verb == "exit") {
      status = std::atoi(value.c_str());
    }
  }
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}
