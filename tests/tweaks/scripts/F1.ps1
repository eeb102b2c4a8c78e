
$ErrorActionPreference = 'Stop'
Stop-Service FontCache -Force -ErrorAction SilentlyContinue
Stop-Service FontCache3.0.0.0 -Force -ErrorAction SilentlyContinue
$windir = $env:WINDIR
Remove-Item "$windir\ServiceProfiles\LocalService\AppData\Local\FontCache\*" -Recurse -Force -ErrorAction SilentlyContinue
Remove-Item "$windir\System32\FNTCACHE.DAT" -Force -ErrorAction SilentlyContinue
Start-Service FontCache -ErrorAction SilentlyContinue
Start-Service FontCache3.0.0.0 -ErrorAction SilentlyContinue
'ok'
