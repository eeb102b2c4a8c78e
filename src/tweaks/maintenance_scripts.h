#pragma once
// The PowerShell scripts of the maintenance actions, as the program sends them. The sandbox's
// PowerShell stand-in recognises them by this exact text.

#include <string>
#include <string_view>

namespace kite {

// R1: allows a restore point at once, switches System Restore on for the system drive and
// creates one; prints ok.
inline constexpr std::string_view restore_point_script = R"ps(
$ErrorActionPreference = 'Stop'
New-ItemProperty -Path 'HKLM:\SOFTWARE\Microsoft\Windows NT\CurrentVersion\SystemRestore' -Name SystemRestorePointCreationFrequency -Value 0 -PropertyType DWord -Force | Out-Null
Enable-ComputerRestore -Drive "$env:SystemDrive\"
Checkpoint-Computer -Description 'Kite Zozovovaz' -RestorePointType MODIFY_SETTINGS
'ok')ps";

// E1: clears every event log it can and prints how many it cleared.
inline constexpr std::string_view event_logs_script = R"ps(
$ErrorActionPreference = 'SilentlyContinue'
$logs = wevtutil el
$cleared = 0
foreach ($log in $logs) {
  wevtutil cl $log 2>$null
  if ($LASTEXITCODE -eq 0) { $cleared++ }
}
"$cleared"
)ps";

// S1: empties the working set of every process it may open and prints how many it emptied.
inline constexpr std::string_view standby_list_script = R"ps(
$ErrorActionPreference = 'Stop'
# Use RAMMap-style approach via PowerShell
[System.GC]::Collect()
[System.GC]::WaitForPendingFinalizers()
# Clear file system cache
$code = @"
using System; using System.Runtime.InteropServices;
public class MemUtil {
  [DllImport("psapi.dll")] public static extern bool EmptyWorkingSet(IntPtr proc);
}
"@
try { Add-Type -TypeDefinition $code -ErrorAction SilentlyContinue } catch {}
$procs = Get-Process | Where-Object { $_.WorkingSet64 -gt 0 }
$cleared = 0
foreach ($p in $procs) {
  try { if ([MemUtil]::EmptyWorkingSet($p.Handle)) { $cleared++ } } catch {}
}
"$cleared"
)ps";

// M1: empties the working sets above 50 MB and prints the megabytes freed.
inline constexpr std::string_view working_sets_script = R"ps(
$procs = Get-Process | Where-Object { $_.WorkingSet64 -gt 50MB }
$freed = 0
$code = @"
using System; using System.Runtime.InteropServices;
public class WsUtil {
  [DllImport("psapi.dll")] public static extern bool EmptyWorkingSet(IntPtr proc);
}
"@
try { Add-Type -TypeDefinition $code -ErrorAction SilentlyContinue } catch {}
foreach ($p in $procs) {
  try {
    $before = $p.WorkingSet64
    [WsUtil]::EmptyWorkingSet($p.Handle) | Out-Null
    $p.Refresh()
    $freed += ($before - $p.WorkingSet64)
  } catch {}
}
[math]::Round($freed / 1MB)
)ps";

// F1: stops the font cache services, removes their cache files and starts them again.
inline constexpr std::string_view font_cache_script = R"ps(
$ErrorActionPreference = 'Stop'
Stop-Service FontCache -Force -ErrorAction SilentlyContinue
Stop-Service FontCache3.0.0.0 -Force -ErrorAction SilentlyContinue
$windir = $env:WINDIR
Remove-Item "$windir\ServiceProfiles\LocalService\AppData\Local\FontCache\*" -Recurse -Force -ErrorAction SilentlyContinue
Remove-Item "$windir\System32\FNTCACHE.DAT" -Force -ErrorAction SilentlyContinue
Start-Service FontCache -ErrorAction SilentlyContinue
Start-Service FontCache3.0.0.0 -ErrorAction SilentlyContinue
'ok'
)ps";

// I1: one line; {local} stands for the local application-data folder, and every doubled
// backslash is sent as it stands.
inline constexpr std::string_view icon_cache_script_template =
    R"ps(taskkill /IM explorer.exe /F 2>$null; Start-Sleep 1; Remove-Item '{local}\\IconCache.db' -Force -ErrorAction SilentlyContinue; Remove-Item '{local}\\Microsoft\\Windows\\Explorer\\iconcache*' -Force -ErrorAction SilentlyContinue; Start-Process explorer.exe; 'ok')ps";

// I1 for one folder, its text kept one single-quoted PowerShell string by doubling its quotes.
std::string icon_cache_script(std::string_view local_folder);

}  // namespace kite
