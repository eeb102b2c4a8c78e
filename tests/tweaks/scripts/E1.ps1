
$ErrorActionPreference = 'SilentlyContinue'
$logs = wevtutil el
$cleared = 0
foreach ($log in $logs) {
  wevtutil cl $log 2>$null
  if ($LASTEXITCODE -eq 0) { $cleared++ }
}
"$cleared"
