#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "platform/process.h"
#include "platform/sandbox_machine.h"
#include "platform/unique_owner.h"

extern char** environ;

namespace kite {

namespace {

struct Pipe {
  unique_fd read_end, write_end;
};

bool open_pipe(Pipe& pipe) {
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  pipe.read_end.reset(fds[0]);
  pipe.write_end.reset(fds[1]);
  return true;
}

std::string spawn_reason(int code) {
  if (code == ENOENT) return "program not found";
  return std::strerror(code);
}

// Reads both pipes at once until both reach end-of-file, so that a child filling one of them
// while the other is unread never blocks. False when the deadline came first.
bool drain(int out_fd, int err_fd, std::string& out, std::string& err,
           std::chrono::steady_clock::time_point deadline) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const int ready = ::poll(fds, 2, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
    if (ready == 0) continue;
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("reading a child's output failed: ") + std::strerror(errno));
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const auto n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        if (n < 0) {
          throw std::runtime_error(std::string("reading a child's output failed: ") +
                                   std::strerror(errno));
        }
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  return true;
}

bool starts_folded(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

bool is_withheld_from_children(std::string_view entry) {
  // DOTNET_ROOT only says where the runtime that runs the sandbox's PowerShell 7 is installed.
  if (starts_folded(entry, "DOTNET_ROOT=")) return false;
  for (const std::string_view prefix : {"COR_", "COMPlus_", "DOTNET_", "PSModulePath="}) {
    if (starts_folded(entry, prefix)) return true;
  }
  return false;
}

std::expected<std::string, std::string> spawn_tool(const std::string& file, const std::string& argv0,
                                                   std::string_view program,
                                                   const std::vector<std::string>& args,
                                                   const std::vector<std::string>& extra_env,
                                                   std::chrono::seconds limit) {
  Pipe out, err;
  if (!open_pipe(out) || !open_pipe(err)) {
    return std::unexpected(couldnt_run(program, std::strerror(errno)));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write_end.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.write_end.get(), 2);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(argv0.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    bool replaced = false;
    for (const auto& extra : extra_env) {
      const auto key = extra.substr(0, extra.find('=') + 1);
      if (entry.starts_with(key)) replaced = true;
    }
    // As on Windows: what loads code into a tool (a runtime's profiler or start-up hooks, a
    // module folder) is never passed on from the caller.
    if (!replaced && !is_withheld_from_children(entry)) env_strings.emplace_back(entry);
  }
  env_strings.insert(env_strings.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The child leads a process group of its own, so that on a time-out everything it started
  // can be ended with it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, file.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return std::unexpected(couldnt_run(program, spawn_reason(rc)));
  out.write_end.reset();
  err.write_end.reset();

  ChildOutcome outcome;
  bool finished = false;
  try {
    finished = drain(out.read_end.get(), err.read_end.get(), outcome.out, outcome.err,
                     std::chrono::steady_clock::now() + limit);
  } catch (...) {
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    throw;
  }
  if (!finished) {
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(tool_time_out_text(program, limit));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(couldnt_run(program, std::strerror(errno)));
  }
  if (WIFEXITED(status)) {
    outcome.exit_code = static_cast<std::uint32_t>(WEXITSTATUS(status));
  } else {
    outcome.exit_code = 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  }
  auto result = tool_result(outcome);
  // A tool killed without a word would answer an empty failure: say what happened instead.
  if (!result && result.error().empty() && WIFSIGNALED(status)) {
    return std::unexpected(couldnt_run(program, "it was ended by signal " + std::to_string(WTERMSIG(status))));
  }
  return result;
}

std::optional<std::filesystem::path> executable_folder_posix() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe.parent_path();
}

std::expected<std::string, std::string> SandboxMachine::run_tool_within(
    std::string_view program, const std::vector<std::string>& args, std::chrono::seconds limit) {
  // The tool may change the sandbox itself: it sees the changes made so far, under its own lock.
  if (auto paused = sandbox::pause_transaction(folder_); !paused) {
    return std::unexpected(couldnt_run(program, paused.error()));
  }
  if (sandbox::is_standin(program)) {
    const auto folder = executable_folder_posix();
    const auto standin = folder ? (*folder / "kite-standin").string() : std::string("kite-standin");
    return spawn_tool(standin, std::string(program), program, args,
                      {"KITE_SANDBOX=" + folder_.string(),
                       std::string("KITE_SANDBOX_ADMIN=") + (elevated_ ? "1" : "0")},
                      limit);
  }
  return spawn_tool(std::string(program), std::string(program), program, args, {}, limit);
}

}  // namespace kite
