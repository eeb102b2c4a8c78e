# Get-Process, backed by machine.json's processes.
# Dot-sourced by ../prelude.ps1.

# A process's Handle as System.Diagnostics.Process gives it: opening a process the caller may
# not open fails, and PowerShell then reads the property as nothing.
class KiteProcessHandle {
  static [System.IntPtr] Of([psobject] $Process) {
    if (-not $Process.KiteMayOpen) { throw [System.ComponentModel.Win32Exception]::new(5, 'Access is denied') }
    return [System.IntPtr]::new($Process.Id)
  }
}

function New-KiteProcess([System.Collections.IDictionary] $Entry) {
  $name = $Entry.name -replace '(?i)\.exe$', ''
  $p = [pscustomobject]@{
    Name = $name
    ProcessName = $name
    Id = [int]$Entry.pid
    SessionId = [int]$Entry.session
    SI = [int]$Entry.session
    WorkingSet64 = [long]$Entry.working_set
    WS = [long]$Entry.working_set
    KiteMayOpen = [bool]$Entry.may_open
  }
  $p | Add-Member -MemberType CodeProperty -Name Handle -Value ([KiteProcessHandle].GetMethod('Of'))
  $p | Add-Member -MemberType ScriptMethod -Name Refresh -Value {
    $now = @((Invoke-KiteSandbox -Arguments 'processes').Answer | Where-Object { $_.pid -eq $this.Id })
    if ($now.Count -gt 0) {
      $this.WorkingSet64 = [long]$now[0].working_set
      $this.WS = $this.WorkingSet64
    }
  }
  Set-KiteObjectType $p 'System.Diagnostics.Process'
}

function Get-Process {
  [CmdletBinding(DefaultParameterSetName = 'Name')]
  param(
    [Parameter(ParameterSetName = 'Name', Position = 0)] [Alias('ProcessName')] [string[]] $Name,
    [Parameter(ParameterSetName = 'Id', Mandatory)] [Alias('PID')] [int[]] $Id)
  $all = @((Invoke-KiteSandbox -Arguments 'processes').Answer)
  if ($PSCmdlet.ParameterSetName -eq 'Id') {
    foreach ($i in $Id) {
      $match = @($all | Where-Object { $_.pid -eq $i })
      if ($match.Count -eq 0) {
        Write-KiteError -Cmdlet $PSCmdlet -ErrorId 'NoProcessFoundForGivenId' -Category ObjectNotFound -Target $i `
          -Message "Cannot find a process with the process identifier $i." -Reason 'ProcessCommandException'
      }
      $match | ForEach-Object { New-KiteProcess $_ }
    }
    return
  }
  foreach ($wanted in @(if ($Name) { $Name } else { '*' })) {
    $pattern = [System.Management.Automation.WildcardPattern]::Get($wanted, 'IgnoreCase')
    $match = @($all | Where-Object { $pattern.IsMatch(($_.name -replace '(?i)\.exe$', '')) })
    if ($match.Count -eq 0 -and -not [System.Management.Automation.WildcardPattern]::ContainsWildcardCharacters($wanted)) {
      Write-KiteError -Cmdlet $PSCmdlet -ErrorId 'NoProcessFoundForGivenName' -Category ObjectNotFound -Target $wanted `
        -Message "Cannot find a process with the name `"$wanted`". Verify the process name and call the cmdlet again." `
        -Reason 'ProcessCommandException'
    }
    $match | ForEach-Object { New-KiteProcess $_ }
  }
}
