#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "platform/files.h"
#include "platform/folder_name.h"
#include "platform/process.h"
#include "platform/sandbox_machine.h"

namespace kite {

std::string_view default_machine_reg();
std::string_view default_machine_json();
std::string_view default_game_settings();

namespace sandbox {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view game_settings_file =
    "Users/player/AppData/Local/FortniteGame/Saved/Config/WindowsClient/GameUserSettings.ini";

// Holds the sandbox's lock file for the life of one read or change.
class FolderLock {
 public:
  FolderLock(const fs::path& folder, bool exclusive) {
    fd_ = ::open((folder / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0) {
      while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  long mtime_s = 0;
  long mtime_ns = 0;
  bool operator==(const Stamp&) const = default;
};

std::optional<Stamp> stamp_of(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return Stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// The last registry this process read, reused while the file has not changed: a user's own
// export can be large, and the engine reads the registry many times per command.
struct Cache {
  std::mutex mutex;
  fs::path file;
  Stamp stamp;
  std::shared_ptr<const RegistryTree> tree;
};
Cache& cache() {
  static Cache c;
  return c;
}

std::expected<std::shared_ptr<const RegistryTree>, std::string> load_registry_locked(
    const fs::path& folder) {
  const auto file = folder / "registry.reg";
  const auto stamp = stamp_of(file);
  auto& c = cache();
  {
    std::lock_guard lock(c.mutex);
    if (stamp && c.tree && c.file == file && c.stamp == *stamp) return c.tree;
  }
  auto bytes = read_file(file);
  if (!bytes) return std::unexpected("Couldn't read the sandbox registry: " + bytes.error());
  auto tree = parse_reg_file(*bytes);
  if (!tree) return std::unexpected("The sandbox registry " + file.string() + " is unreadable: " + tree.error());
  // Made changeable, so that a change can take it over when nobody else holds it.
  std::shared_ptr<const RegistryTree> shared = std::make_shared<RegistryTree>(std::move(*tree));
  if (stamp) {
    std::lock_guard lock(c.mutex);
    c.file = file;
    c.stamp = *stamp;
    c.tree = shared;
  }
  return shared;
}

// The registry to change, made from one read under the exclusive lock: the cached tree itself
// when only the cache and the caller hold it (copying a large export costs as much as writing
// it), else a copy. Taken over, it leaves the cache, so a change that is dropped leaves no trace.
std::shared_ptr<RegistryTree> tree_to_change(std::shared_ptr<const RegistryTree> current) {
  {
    auto& c = cache();
    std::lock_guard guard(c.mutex);
    if (c.tree == current && current.use_count() == 2) {
      c.tree.reset();
      // Every tree the cache holds was made changeable (load_registry_locked, write_registry_locked).
      return std::const_pointer_cast<RegistryTree>(std::move(current));
    }
  }
  return std::make_shared<RegistryTree>(current->clone());
}

// Gives back a tree taken over by a change that then changed nothing. The caller still holds
// the exclusive lock, so the file is the one the cache was read from.
void give_back_unchanged(std::shared_ptr<const RegistryTree> tree) {
  auto& c = cache();
  std::lock_guard guard(c.mutex);
  if (!c.tree) c.tree = std::move(tree);
}

// Writes the registry and makes it the cached one. The caller holds the lock exclusively.
std::expected<void, std::string> write_registry_locked(const fs::path& folder,
                                                       std::shared_ptr<const RegistryTree> tree) {
  const auto file = folder / "registry.reg";
  if (auto r = write_file_atomic(file, write_reg_file(*tree)); !r) {
    return std::unexpected("Couldn't write the sandbox registry: " + r.error());
  }
  if (const auto stamp = stamp_of(file)) {
    auto& c = cache();
    std::lock_guard guard(c.mutex);
    c.file = file;
    c.stamp = *stamp;
    c.tree = std::move(tree);
  }
  return {};
}

// The transaction this thread has open: the lock it holds from its first registry call, the
// registry as read under it, and the same with the transaction's changes.
struct OpenTransaction {
  fs::path folder;
  std::optional<FolderLock> lock;
  std::shared_ptr<const RegistryTree> base;
  std::shared_ptr<RegistryTree> working;
  bool changed = false;
};
thread_local OpenTransaction* this_thread_transaction = nullptr;

OpenTransaction* transaction_on(const fs::path& folder) {
  auto* open = this_thread_transaction;
  return open != nullptr && open->folder == folder ? open : nullptr;
}

std::expected<void, std::string> lock_and_load(OpenTransaction& open) {
  if (!open.lock) {
    open.lock.emplace(open.folder, true);
    if (!open.lock->held()) {
      open.lock.reset();
      return std::unexpected("Couldn't lock the sandbox folder " + open.folder.string());
    }
  }
  if (!open.base && !open.working) {
    auto current = load_registry_locked(open.folder);
    if (!current) return std::unexpected(current.error());
    open.base = std::move(*current);
  }
  return {};
}

// Writes what the transaction changed, if anything, and lets go of the lock; the next registry
// call takes it again and rereads.
std::expected<void, std::string> write_and_unlock(OpenTransaction& open) {
  std::expected<void, std::string> written;
  if (open.changed && open.lock) {
    written = write_registry_locked(open.folder, std::move(open.working));
  } else if (!open.changed && open.working) {
    give_back_unchanged(std::move(open.working));
  }
  open.working.reset();
  open.base.reset();
  open.changed = false;
  open.lock.reset();
  return written;
}

class SandboxTransaction final : public RegistryTransaction::State {
 public:
  explicit SandboxTransaction(fs::path folder) {
    open_.folder = std::move(folder);
    this_thread_transaction = &open_;
  }
  // Dropped without commit: nothing is written (a registry it took from the cache unchanged
  // goes back there).
  ~SandboxTransaction() override {
    if (!open_.changed && open_.working) give_back_unchanged(std::move(open_.working));
    if (this_thread_transaction == &open_) this_thread_transaction = nullptr;
  }
  SandboxTransaction(const SandboxTransaction&) = delete;
  SandboxTransaction& operator=(const SandboxTransaction&) = delete;

  std::expected<void, std::string> commit() override {
    auto written = write_and_unlock(open_);
    if (this_thread_transaction == &open_) this_thread_transaction = nullptr;
    return written;
  }

 private:
  OpenTransaction open_;
};

// The lock of one read or change of machine.json: inside this thread's transaction it is held
// already.
class CallLock {
 public:
  CallLock(const fs::path& folder, bool exclusive) {
    const auto* open = transaction_on(folder);
    if (open == nullptr || !open->lock) own_.emplace(folder, exclusive);
  }
  bool held() const { return !own_ || own_->held(); }

 private:
  std::optional<FolderLock> own_;
};

std::string_view env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string_view{} : std::string_view{v};
}

}  // namespace

fs::path default_folder() {
  if (const auto v = env_or_empty("KITE_SANDBOX"); !v.empty()) return fs::absolute(fs::path(v));
  fs::path data;
  if (const auto xdg = env_or_empty("XDG_DATA_HOME"); !xdg.empty()) {
    data = xdg;
  } else if (const auto home = env_or_empty("HOME"); !home.empty()) {
    data = fs::path(home) / ".local" / "share";
  } else {
    data = fs::temp_directory_path();
  }
  return fs::absolute(data / folder_name / "sandbox");
}

bool elevated_from_environment() {
  const auto v = env_or_empty("KITE_SANDBOX_ADMIN");
  if (v == "1") return true;
  if (v == "0") return false;
  return ::geteuid() == 0;
}

// machine.json is small; anything larger is not one the stand-ins wrote.
constexpr std::size_t state_read_limit = std::size_t{16} << 20;

std::expected<void, std::string> ensure_seeded(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected("Couldn't create the sandbox folder " + folder.string() + ": " + ec.message());
  FolderLock lock(folder, true);
  if (!lock.held()) return std::unexpected("Couldn't lock the sandbox folder " + folder.string());
  sweep_atomic_write_leftovers(folder);
  for (const auto* sub : {"Users/player/AppData/Local/Temp", "Users/player/AppData/Roaming",
                          "Windows/Temp", "Windows/Prefetch", "ProgramData"}) {
    fs::create_directories(folder / sub, ec);
    if (ec) return std::unexpected("Couldn't create " + (folder / sub).string() + ": " + ec.message());
  }
  if (!fs::exists(folder / "machine.json")) {
    if (auto r = write_file_atomic(folder / "machine.json", default_machine_json()); !r) {
      return std::unexpected("Couldn't seed the sandbox: " + r.error());
    }
  }
  if (!fs::exists(folder / "registry.reg")) {
    // Only a fresh machine gets the game's settings file (unless one was put there already), so
    // a player can remove it later to see what happens without the game.
    if (const auto settings = folder / game_settings_file; !fs::exists(settings)) {
      fs::create_directories(settings.parent_path(), ec);
      if (ec) return std::unexpected("Couldn't create " + settings.parent_path().string() + ": " + ec.message());
      if (auto r = write_file_atomic(settings, default_game_settings()); !r) {
        return std::unexpected("Couldn't seed the sandbox: " + r.error());
      }
    }
    // The seed is kept as readable UTF-8; the sandbox file is written as regedit writes it.
    auto tree = parse_reg_file(default_machine_reg());
    if (!tree) return std::unexpected("The default sandbox machine is unreadable: " + tree.error());
    if (auto r = write_file_atomic(folder / "registry.reg", write_reg_file(*tree)); !r) {
      return std::unexpected("Couldn't seed the sandbox: " + r.error());
    }
  }
  return {};
}

std::expected<std::shared_ptr<const RegistryTree>, std::string> read_registry(const fs::path& folder) {
  if (auto* open = transaction_on(folder)) {
    if (auto loaded = lock_and_load(*open); !loaded) return std::unexpected(loaded.error());
    if (open->working) return open->working;
    return open->base;
  }
  FolderLock lock(folder, false);
  return load_registry_locked(folder);
}

std::expected<void, std::string> change_registry(const fs::path& folder,
                                                 const std::function<bool(RegistryTree&)>& change) {
  if (auto* open = transaction_on(folder)) {
    if (auto loaded = lock_and_load(*open); !loaded) return std::unexpected(loaded.error());
    if (!open->working) open->working = tree_to_change(std::move(open->base));
    if (change(*open->working)) open->changed = true;
    return {};
  }
  FolderLock lock(folder, true);
  if (!lock.held()) return std::unexpected("Couldn't lock the sandbox folder " + folder.string());
  auto current = load_registry_locked(folder);
  if (!current) return std::unexpected(current.error());
  auto tree = tree_to_change(std::move(*current));
  if (!change(*tree)) {
    give_back_unchanged(std::move(tree));
    return {};
  }
  return write_registry_locked(folder, std::move(tree));
}

RegistryTransaction begin_transaction(const fs::path& folder) {
  // One already open on this thread takes in the calls of this one.
  if (this_thread_transaction != nullptr) return {};
  return RegistryTransaction(std::make_unique<SandboxTransaction>(folder));
}

std::expected<void, std::string> pause_transaction(const fs::path& folder) {
  auto* open = transaction_on(folder);
  if (open == nullptr) return {};
  return write_and_unlock(*open);
}

std::expected<nlohmann::json, std::string> read_state(const fs::path& folder) {
  CallLock lock(folder, false);
  auto bytes = read_file(folder / "machine.json", state_read_limit);
  if (!bytes) return std::unexpected("Couldn't read the sandbox state: " + bytes.error());
  auto state = nlohmann::json::parse(*bytes, nullptr, false);
  if (state.is_discarded() || !state.is_object()) {
    return std::unexpected("The sandbox state " + (folder / "machine.json").string() + " is unreadable");
  }
  return state;
}

std::expected<void, std::string> change_state(const fs::path& folder,
                                              const std::function<void(nlohmann::json&)>& change) {
  CallLock lock(folder, true);
  if (!lock.held()) return std::unexpected("Couldn't lock the sandbox folder " + folder.string());
  auto bytes = read_file(folder / "machine.json", state_read_limit);
  if (!bytes) return std::unexpected("Couldn't read the sandbox state: " + bytes.error());
  auto state = nlohmann::json::parse(*bytes, nullptr, false);
  if (state.is_discarded() || !state.is_object()) {
    return std::unexpected("The sandbox state " + (folder / "machine.json").string() + " is unreadable");
  }
  change(state);
  if (auto r = write_file_atomic(folder / "machine.json", state.dump(2) + "\n"); !r) {
    return std::unexpected("Couldn't write the sandbox state: " + r.error());
  }
  return {};
}

bool is_standin(std::string_view program) {
  static constexpr std::string_view names[] = {
      "powercfg", "bcdedit", "sc",  "ipconfig", "netsh",          "net",
      "ping",     "tasklist", "wevtutil", "taskkill", "powershell.exe", "explorer.exe"};
  for (const auto name : names) {
    if (names_equal(name, program)) return true;
  }
  return false;
}

}  // namespace sandbox

SandboxMachine::SandboxMachine(std::filesystem::path folder, bool elevated)
    : folder_(std::move(folder)), elevated_(elevated) {}

std::optional<std::filesystem::path> SandboxMachine::local_app_data() {
  return folder_ / "Users" / "player" / "AppData" / "Local";
}
std::optional<std::filesystem::path> SandboxMachine::roaming_app_data() {
  return folder_ / "Users" / "player" / "AppData" / "Roaming";
}
std::optional<std::filesystem::path> SandboxMachine::temp_folder() {
  return folder_ / "Users" / "player" / "AppData" / "Local" / "Temp";
}
std::optional<std::filesystem::path> SandboxMachine::program_data() { return folder_ / "ProgramData"; }
std::optional<std::filesystem::path> SandboxMachine::user_profile() { return folder_ / "Users" / "player"; }
std::optional<std::filesystem::path> SandboxMachine::windows_folder() { return folder_ / "Windows"; }
// As on Windows, only an administrator changes what the administrators keep there.
bool SandboxMachine::may_change_program_data() { return elevated_; }
bool SandboxMachine::runs_as_system_account() {
  const char* account = std::getenv("KITE_SANDBOX_ACCOUNT");
  return account != nullptr && std::string_view(account) == "system";
}
std::optional<std::filesystem::path> SandboxMachine::executable_folder() {
  return executable_folder_posix();
}

std::optional<std::string> SandboxMachine::environment(std::string_view name) {
  if (names_equal(name, "WINDIR")) return (folder_ / "Windows").string();
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr || !is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

bool SandboxMachine::set_mouse(const std::array<std::int32_t, 3>& values) {
  return sandbox::change_state(folder_, [&](nlohmann::json& state) {
           state["mouse_calls"].push_back(nlohmann::json::array({values[0], values[1], values[2]}));
         }).has_value();
}

}  // namespace kite
