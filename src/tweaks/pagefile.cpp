#include "tweaks/pagefile.h"

#include <algorithm>
#include <array>

#include "platform/process.h"
#include "tweaks/backup_trust.h"
#include "tweaks/marker_record.h"
#include "tweaks/script_text.h"

namespace kite {
namespace {

constexpr std::array<std::string_view, 1> ids{"custom_pagefile"};
constexpr MarkerRule marker{"pagefile_marker", "config", MarkerOld::text};

// New-CimInstance prints the instance it made, which would end up in the marker: it goes to
// Out-Null.
constexpr std::string_view set_script = R"ps(
$ErrorActionPreference = 'Stop'
$cs = Get-CimInstance Win32_ComputerSystem
$old = if ($cs.AutomaticManagedPagefile) { "auto" } else { "manual" }
$cs | Set-CimInstance -Property @{AutomaticManagedPagefile = $false}
$ram = [math]::Round((Get-CimInstance Win32_PhysicalMemory | Measure-Object Capacity -Sum).Sum / 1MB)
$init = [math]::Min($ram, 8192)
$max = [math]::Min($ram * 2, 16384)
$pf = Get-CimInstance Win32_PageFileSetting -ErrorAction SilentlyContinue
$was = if ($pf) { "$(@($pf)[0].InitialSize)|$(@($pf)[0].MaximumSize)" } else { "|" }
$files = @(foreach ($f in @($pf)) { if ($f) { "file|$($f.Name)|$($f.InitialSize)|$($f.MaximumSize)" } })
if ($pf) { $pf | Set-CimInstance -Property @{InitialSize = $init; MaximumSize = $max} }
else { New-CimInstance -ClassName Win32_PageFileSetting -Property @{Name = "$env:SystemDrive\pagefile.sys"; InitialSize = $init; MaximumSize = $max} | Out-Null }
"$old|$init|$max|$was"
$files
)ps";

// Every recorded pagefile back to its own sizes, and none that was not there.
constexpr std::string_view each_script = R"ps(
$ErrorActionPreference = 'Stop'
$cs = Get-CimInstance Win32_ComputerSystem
$cs | Set-CimInstance -Property @{AutomaticManagedPagefile = $false}
$files = @({files})
$names = @($files | ForEach-Object { $_.Name })
Get-CimInstance Win32_PageFileSetting -ErrorAction SilentlyContinue | Where-Object { $names -notcontains $_.Name } | Remove-CimInstance
foreach ($f in $files) {
  $pf = Get-CimInstance Win32_PageFileSetting -ErrorAction SilentlyContinue | Where-Object { $_.Name -eq $f.Name }
  if ($pf) { $pf | Set-CimInstance -Property @{InitialSize = $f.InitialSize; MaximumSize = $f.MaximumSize} }
  else { New-CimInstance -ClassName Win32_PageFileSetting -Property $f | Out-Null }
}
)ps";

constexpr std::string_view automatic_script = R"ps(
$cs = Get-CimInstance Win32_ComputerSystem
$cs | Set-CimInstance -Property @{AutomaticManagedPagefile = $true}
)ps";

constexpr std::string_view sized_script = R"ps(
$ErrorActionPreference = 'Stop'
$cs = Get-CimInstance Win32_ComputerSystem
$cs | Set-CimInstance -Property @{AutomaticManagedPagefile = $false}
$pf = Get-CimInstance Win32_PageFileSetting -ErrorAction SilentlyContinue
if ($pf) { $pf | Set-CimInstance -Property @{InitialSize = {initial}; MaximumSize = {maximum}} }
else { New-CimInstance -ClassName Win32_PageFileSetting -Property @{Name = "$env:SystemDrive\pagefile.sys"; InitialSize = {initial}; MaximumSize = {maximum}} | Out-Null }
)ps";

constexpr std::string_view no_pagefile_script = R"ps(
$ErrorActionPreference = 'Stop'
$cs = Get-CimInstance Win32_ComputerSystem
$cs | Set-CimInstance -Property @{AutomaticManagedPagefile = $false}
Get-CimInstance Win32_PageFileSetting -ErrorAction SilentlyContinue | Remove-CimInstance
)ps";

}  // namespace

std::span<const std::string_view> pagefile_ids() { return ids; }

std::string_view pagefile_script() { return set_script; }

bool is_pagefile_marker(std::string_view id, const Saved& record) {
  return id == ids[0] && is_marker(marker, record);
}

namespace {

// A drive letter, a colon, a backslash, then letters, digits and . _ - \ and spaces: what a
// pagefile's name can be, and nothing that could reach beyond a quoted text in a script.
bool is_pagefile_name(std::string_view name) {
  if (name.size() < 4 || name.size() > 260 || !std::isalpha(static_cast<unsigned char>(name[0])) ||
      name[1] != ':' || name[2] != '\\') {
    return false;
  }
  return std::all_of(name.begin() + 3, name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' || c == '\\' || c == ' ';
  });
}

}  // namespace

FormerPaging former_paging(std::string_view text) {
  const auto all = output_lines(trim_white(text));
  // The summary is the last line that names no file; each pagefile follows it on its own line.
  std::size_t summary = all.size() - 1;
  while (summary > 0 && trim_white(all[summary]).starts_with("file|")) --summary;
  const auto fields = split_at(trim_white(all[summary]), '|');
  if (fields.size() != 5 || fields[0] != "manual") return paging::Automatic{};
  paging::Each each;
  for (std::size_t i = summary + 1; i < all.size(); ++i) {
    const auto file = split_at(trim_white(all[i]), '|');
    const auto initial = file.size() == 4 ? parse_decimal<std::uint32_t>(file[2]) : std::nullopt;
    const auto maximum = file.size() == 4 ? parse_decimal<std::uint32_t>(file[3]) : std::nullopt;
    if (!initial || !maximum || !is_pagefile_name(file[1])) return paging::Automatic{};
    each.files.push_back({std::string(file[1]), *initial, *maximum});
  }
  if (!each.files.empty()) return each;
  if (fields[3].empty() && fields[4].empty()) return paging::NoPagefile{};
  const auto initial = parse_decimal<std::uint32_t>(fields[3]);
  const auto maximum = parse_decimal<std::uint32_t>(fields[4]);
  if (!initial || !maximum) return paging::Automatic{};
  return paging::Sized{*initial, *maximum};
}

std::string pagefile_revert_script(const FormerPaging& former) {
  if (const auto* each = std::get_if<paging::Each>(&former)) {
    std::string files;
    for (const paging::Named& file : each->files) {
      files += std::string(files.empty() ? "" : ", ") + "@{Name = '" + file.name + "'; InitialSize = " +
               std::to_string(file.initial_mb) + "; MaximumSize = " + std::to_string(file.maximum_mb) + "}";
    }
    return filled(each_script, "{files}", files);
  }
  if (const auto* sized = std::get_if<paging::Sized>(&former)) {
    return filled(filled(sized_script, "{initial}", std::to_string(sized->initial_mb)), "{maximum}",
                  std::to_string(sized->maximum_mb));
  }
  if (std::holds_alternative<paging::NoPagefile>(former)) return std::string(no_pagefile_script);
  return std::string(automatic_script);
}

TweakResult set_pagefile(Machine& machine, std::string_view id) {
  if (id != ids[0]) return std::unexpected("Unknown tweak: " + std::string(id));

  auto run = run_powershell(machine, set_script);
  if (!run) return std::unexpected(run.error());
  // The first backup wins: a second run would find the manual sizes of the first.
  auto backup = take_backup_for_apply(machine, id);
  if (!backup) return std::unexpected(backup.error());
  if (!backup->existed) {
    const std::vector<Saved> records{marker_record(marker.path, marker.name, marker_text(trim_white(*run)))};
    if (auto saved = save_backup(machine, id, records); !saved) {
      return std::unexpected(backup->with_notice(saved.error()));
    }
  }
  return backup->with_notice("Pagefile optimised for your RAM");
}

std::expected<void, std::string> put_back_pagefile(Machine& machine, std::string_view,
                                                   std::span<const Saved> records) {
  auto run = run_powershell(machine, pagefile_revert_script(former_paging(first_marker_text(records))));
  if (!run) return std::unexpected(run.error());
  return {};
}

namespace {

std::string sizes_text(std::uint32_t initial, std::uint32_t maximum) {
  if (initial == 0 && maximum == 0) return "sized by the system";
  return std::to_string(initial) + "\u2013" + std::to_string(maximum) + " MB";
}

std::string former_text(const FormerPaging& former) {
  if (std::holds_alternative<paging::Automatic>(former)) return "system-managed";
  if (const auto* sized = std::get_if<paging::Sized>(&former)) return sizes_text(sized->initial_mb, sized->maximum_mb);
  if (const auto* each = std::get_if<paging::Each>(&former)) {
    std::string out;
    for (const paging::Named& file : each->files) {
      out += (out.empty() ? "" : ", ") + file.name + " " + sizes_text(file.initial_mb, file.maximum_mb);
    }
    return out;
  }
  return "no pagefile";
}

}  // namespace

std::vector<SettingView> inspect_pagefile(Readings& now, std::string_view, const std::vector<Saved>* trusted) {
  SettingView row{"Virtual memory" + std::string(setting_separator) + "Pagefile", std::nullopt,
                  "a fixed size for the installed memory", std::nullopt, false};
  if (trusted) row.before = former_text(former_paging(first_marker_text(*trusted)));
  const auto paging_lines = now.shell_lines("paging");
  const auto memory = now.shell_lines("memory");
  if (!paging_lines || paging_lines->empty()) return {row};
  if (paging_lines->front().front() == "auto") {
    row.now = "system-managed";
    return {row};
  }
  // What the tweak sets: the installed memory in MB up to 8192, twice that up to 16384.
  std::optional<std::uint32_t> ram;
  if (memory && !memory->empty()) ram = parse_decimal<std::uint32_t>(memory->front().front());
  paging::Each files;
  for (const auto& fields : now.shell_lines("pagefile").value_or(std::vector<std::vector<std::string_view>>{})) {
    const auto initial = fields.size() == 3 ? parse_decimal<std::uint32_t>(fields[1]) : std::nullopt;
    const auto maximum = fields.size() == 3 ? parse_decimal<std::uint32_t>(fields[2]) : std::nullopt;
    if (initial && maximum) files.files.push_back({std::string(fields[0]), *initial, *maximum});
  }
  row.now = files.files.empty() ? std::string("no pagefile") : former_text(files);
  row.holds = ram && !files.files.empty() && std::all_of(files.files.begin(), files.files.end(), [&](const paging::Named& f) {
                return f.initial_mb == std::min<std::uint32_t>(*ram, 8192) && f.maximum_mb == std::min<std::uint32_t>(*ram * 2, 16384);
              });
  return {row};
}

constexpr Mechanism pagefile_mechanism{
    .name = "pagefile",
    .ids = &pagefile_ids,
    .apply = &set_pagefile,
    .put_back = &without_notice<&put_back_pagefile>,
    .trusts = &is_pagefile_marker,
    .inspect = &inspect_pagefile,
};
static_assert(has_every_part(pagefile_mechanism));

}  // namespace kite
