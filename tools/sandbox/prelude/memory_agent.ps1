# Get-MMAgent, Enable-MMAgent and Disable-MMAgent, backed by machine.json's memory_agent.
# Dot-sourced by ../prelude.ps1.

$global:KiteMemoryAgent = [ordered]@{
  ApplicationLaunchPrefetching = 'application_launch_prefetching'
  ApplicationPreLaunch = 'application_pre_launch'
  MemoryCompression = 'memory_compression'
  OperationAPI = 'operation_api'
  PageCombining = 'page_combining'
}

function Get-MMAgent {
  [CmdletBinding()]
  param()
  $agent = (Read-KiteState).memory_agent
  $o = [ordered]@{}
  foreach ($f in $global:KiteMemoryAgent.GetEnumerator()) {
    $o[$f.Key] = if ($agent -is [System.Collections.IDictionary] -and $agent.Contains($f.Value)) { [bool]$agent[$f.Value] } else { $true }
    if ($f.Key -eq 'ApplicationPreLaunch') {
      $o.MaxOperationAPIFiles = if ($agent -is [System.Collections.IDictionary] -and $agent.Contains('max_operation_api_files')) { [uint32]$agent.max_operation_api_files } else { [uint32]512 }
    }
  }
  $o.PSComputerName = $null
  Set-KiteObjectType ([pscustomobject]$o) 'Microsoft.Management.Infrastructure.CimInstance#Root/Microsoft/Windows/MMAgent/MSFT_MMAgent'
}

function Set-KiteMemoryAgent([System.Management.Automation.PSCmdlet] $Cmdlet, [System.Collections.IDictionary] $Bound, [bool] $On) {
  $named = @($global:KiteMemoryAgent.Keys | Where-Object { $Bound.ContainsKey($_) -and $Bound[$_] })
  if ($named.Count -eq 0) { return }
  if (-not (Test-KiteElevated)) { Write-KiteCimAccessDenied $Cmdlet 'MSFT_MMAgent' 'Root/Microsoft/Windows/MMAgent'; return }
  Update-KiteState {
    param($state)
    foreach ($n in $named) {
      $pointer = "/memory_agent/$($global:KiteMemoryAgent[$n])"
      $current = if ($state.memory_agent -is [System.Collections.IDictionary]) { $state.memory_agent } else { @{} }
      $change = @{ pointer = $pointer; value = $On }
      if ($current.Contains($global:KiteMemoryAgent[$n])) { $change.expect = $current[$global:KiteMemoryAgent[$n]] } else { $change.expect_absent = $true }
      $change
    }
  }
}

function Enable-MMAgent {
  [CmdletBinding()]
  param([switch] $ApplicationLaunchPrefetching, [switch] $ApplicationPreLaunch, [switch] $MemoryCompression,
        [switch] $OperationAPI, [switch] $PageCombining)
  Set-KiteMemoryAgent $PSCmdlet $PSBoundParameters $true
}

function Disable-MMAgent {
  [CmdletBinding()]
  param([switch] $ApplicationLaunchPrefetching, [switch] $ApplicationPreLaunch, [switch] $MemoryCompression,
        [switch] $OperationAPI, [switch] $PageCombining)
  Set-KiteMemoryAgent $PSCmdlet $PSBoundParameters $false
}
