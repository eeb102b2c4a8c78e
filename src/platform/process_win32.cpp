#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>
#include <thread>

#include "platform/held_folder.h"
#include "platform/folder_name.h"
#include "platform/process.h"
#include "platform/win32_machine.h"
#include "platform/win32_text.h"

#include <shlobj.h>

namespace kite {

namespace {

using win32::Handle;

// Reads one pipe to end-of-file. A failed read is kept for the caller to throw after the child
// has been waited for; the pipe is closed at once so the child's writes fail instead of blocking.
struct PipeReader {
  Handle pipe;
  std::string bytes;
  DWORD failure = ERROR_SUCCESS;

  void operator()() {
    char buffer[65536];
    for (;;) {
      DWORD got = 0;
      if (!::ReadFile(pipe.get(), buffer, sizeof buffer, &got, nullptr)) {
        const DWORD code = ::GetLastError();
        if (code != ERROR_BROKEN_PIPE) failure = code;
        pipe.reset();
        return;
      }
      if (got == 0) return;
      bytes.append(buffer, got);
    }
  }
};

// The list of handles a child may inherit, so that a child started at the same moment on
// another thread cannot hold our pipes open.
class InheritList {
 public:
  explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (size == 0 || !::InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    initialised_ = true;
    if (::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                    handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      list_ = list;
    }
  }
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;
  ~InheritList() {
    if (initialised_) {
      ::DeleteProcThreadAttributeList(reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()));
    }
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  bool initialised_ = false;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// GetSystemDirectoryW or GetWindowsDirectoryW, without a trailing separator.
std::wstring system_folder(UINT (WINAPI* call)(LPWSTR, UINT)) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const UINT n = call(buffer.data(), static_cast<UINT>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(n);
  }
  while (buffer.size() > 3 && (buffer.back() == L'\\' || buffer.back() == L'/')) buffer.pop_back();
  return buffer;
}

bool names_path(std::wstring_view program) {
  return program.find_first_of(L"\\/:") != std::wstring_view::npos;
}

bool equal_ascii_folded(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
           auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; };
           return fold(x) == fold(y);
         });
}

}  // namespace

std::wstring tool_path(std::wstring_view program) {
  if (names_path(program)) return std::wstring(program);
  // The program may run elevated while its own folder and the current folder are the user's to
  // write: a bare tool name is never searched for, it is the system's own copy.
  std::wstring name(program);
  if (name.find(L'.') == std::wstring::npos) name += L".exe";
  if (equal_ascii_folded(name, L"explorer.exe")) return system_folder(&::GetWindowsDirectoryW) + L"\\" + name;
  const std::wstring system = system_folder(&::GetSystemDirectoryW);
  if (equal_ascii_folded(name, L"powershell.exe")) return system + L"\\WindowsPowerShell\\v1.0\\" + name;
  return system + L"\\" + name;
}

namespace {

// Names compare as Windows compares them: ASCII case ignored.
struct FoldedLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_LESS_THAN;
  }
};
using Environment = std::map<std::wstring, std::wstring, FoldedLess>;

bool starts_folded(std::wstring_view text, std::wstring_view prefix) {
  return text.size() >= prefix.size() &&
         ::CompareStringOrdinal(text.data(), static_cast<int>(prefix.size()), prefix.data(),
                                static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

bool is_wine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Under Wine a child is started by Wine's own loader, which finds its prefix and server through
// variables of its own; Windows has none of them.
void keep_wine_variables(Environment& env) {
  if (!is_wine()) return;
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring_view text(entry);
      const auto equals = text.find(L'=', 1);
      if (equals != std::wstring_view::npos && starts_folded(text, L"WINE")) {
        env[std::wstring(text.substr(0, equals))] = std::wstring(text.substr(equals + 1));
      }
    }
    ::FreeEnvironmentStringsW(block);
  }
}

std::optional<std::wstring> known_folder_text(const KNOWNFOLDERID& id) {
  wchar_t* path = nullptr;
  std::optional<std::wstring> folder;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path)) && path != nullptr) folder = path;
  ::CoTaskMemFree(path);
  return folder;
}

// The folder for the children's temporary files: one only administrators can change when this
// process is elevated (scripts that compile code put it there, and load it), the user's own
// otherwise.
std::wstring child_temp_folder(Win32Machine& machine, const std::wstring& windows) {
  if (!process_is_elevated()) {
    if (const auto temp = machine.temp_folder()) return temp->native();
  }
  if (const auto data = machine.program_data()) {
    static constexpr std::string_view below[] = {folder_name, "temp"};
    if (auto held = open_folder_below(*data, below, FolderRules{true, true, true})) return held->path().native();
  }
  // The system's own, which users may add to but not change what others made in it.
  return windows + L"\\Temp";
}

}  // namespace

std::wstring child_environment_block(Win32Machine& machine) {
  const std::wstring system = system_folder(&::GetSystemDirectoryW);
  const std::wstring windows = system_folder(&::GetSystemWindowsDirectoryW);
  Environment env;
  env[L"SystemRoot"] = windows;
  env[L"windir"] = windows;
  env[L"SystemDrive"] = windows.substr(0, 2);
  env[L"ComSpec"] = system + L"\\cmd.exe";
  env[L"Path"] = system + L";" + windows + L";" + system + L"\\Wbem;" + system + L"\\WindowsPowerShell\\v1.0\\";
  env[L"PATHEXT"] = L".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC";
  env[L"PSModulePath"] = system + L"\\WindowsPowerShell\\v1.0\\Modules";
  env[L"OS"] = L"Windows_NT";
  const std::wstring temp = child_temp_folder(machine, windows);
  env[L"TEMP"] = temp;
  env[L"TMP"] = temp;
  const std::pair<const wchar_t*, const KNOWNFOLDERID*> folders[] = {
      {L"ProgramData", &FOLDERID_ProgramData},
      {L"ALLUSERSPROFILE", &FOLDERID_ProgramData},
      {L"ProgramFiles", &FOLDERID_ProgramFiles},
      {L"ProgramFiles(x86)", &FOLDERID_ProgramFilesX86},
      {L"CommonProgramFiles", &FOLDERID_ProgramFilesCommon},
      {L"CommonProgramFiles(x86)", &FOLDERID_ProgramFilesCommonX86},
      {L"USERPROFILE", &FOLDERID_Profile},
  };
  for (const auto& [name, id] : folders) {
    if (auto folder = known_folder_text(*id)) env[name] = std::move(*folder);
  }
  SYSTEM_INFO info{};
  ::GetNativeSystemInfo(&info);
  env[L"NUMBER_OF_PROCESSORS"] = std::to_wstring(info.dwNumberOfProcessors);
  env[L"PROCESSOR_ARCHITECTURE"] = info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64 ? L"ARM64" : L"AMD64";
  wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (::GetComputerNameW(computer, &size)) env[L"COMPUTERNAME"] = computer;
  keep_wine_variables(env);
  std::wstring block;
  for (const auto& [name, value] : env) {
    block += name;
    block += L'=';
    block += value;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

namespace {

std::string start_failure(DWORD code) {
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return "program not found";
  return win32::system_message(code);
}

}  // namespace

std::wstring quote_argument(std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(arg);
  }
  std::wstring out = L"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++backslashes;
      ++i;
    }
    if (i == arg.size()) {
      // Before the closing quote every backslash is doubled, so none of them escapes it.
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
      out.push_back(L'"');
    } else {
      out.append(backslashes, L'\\');
      out.push_back(arg[i]);
    }
  }
  out.push_back(L'"');
  return out;
}

std::expected<std::string, std::string> Win32Machine::run_tool_within(
    std::string_view program, const std::vector<std::string>& args, std::chrono::seconds limit) {
  // The application is named by its full path, so nothing is searched for. The first word is
  // still the program, always quoted: the runtime reads it by its own rule (quotes only, no
  // escapes).
  const std::wstring application = tool_path(win32::wide(program));
  std::wstring command_line = L"\"" + win32::wide(program) + L"\"";
  for (const auto& arg : args) {
    command_line += L' ';
    command_line += quote_argument(win32::wide(arg));
  }

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle out_read, out_write, err_read, err_write;
  if (!::CreatePipe(out_read.out(), out_write.out(), &inheritable, 0) ||
      !::CreatePipe(err_read.out(), err_write.out(), &inheritable, 0)) {
    return std::unexpected(couldnt_run(program, win32::system_message(::GetLastError())));
  }
  ::SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read.get(), HANDLE_FLAG_INHERIT, 0);
  Handle input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!input) return std::unexpected(couldnt_run(program, win32::system_message(::GetLastError())));

  InheritList inherit({input.get(), out_write.get(), err_write.get()});
  // Without the list the child would inherit every inheritable handle of this process, the
  // pipes of other runs on other threads included: refuse the run instead.
  if (inherit.get() == nullptr) {
    return std::unexpected(couldnt_run(program, win32::system_message(::GetLastError())));
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = out_write.get();
  startup.StartupInfo.hStdError = err_write.get();
  startup.lpAttributeList = inherit.get();
  // The child starts held, joins a job and only then runs, so that on a time-out everything it
  // started can be ended with it. Only then: a program it leaves running on purpose (the
  // shell that a script starts again) outlives the job's handle.
  DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED;
  flags |= EXTENDED_STARTUPINFO_PRESENT;
  Handle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) return std::unexpected(couldnt_run(program, win32::system_message(::GetLastError())));

  // Built from the system's own values, never this process's: a variable the user set (a
  // profiler the runtime loads, a module folder, a search path) would otherwise run the user's
  // code with this program's rights. The current folder is the system's for the same reason.
  std::wstring environment = child_environment_block(*this);
  const std::wstring current_folder = system_folder(&::GetSystemDirectoryW);
  flags |= CREATE_UNICODE_ENVIRONMENT;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags, environment.data(),
                        current_folder.c_str(), &startup.StartupInfo, &info)) {
    return std::unexpected(couldnt_run(program, start_failure(::GetLastError())));
  }
  Handle process(info.hProcess);
  Handle thread(info.hThread);
  if (!::AssignProcessToJobObject(job.get(), process.get())) {
    const DWORD code = ::GetLastError();
    ::TerminateProcess(process.get(), 1);
    return std::unexpected(couldnt_run(program, win32::system_message(code)));
  }
  ::ResumeThread(thread.get());
  // Only the child may hold the write ends now, so each pipe ends when the child does.
  out_write.reset();
  err_write.reset();
  input.reset();

  PipeReader out_reader{std::move(out_read), {}, ERROR_SUCCESS};
  PipeReader err_reader{std::move(err_read), {}, ERROR_SUCCESS};
  bool timed_out = false;
  DWORD waited = WAIT_FAILED;
  {
    std::jthread out_thread(std::ref(out_reader));
    std::jthread err_thread(std::ref(err_reader));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
    waited = ::WaitForSingleObject(process.get(), static_cast<DWORD>(std::min<long long>(ms, INFINITE - 1)));
    if (waited == WAIT_TIMEOUT) {
      timed_out = true;
      ::TerminateJobObject(job.get(), 1);
      waited = ::WaitForSingleObject(process.get(), INFINITE);
    }
    // The readers end when the last holder of the pipes is gone; after a time-out every
    // process of the job was just ended.
  }
  if (timed_out) return std::unexpected(tool_time_out_text(program, limit));
  const DWORD wait_error = waited == WAIT_FAILED ? ::GetLastError() : ERROR_SUCCESS;
  if (out_reader.failure != ERROR_SUCCESS || err_reader.failure != ERROR_SUCCESS) {
    const DWORD code = out_reader.failure != ERROR_SUCCESS ? out_reader.failure : err_reader.failure;
    throw std::runtime_error("reading the output of " + std::string(program) +
                             " failed: " + win32::system_message(code));
  }
  if (waited == WAIT_FAILED) {
    return std::unexpected(couldnt_run(program, win32::system_message(wait_error)));
  }
  DWORD exit_code = 0;
  if (!::GetExitCodeProcess(process.get(), &exit_code)) {
    return std::unexpected(couldnt_run(program, win32::system_message(::GetLastError())));
  }
  return tool_result(ChildOutcome{exit_code, std::move(out_reader.bytes), std::move(err_reader.bytes)});
}

}  // namespace kite
