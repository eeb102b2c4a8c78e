# Stop-Service and Start-Service, backed by the services' registry keys and machine.json's
# services.
# Dot-sourced by ../prelude.ps1.

function Set-KiteService([System.Management.Automation.PSCmdlet] $Cmdlet, [string[]] $Name, [bool] $Start, [bool] $PassThru) {
  foreach ($n in $Name) {
    $verb = if ($Start) { 'service-start' } else { 'service-stop' }
    $result = Invoke-KiteSandbox -Arguments $verb, $n
    $who = "$($result.Answer.display_name) ($($result.Answer.name))"
    if ($null -eq $result.Answer.error) {
      if ($PassThru) { [pscustomobject]@{ Status = $(if ($Start) { 'Running' } else { 'Stopped' }); Name = $result.Answer.name; DisplayName = $result.Answer.display_name } }
      continue
    }
    switch ($result.Answer.error) {
      1060 {
        Write-KiteError -Cmdlet $Cmdlet -ErrorId 'NoServiceFoundForGivenName' -Category ObjectNotFound -Target $n `
          -Message "Cannot find any service with service name '$n'." -Reason 'ServiceCommandException'
      }
      5 {
        $verb = if ($Start) { 'started' } else { 'stopped' }
        Write-KiteError -Cmdlet $Cmdlet -ErrorId $(if ($Start) { 'CouldNotStartService' } else { 'CouldNotStopService' }) `
          -Category $(if ($Start) { 'OpenError' } else { 'CloseError' }) -Target $result.Answer.name `
          -Message "Service '$who' cannot be $verb due to the following error: Cannot open $($result.Answer.name) service on computer '.'." `
          -Reason 'ServiceCommandException' -TargetName 'System.ServiceProcess.ServiceController' -TargetType 'ServiceController'
      }
      1058 {
        Write-KiteError -Cmdlet $Cmdlet -ErrorId 'CouldNotStartService' -Category OpenError -Target $result.Answer.name `
          -Message "Service '$who' cannot be started due to the following error: Cannot start service $($result.Answer.name) on computer '.'." `
          -Reason 'ServiceCommandException' -TargetName 'System.ServiceProcess.ServiceController' -TargetType 'ServiceController'
      }
    }
  }
}

function Stop-Service {
  [CmdletBinding(SupportsShouldProcess)]
  param([Parameter(Mandatory, Position = 0, ValueFromPipelineByPropertyName)] [Alias('ServiceName')] [string[]] $Name,
        [switch] $Force, [switch] $NoWait, [switch] $PassThru)
  process { Set-KiteService $PSCmdlet $Name $false $PassThru }
}

function Start-Service {
  [CmdletBinding(SupportsShouldProcess)]
  param([Parameter(Mandatory, Position = 0, ValueFromPipelineByPropertyName)] [Alias('ServiceName')] [string[]] $Name,
        [switch] $PassThru)
  process { Set-KiteService $PSCmdlet $Name $true $PassThru }
}
