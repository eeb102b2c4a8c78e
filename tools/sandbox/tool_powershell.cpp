// powershell.exe: runs exactly the scripts the program sends, as rows of the table below
// (keyed by the script's exact text, or recognised by its fixed parts when it is built around
// a value), acting on the sandbox where Windows would. Any other script is answered as
// PowerShell answers a command it does not know.

#include <cmath>
#include <iostream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "event_logs.h"
#include "platform/folder_cleaning.h"
#include "platform/registry.h"
#include "platform/registry_tree.h"
#include "platform/sandbox_machine.h"
#include "processes.h"
#include "services.h"
#include "standin.h"
#include "tweaks/maintenance_scripts.h"

namespace kite::standin {

int tool_taskkill(Context&, std::span<const std::string>);
int tool_explorer(Context&, std::span<const std::string>);

namespace {

namespace fs = std::filesystem;

// ---- shared pieces ----------------------------------------------------------------------

// Discards what the script sends to 2>$null.
class QuietErrors {
 public:
  QuietErrors() : saved_(std::cerr.rdbuf(sink_.rdbuf())) {}
  ~QuietErrors() { std::cerr.rdbuf(saved_); }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  std::ostringstream sink_;
  std::streambuf* saved_;
};

// A terminating error as the PowerShell host prints it on standard error; exit status 1.
int script_error(std::string_view command, std::string_view message, int line,
                 std::string_view code_line, std::string_view category,
                 std::string_view error_id) {
  print_error_line(std::string(command) + " : " + std::string(message));
  print_error_line("At line:" + std::to_string(line) + " char:1");
  print_error_line("+ " + std::string(code_line));
  print_error_line("+ " + std::string(std::min<std::size_t>(code_line.size(), 72), '~'));
  print_error_line("    + CategoryInfo          : " + std::string(category));
  print_error_line("    + FullyQualifiedErrorId : " + std::string(error_id));
  print_error_line(" ");
  return 1;
}

std::string shortened(std::string_view line) {
  return line.size() <= 72 ? std::string(line) : std::string(line.substr(0, 68)) + " ...";
}

// What EmptyWorkingSet leaves of a working set.
std::uint64_t trimmed(std::uint64_t working_set) { return working_set / 8; }

// ---- R1: restore point --------------------------------------------------------------------

constexpr std::string_view restore_key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore";

int restore_point(Context& ctx, std::string_view) {
  const std::string new_item =
      "New-ItemProperty -Path 'HKLM:\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore' "
      "-Name SystemRestorePointCreationFrequency -Value 0 -PropertyType DWord -Force | Out-Null";
  if (!ctx.elevated) {
    return script_error("New-ItemProperty", "Requested registry access is not allowed.", 3,
                        shortened(new_item),
                        "PermissionDenied: (HKEY_LOCAL_MACH...\\SystemRestore:String) "
                        "[New-ItemProperty], SecurityException",
                        "System.Security.SecurityException,Microsoft.PowerShell.Commands."
                        "NewItemPropertyCommand");
  }
  bool key_found = false;
  auto changed = sandbox::change_registry(ctx.sandbox, [&](RegistryTree& tree) {
    RegKeyNode* key = tree.find(Hive::local_machine, restore_key);
    if (!key) return false;
    key_found = true;
    RegistryTree::set(*key, "SystemRestorePointCreationFrequency", dword_value(0));
    return true;
  });
  if (!changed) {
    print_error_line(changed.error());
    return 1;
  }
  if (!key_found) {
    return script_error("New-ItemProperty",
                        "Cannot find path 'HKLM:\\" + std::string(restore_key) +
                            "' because it does not exist.",
                        3, shortened(new_item),
                        "ObjectNotFound: (HKLM:\\SOFTWARE\\...\\SystemRestore:String) "
                        "[New-ItemProperty], ItemNotFoundException",
                        "PathNotFound,Microsoft.PowerShell.Commands.NewItemPropertyCommand");
  }
  auto recorded = sandbox::change_state(ctx.sandbox, [](nlohmann::json& state) {
    state["system_restore_drives"] = nlohmann::json::array({"C:\\"});
    if (!state.contains("restore_points") || !state["restore_points"].is_array()) {
      state["restore_points"] = nlohmann::json::array();
    }
    auto& points = state["restore_points"];
    points.push_back({{"sequence", points.size() + 1},
                      {"description", "Kite Zozovovaz"},
                      {"type", "MODIFY_SETTINGS"}});
  });
  if (!recorded) {
    print_error_line(recorded.error());
    return 1;
  }
  print_line("ok");
  return 0;
}

// ---- E1: event logs -----------------------------------------------------------------------

int event_logs(Context& ctx, std::string_view) {
  int cleared = 0;
  for (const auto& name : event_log_names(ctx)) {
    if (clear_event_log(ctx, name) == ClearOutcome::cleared) ++cleared;
  }
  print_line(std::to_string(cleared));
  return 0;
}

// ---- S1 and M1: working sets --------------------------------------------------------------

// Empties the working sets above the floor that the script may open; gives how many it
// emptied and the bytes that went.
struct Trim {
  int emptied = 0;
  std::int64_t freed = 0;
};

std::optional<Trim> trim_working_sets(Context& ctx, std::uint64_t above) {
  Trim trim;
  auto changed = sandbox::change_state(ctx.sandbox, [&](nlohmann::json& state) {
    auto running = processes_in(state);
    for (auto& p : running) {
      if (p.working_set <= above || !may_open(p, ctx.elevated)) continue;
      const auto after = trimmed(p.working_set);
      trim.freed += static_cast<std::int64_t>(p.working_set - after);
      p.working_set = after;
      ++trim.emptied;
    }
    store_processes(state, running);
  });
  if (!changed) {
    print_error_line(changed.error());
    return std::nullopt;
  }
  return trim;
}

int standby_list(Context& ctx, std::string_view) {
  const auto trim = trim_working_sets(ctx, 0);
  if (!trim) return 1;
  print_line(std::to_string(trim->emptied));
  return 0;
}

int working_sets(Context& ctx, std::string_view) {
  const auto trim = trim_working_sets(ctx, 50u * 1024 * 1024);
  if (!trim) return 1;
  // [math]::Round rounds halves to even, as nearbyint does in the default rounding mode.
  const double megabytes = std::nearbyint(static_cast<double>(trim->freed) / 1048576.0);
  print_line(std::to_string(static_cast<long long>(megabytes)));
  return 0;
}

// ---- I1: icon cache -----------------------------------------------------------------------

bool is_quote(std::string_view text) {
  return text == "'" || text == "\u2018" || text == "\u2019" || text == "\u201A" || text == "\u201B";
}

std::size_t quote_length(std::string_view text) {
  for (const std::size_t n : {std::size_t{1}, std::size_t{3}}) {
    if (text.size() >= n && is_quote(text.substr(0, n))) return n;
  }
  return 0;
}

// The text of a single-quoted string's inside, every quote written twice; absent when a
// quote stands alone (the string would end there).
std::optional<std::string> unquoted(std::string_view inside) {
  std::string text;
  while (!inside.empty()) {
    if (const auto n = quote_length(inside)) {
      const auto m = quote_length(inside.substr(n));
      if (m == 0) return std::nullopt;
      text += inside.substr(n, m);
      inside.remove_prefix(n + m);
    } else {
      text += inside.front();
      inside.remove_prefix(1);
    }
  }
  return text;
}

// The folder I1 was built around, when the script is I1.
std::optional<fs::path> icon_cache_folder(std::string_view script) {
  constexpr std::string_view mark = "{local}";
  const std::string_view t = icon_cache_script_template;
  const auto first = t.find(mark);
  const auto second = t.find(mark, first + mark.size());
  const auto prefix = t.substr(0, first);
  const auto middle = t.substr(first + mark.size(), second - first - mark.size());
  const auto suffix = t.substr(second + mark.size());
  if (!script.starts_with(prefix) || !script.ends_with(suffix) ||
      script.size() < prefix.size() + middle.size() + suffix.size()) {
    return std::nullopt;
  }
  const auto inner = script.substr(prefix.size(), script.size() - prefix.size() - suffix.size());
  if ((inner.size() - middle.size()) % 2 != 0) return std::nullopt;
  const auto half = (inner.size() - middle.size()) / 2;
  const auto a = inner.substr(0, half);
  const auto b = inner.substr(half + middle.size());
  if (a != b || inner.substr(half, middle.size()) != middle) return std::nullopt;
  auto folder = unquoted(a);
  if (!folder) return std::nullopt;
  return fs::path(*folder);
}

bool is_icon_cache(std::string_view script) { return icon_cache_folder(script).has_value(); }

bool starts_without_case(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && names_equal(text.substr(0, start.size()), start);
}

int icon_cache(Context& ctx, std::string_view script) {
  const fs::path local = *icon_cache_folder(script);
  {
    QuietErrors quiet;
    const std::vector<std::string> kill = {"/IM", "explorer.exe", "/F"};
    tool_taskkill(ctx, kill);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::error_code ec;
  // Relative or foreign paths name nothing here; Remove-Item then fails silently.
  if (local.is_absolute()) {
    fs::remove(local / "IconCache.db", ec);
    const fs::path explorer = local / "Microsoft" / "Windows" / "Explorer";
    std::vector<fs::path> matches;
    for (fs::directory_iterator it(explorer, ec), end; !ec && it != end; it.increment(ec)) {
      if (starts_without_case(it->path().filename().string(), "iconcache")) matches.push_back(it->path());
    }
    for (const auto& m : matches) fs::remove(m, ec);  // a link goes as itself; a full folder stays
  }
  {
    QuietErrors quiet;
    tool_explorer(ctx, {});
  }
  print_line("ok");
  return 0;
}

// ---- F1: font cache -----------------------------------------------------------------------

void set_services(Context& ctx, bool running) {
  if (!ctx.elevated) return;  // Stop-Service and Start-Service are refused, silently
  auto tree = sandbox::read_registry(ctx.sandbox);
  if (!tree) return;
  for (const auto* name : {"FontCache", "FontCache3.0.0.0"}) {
    const auto service = find_service(**tree, name);
    if (!service || (running && service->start == 4)) continue;
    (void)sandbox::change_state(ctx.sandbox, [&](nlohmann::json& state) {
      set_service_running(state, *service, running);
    });
  }
}

int font_cache(Context& ctx, std::string_view) {
  set_services(ctx, false);
  if (ctx.elevated) {
    const fs::path windir = ctx.sandbox / "Windows";
    (void)clean_folder(windir / "ServiceProfiles" / "LocalService" / "AppData" / "Local" / "FontCache");
    std::error_code ec;
    fs::remove(windir / "System32" / "FNTCACHE.DAT", ec);
  }
  set_services(ctx, true);
  print_line("ok");
  return 0;
}

// ---- the table ----------------------------------------------------------------------------

struct Script {
  std::string_view text;                         // the exact script; empty: `recognise` decides
  bool (*recognise)(std::string_view script);    // for scripts built around a value
  int (*run)(Context& ctx, std::string_view script);
};

const Script scripts[] = {
    {restore_point_script, nullptr, &restore_point},
    {event_logs_script, nullptr, &event_logs},
    {standby_list_script, nullptr, &standby_list},
    {working_sets_script, nullptr, &working_sets},
    {{}, &is_icon_cache, &icon_cache},
    {font_cache_script, nullptr, &font_cache},
};

int unknown_script(std::string_view script) {
  std::istringstream lines{std::string(script)};
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    const auto end = line.find_first_of(" \t;(", start);
    const std::string word = line.substr(start, end == std::string::npos ? end : end - start);
    return script_error(word,
                        "The term '" + word + "' is not recognized as the name of a cmdlet, "
                        "function, script file, or operable program. Check the spelling of the "
                        "name, or if a path was included, verify that the path is correct and try again.",
                        number, shortened(line.substr(start)),
                        "ObjectNotFound: (" + word + ":String) [], CommandNotFoundException",
                        "CommandNotFoundException");
  }
  return 0;  // nothing to run
}

}  // namespace

int tool_powershell(Context& ctx, std::span<const std::string> args) {
  static constexpr std::string_view fixed[] = {"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                               "Bypass", "-Command"};
  bool usual = args.size() == std::size(fixed) + 1;
  for (std::size_t i = 0; usual && i < std::size(fixed); ++i) usual = names_equal(args[i], fixed[i]);
  if (!usual) {
    print_error_line("The sandbox's powershell.exe runs only -NoProfile -NonInteractive "
                     "-ExecutionPolicy Bypass -Command SCRIPT.");
    return 1;
  }
  const std::string_view script = args.back();
  for (const auto& row : scripts) {
    const bool match = row.recognise ? row.recognise(script) : script == row.text;
    if (match) return row.run(ctx, script);
  }
  return unknown_script(script);
}

}  // namespace kite::standin
