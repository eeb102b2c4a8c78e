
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
