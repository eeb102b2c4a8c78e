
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
