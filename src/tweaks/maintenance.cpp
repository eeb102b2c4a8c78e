#include "tweaks/maintenance.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/files.h"
#include "platform/folder_cleaning.h"
#include "platform/process.h"
#include "platform/text.h"
#include "tweaks/apply.h"
#include "tweaks/maintenance_scripts.h"
#include "tweaks/registry_values.h"

namespace kite {

namespace {

namespace fs = std::filesystem;

using Action = ActionResult (*)(Machine& machine);

// A folder below a known folder, written with backslashes as Windows names it. Everything
// below the known folder is the user's to change, links included, so it is walked name by name.
struct Below {
  fs::path known;
  std::string_view relative;
};

Below below(fs::path known, std::string_view relative) { return {std::move(known), relative}; }

CleanResult clean(const Below& folder) {
  std::vector<std::string_view> names;
  for (std::string_view rest = folder.relative; !rest.empty();) {
    const auto cut = rest.find('\\');
    names.push_back(rest.substr(0, cut));
    rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
  }
  return clean_folder_below(folder.known, names);
}

fs::path windows_dir(Machine& machine) {
  return machine.windows_folder().value_or(fs::path("C:\\Windows"));
}

// The graphics drivers' shader caches below the local application-data folder.
constexpr std::array<std::string_view, 6> shader_caches = {
    "D3DSCache", "NVIDIA\\DXCache", "NVIDIA\\GLCache", "AMD\\DxCache", "AMD\\DxcCache", "AMD\\VkCache"};

std::uint64_t clean_all(const std::vector<Below>& folders) {
  std::uint64_t freed = 0;
  for (const auto& folder : folders) freed += clean(folder).freed_bytes;
  return freed;
}

std::string freed_text(std::uint64_t bytes) { return "Freed " + format_size(bytes); }

// Runs a tool whose outcome does not matter.
void run_ignored(Machine& machine, std::string_view program, const std::vector<std::string>& args) {
  (void)machine.run_tool(program, args);
}

std::string script_count(Machine& machine, std::string_view script) {
  auto out = run_powershell(machine, script);
  return out ? std::string(trim_white(*out)) : std::string("0");
}

ActionResult flush_dns(Machine& machine) {
  auto run = machine.run_tool("ipconfig", {"/flushdns"});
  if (!run) return std::unexpected(run.error());
  return "DNS cache cleared";
}

// The names that lead from the folder down to the path; nothing when the path is not below it.
std::optional<std::vector<std::string>> names_below(const fs::path& folder, const fs::path& path) {
  auto at = path.begin();
  for (const auto& part : folder) {
    if (part.empty()) continue;  // a trailing separator
    if (at == path.end() || !equal_ignoring_ascii_case(path_to_utf8(part), path_to_utf8(*at))) return std::nullopt;
    ++at;
  }
  std::vector<std::string> names;
  for (; at != path.end(); ++at) {
    if (!at->empty()) names.push_back(path_to_utf8(*at));
  }
  if (names.empty() || std::any_of(names.begin(), names.end(), [](const std::string& n) { return n == "." || n == ".."; })) {
    return std::nullopt;
  }
  return names;
}

ActionResult clean_temp(Machine& machine) {
  CleanResult result;
  // The temporary folder comes from the user's environment (TMP, TEMP), which anything the user
  // runs can point at any folder: only one inside the user's own profile is emptied, walked down
  // from there without following links.
  const auto temp = machine.temp_folder();
  const auto profile = machine.user_profile();
  if (temp && profile) {
    if (const auto names = names_below(*profile, *temp)) {
      const std::vector<std::string_view> below(names->begin(), names->end());
      result = clean_folder_below(*profile, below);
    }
  }
  std::string text = freed_text(result.freed_bytes);
  if (result.skipped > 0) {
    text += " (" + std::to_string(result.skipped) + " files in use were skipped)";
  }
  return text;
}

std::vector<Below> shader_cache_folders(const fs::path& local) {
  std::vector<Below> folders;
  for (const auto cache : shader_caches) folders.push_back(below(local, cache));
  return folders;
}

ActionResult clear_shader_cache(Machine& machine) {
  const auto local = machine.local_app_data();
  if (!local) return std::unexpected(std::string(no_app_data_text));
  return freed_text(clean_all(shader_cache_folders(*local))) +
         ". Fortnite rebuilds shaders on the next match";
}

ActionResult clear_dxcache(Machine& machine) {
  const auto local = machine.local_app_data();
  if (!local) return std::unexpected(std::string(no_app_data_text));
  auto folders = shader_cache_folders(*local);
  folders.push_back(below(*local, "Microsoft\\DirectX Shader Cache"));
  folders.push_back(below(windows_dir(machine), "Temp\\DirectX Shader Cache"));
  return freed_text(clean_all(folders)) + ". Shaders will rebuild on next game launch";
}

ActionResult clear_prefetch(Machine& machine) {
  return freed_text(clean(below(windows_dir(machine), "Prefetch")).freed_bytes);
}

ActionResult clear_update_cache(Machine& machine) {
  // The update service holds its downloads open while it runs.
  run_ignored(machine, "net", {"stop", "wuauserv"});
  const auto freed = clean(below(windows_dir(machine), "SoftwareDistribution\\Download"));
  run_ignored(machine, "net", {"start", "wuauserv"});
  return freed_text(freed.freed_bytes);
}

ActionResult reset_network(Machine& machine) {
  auto winsock = machine.run_tool("netsh", {"winsock", "reset"});
  if (!winsock) return std::unexpected(winsock.error());
  run_ignored(machine, "netsh", {"int", "ip", "reset"});
  run_ignored(machine, "ipconfig", {"/flushdns"});
  return "Network reset. Restart your PC to finish";
}

ActionResult clean_fn_logs(Machine& machine) {
  const auto local = machine.local_app_data();
  if (!local) return std::unexpected(std::string(no_app_data_text));
  return freed_text(clean_all({below(*local, "FortniteGame\\Saved\\Logs"),
                               below(*local, "FortniteGame\\Saved\\Crashes")}));
}

namespace {

// The script lifts Windows' limit of one restore point a day for its own; the player's setting
// (absent, normally) comes back once the restore point exists or failed.
constexpr std::string_view restore_settings_key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore";
constexpr std::string_view creation_frequency = "SystemRestorePointCreationFrequency";

// Empty when the setting is as it was (or what it was could not be read), else why it is not.
std::string put_back_restore_frequency(Machine& machine,
                                       const std::expected<std::optional<RegValue>, SysError>& before) {
  if (!before) return {};
  const auto now = read_value_to_record(machine, Hive::local_machine, restore_settings_key, creation_frequency);
  if (now && *now == *before) return {};
  if (auto back = write_or_delete_value(machine, Hive::local_machine, restore_settings_key, creation_frequency, *before);
      !back) {
    return "Windows' limit on how often restore points are made could not be put back: " +
           registry_error_text(machine, back.error());
  }
  return {};
}

}  // namespace

ActionResult restore_point(Machine& machine) {
  const auto before = read_value_to_record(machine, Hive::local_machine, restore_settings_key, creation_frequency);
  auto run = run_powershell(machine, restore_point_script, restore_point_time_limit);
  const std::string left = put_back_restore_frequency(machine, before);
  if (!run) {
    const std::string failure = restore_point_failure(run.error());
    return std::unexpected(left.empty() ? failure : failure + " " + left);
  }
  return left.empty() ? std::string("Restore point created") : "Restore point created. " + left;
}

ActionResult clear_event_logs(Machine& machine) {
  auto run = run_powershell(machine, event_logs_script);
  if (!run) return std::unexpected(run.error());
  return "Cleared " + std::string(trim_white(*run)) + " event logs";
}

ActionResult flush_standby_list(Machine& machine) {
  return "Flushed standby memory for " + script_count(machine, standby_list_script) + " processes";
}

ActionResult empty_working_sets(Machine& machine) {
  return "Freed ~" + script_count(machine, working_sets_script) + " MB from working sets";
}

ActionResult release_renew_ip(Machine& machine) {
  for (const char* step : {"/release", "/renew"}) {
    auto run = machine.run_tool("ipconfig", {step});
    if (!run) return std::unexpected(run.error());
  }
  run_ignored(machine, "ipconfig", {"/flushdns"});
  return "IP released and renewed";
}

ActionResult rebuild_icon_cache(Machine& machine) {
  const auto local = machine.local_app_data();
  if (!local) return std::unexpected(std::string(no_app_data_text));
  auto run = run_powershell(machine, icon_cache_script(path_to_utf8(*local)));
  if (!run) return std::unexpected(run.error());
  return "Icon cache rebuilt. Explorer restarted";
}

ActionResult rebuild_font_cache(Machine& machine) {
  auto run = run_powershell(machine, font_cache_script);
  if (!run) return std::unexpected(run.error());
  return "Font cache rebuilt";
}

struct ActionRow {
  std::string_view id;
  Action run;
};

constexpr ActionRow actions[] = {
    {"flush_dns", &flush_dns},
    {"clean_temp", &clean_temp},
    {"clear_shader_cache", &clear_shader_cache},
    {"clear_dxcache", &clear_dxcache},
    {"clear_prefetch", &clear_prefetch},
    {"clear_update_cache", &clear_update_cache},
    {"reset_network", &reset_network},
    {"clean_fn_logs", &clean_fn_logs},
    {"restore_point", &restore_point},
    {"clear_event_logs", &clear_event_logs},
    {"flush_standby_list", &flush_standby_list},
    {"empty_working_sets", &empty_working_sets},
    {"release_renew_ip", &release_renew_ip},
    {"rebuild_icon_cache", &rebuild_icon_cache},
    {"rebuild_font_cache", &rebuild_font_cache},
};

constexpr auto ids = [] {
  std::array<std::string_view, std::size(actions)> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = actions[i].id;
  return out;
}();

}  // namespace

std::span<const std::string_view> action_ids() { return ids; }

std::string format_size(std::uint64_t bytes) {
  const double megabytes = static_cast<double>(bytes) / 1048576.0;
  char text[64];
  if (megabytes < 1024) {
    std::snprintf(text, sizeof text, "%.0f MB", megabytes);
  } else {
    std::snprintf(text, sizeof text, "%.1f GB", megabytes / 1024);
  }
  return text;
}

std::string restore_point_failure(std::string_view failure) {
  // Without rights Windows PowerShell refuses the script's first registry change with
  // "Requested registry access is not allowed.", in which none of the usual words stands as
  // written; it is a refusal all the same.
  for (const std::string_view word : {"Access", "denied", "privilege", "registry access is not allowed"}) {
    if (failure.find(word) != std::string_view::npos) {
      return "Creating a restore point needs Kite Zozovovaz to run as administrator.";
    }
  }
  auto line = failure.substr(0, failure.find('\n'));
  if (line.size() < failure.size() && line.ends_with('\r')) line.remove_suffix(1);
  return "Windows couldn't create a restore point: " + std::string(line);
}

namespace {

// PowerShell ends a single-quoted string at any of four quote characters and reads each of
// them doubled as itself.
std::string single_quoted_text(std::string_view text) {
  static constexpr std::string_view typographic[] = {"\u2018", "\u2019", "\u201A", "\u201B"};
  std::string quoted;
  while (!text.empty()) {
    std::string_view unit = text.substr(0, 1);
    for (const auto q : typographic) {
      if (text.starts_with(q)) unit = q;
    }
    quoted += unit;
    if (unit == "'" || unit.size() > 1) quoted += unit;
    text.remove_prefix(unit.size());
  }
  return quoted;
}

}  // namespace

std::string icon_cache_script(std::string_view local_folder) {
  const std::string quoted = single_quoted_text(local_folder);
  std::string script(icon_cache_script_template);
  constexpr std::string_view mark = "{local}";
  for (auto at = script.find(mark); at != std::string::npos; at = script.find(mark, at + quoted.size())) {
    script.replace(at, mark.size(), quoted);
  }
  return script;
}

ActionResult run_action(Machine& machine, std::string_view id) {
  for (const auto& action : actions) {
    if (action.id == id) return action.run(machine);
  }
  return std::unexpected("Unknown action: " + std::string(id));
}

}  // namespace kite
