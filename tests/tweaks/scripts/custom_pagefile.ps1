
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
