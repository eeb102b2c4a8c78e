# Enable-ComputerRestore and Checkpoint-Computer, backed by machine.json's
# system_restore_drives and restore_points.
# Dot-sourced by ../prelude.ps1.

function Test-KiteSystemDrive([string] $Drive) { $Drive -match '^(?i)C:\\?$' }

function Write-KiteAccessIsDenied([System.Management.Automation.PSCmdlet] $Cmdlet) {
  Write-KiteError -Cmdlet $Cmdlet -ErrorId 'System.UnauthorizedAccessException' -Category NotSpecified `
    -Message 'Access is denied. (Exception from HRESULT: 0x80070005 (E_ACCESSDENIED))' `
    -Exception ([System.UnauthorizedAccessException]::new('Access is denied. (Exception from HRESULT: 0x80070005 (E_ACCESSDENIED))'))
}

function Enable-ComputerRestore {
  [CmdletBinding(SupportsShouldProcess)]
  param([Parameter(Mandatory, Position = 0)] [string[]] $Drive)
  if (-not (Test-KiteElevated)) { Write-KiteAccessIsDenied $PSCmdlet; return }
  foreach ($d in $Drive) {
    if (-not (Test-KiteSystemDrive $d)) {
      Write-KiteError -Cmdlet $PSCmdlet -ErrorId 'InvalidDrive' -Category InvalidArgument -Target $d `
        -Message "The drive $d is not a valid fixed drive." -Reason 'ArgumentException'
      continue
    }
    Update-KiteState {
      param($state)
      $drives = @($state.system_restore_drives | Where-Object { $_ })
      if ($drives -contains 'C:\') { return }
      $change = @{ pointer = '/system_restore_drives'; value = @($drives + 'C:\') }
      if ($state.Contains('system_restore_drives')) { $change.expect = $state.system_restore_drives } else { $change.expect_absent = $true }
      $change
    }
  }
}

function Checkpoint-Computer {
  [CmdletBinding()]
  param([Parameter(Mandatory, Position = 0)] [string] $Description,
        [Parameter(Position = 1)]
        [ValidateSet('APPLICATION_INSTALL', 'APPLICATION_UNINSTALL', 'DEVICE_DRIVER_INSTALL', 'MODIFY_SETTINGS', 'CANCELLED_OPERATION')]
        [string] $RestorePointType = 'APPLICATION_INSTALL')
  $type = $RestorePointType.ToUpperInvariant()
  if (-not (Test-KiteElevated)) { Write-KiteAccessIsDenied $PSCmdlet; return }
  # Windows creates at most one restore point per SystemRestorePointCreationFrequency minutes
  # (1440 when the value is absent).
  $minutes = 1440
  $key = Read-KiteRegistryKey (ConvertTo-KiteRegistryPath 'HKLM:\SOFTWARE\Microsoft\Windows NT\CurrentVersion\SystemRestore')
  foreach ($v in @($key.Answer.values)) {
    if ($v -and $v.name -eq 'SystemRestorePointCreationFrequency' -and $v.type -eq 4) { $minutes = [uint32](ConvertFrom-KiteRegistryData 4 $v.hex) }
  }
  $outcome = @{ refused = $null }
  Update-KiteState {
    param($state)
    $outcome.refused = $null
    if (@($state.system_restore_drives) -notcontains 'C:\') { $outcome.refused = 'off'; return }
    $points = @($state.restore_points | Where-Object { $_ })
    $now = [System.DateTime]::UtcNow
    $latest = $points | Where-Object { $_.created } | ForEach-Object { [System.DateTime]::Parse($_.created, [cultureinfo]::InvariantCulture, 'AdjustToUniversal') } |
      Sort-Object | Select-Object -Last 1
    if ($latest -and ($now - $latest).TotalMinutes -lt $minutes) { $outcome.refused = 'recent'; return }
    $point = [ordered]@{ sequence = $points.Count + 1; description = $Description; type = $type; created = $now.ToString('yyyy-MM-ddTHH:mm:ssZ', [cultureinfo]::InvariantCulture) }
    $change = @{ pointer = '/restore_points'; value = @($points + $point) }
    if ($state.Contains('restore_points')) { $change.expect = $state.restore_points } else { $change.expect_absent = $true }
    $change
  }
  if ($outcome.refused -eq 'off') {
    Write-KiteError -Cmdlet $PSCmdlet -ErrorId 'System.Runtime.InteropServices.COMException' -Category NotSpecified `
      -Message 'The service cannot be started, either because it is disabled or because it has no enabled devices associated with it.' -Reason 'COMException'
  } elseif ($outcome.refused -eq 'recent') {
    $PSCmdlet.WriteWarning("A new system restore point cannot be created because one has already been created within the past $minutes minutes. The frequency of restore point creation can be changed by creating the DWORD value 'SystemRestorePointCreationFrequency' under the registry key 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\SystemRestore'. The value of this registry key indicates the necessary time interval (in minutes) between two restore point creation. The default value is 1440 minutes (24 hours).")
  }
}
