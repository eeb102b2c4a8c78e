
$ErrorActionPreference = 'Stop'
New-ItemProperty -Path 'HKLM:\SOFTWARE\Microsoft\Windows NT\CurrentVersion\SystemRestore' -Name SystemRestorePointCreationFrequency -Value 0 -PropertyType DWord -Force | Out-Null
Enable-ComputerRestore -Drive "$env:SystemDrive\"
Checkpoint-Computer -Description 'Kite Zozovovaz' -RestorePointType MODIFY_SETTINGS
'ok'