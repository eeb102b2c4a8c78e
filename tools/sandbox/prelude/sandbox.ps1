# The prelude's door to the sandbox: helper requests through kite_sandbox, reading and
# changing machine.json, and errors and objects in the shapes Windows gives them.
# Dot-sourced by ../prelude.ps1.

# Runs one helper request and answers its exit code and its JSON answer.
function Invoke-KiteSandbox {
  param([Parameter(Mandatory)] [string[]] $Arguments, [string] $InputText)
  $info = [System.Diagnostics.ProcessStartInfo]::new((Join-Path $env:KITE_SANDBOX_TOOLS 'kite_sandbox'))
  foreach ($a in $Arguments) { $info.ArgumentList.Add($a) }
  $utf8 = [System.Text.UTF8Encoding]::new($false)
  $info.UseShellExecute = $false
  $info.RedirectStandardInput = $true
  $info.RedirectStandardOutput = $true
  $info.RedirectStandardError = $true
  $info.StandardInputEncoding = $utf8
  $info.StandardOutputEncoding = $utf8
  $info.StandardErrorEncoding = $utf8
  $process = [System.Diagnostics.Process]::Start($info)
  try {
    if ($InputText) { $process.StandardInput.Write($InputText) }
    $process.StandardInput.Close()
    $errors = $process.StandardError.ReadToEndAsync()
    $output = $process.StandardOutput.ReadToEnd()
    $process.WaitForExit()
    $code = $process.ExitCode
    $failure = $errors.GetAwaiter().GetResult().Trim()
  } finally {
    $process.Dispose()
  }
  if ($failure -or $code -notin 0, 1, 2, 3) {
    throw [System.InvalidOperationException]::new("The sandbox could not be read or changed: $failure")
  }
  $answer = if ($output.Trim()) { ConvertFrom-Json -InputObject $output -AsHashtable -NoEnumerate -DateKind String } else { $null }
  [pscustomobject]@{ Code = $code; Answer = $answer }
}

function Test-KiteElevated { $env:KITE_SANDBOX_ADMIN -eq '1' }

function Read-KiteState { (Invoke-KiteSandbox -Arguments 'state-read').Answer }

# Changes machine.json: $Plan gets the state as it is and answers the changes to make (objects
# of pointer, expect or expect_absent, value or remove), which are made only if what they
# expect still holds; otherwise the plan runs again on the new state.
function Update-KiteState {
  param([Parameter(Mandatory)] [scriptblock] $Plan)
  # The plan runs in a scope below its caller's; these names keep out of its way.
  for ($kiteAttempt = 0; $kiteAttempt -lt 50; $kiteAttempt++) {
    $kiteChanges = @(& $Plan (Read-KiteState))
    if ($kiteChanges.Count -eq 0) { return }
    $kiteRequest = ConvertTo-Json -InputObject $kiteChanges -Depth 64 -Compress
    if ((Invoke-KiteSandbox -Arguments 'state-swap' -InputText $kiteRequest).Code -eq 0) { return }
    Start-Sleep -Milliseconds (5 * ($kiteAttempt + 1))
  }
  throw [System.InvalidOperationException]::new('The sandbox state kept changing under this change.')
}

# A copy of a state value that can be changed without changing the original.
function Copy-KiteValue($Value) {
  ConvertFrom-Json -InputObject (ConvertTo-Json -InputObject $Value -Depth 64 -Compress) -AsHashtable -NoEnumerate -DateKind String
}

# An error as the Windows command reports it: its message, error identifier, category and
# target, and the exception's type name as Windows shows it in CategoryInfo.
function Write-KiteError {
  param(
    [Parameter(Mandatory)] [System.Management.Automation.PSCmdlet] $Cmdlet,
    [Parameter(Mandatory)] [string] $Message,
    [Parameter(Mandatory)] [string] $ErrorId,
    [Parameter(Mandatory)] [System.Management.Automation.ErrorCategory] $Category,
    $Target,
    [System.Exception] $Exception,
    [string] $Reason,
    [string] $TargetName,
    [string] $TargetType,
    [switch] $Terminating)
  if (-not $Exception) { $Exception = [System.Exception]::new($Message) }
  $record = [System.Management.Automation.ErrorRecord]::new($Exception, $ErrorId, $Category, $Target)
  if ($Reason) { $record.CategoryInfo.Reason = $Reason }
  if ($TargetName) { $record.CategoryInfo.TargetName = $TargetName }
  if ($TargetType) { $record.CategoryInfo.TargetType = $TargetType }
  if ($Terminating) { $Cmdlet.ThrowTerminatingError($record) }
  $Cmdlet.WriteError($record)
}

# The CIM-based commands (adapters, DNS, the memory agent, CIM classes) refuse a change without
# administrator rights this way.
function Write-KiteCimAccessDenied {
  param([System.Management.Automation.PSCmdlet] $Cmdlet, [string] $Class, [string] $Namespace)
  Write-KiteError -Cmdlet $Cmdlet -Message 'Access denied' -ErrorId 'Windows System Error 5' `
    -Category PermissionDenied -Reason 'CimException' -TargetName $Class -TargetType "$Namespace/$Class"
}

function Write-KiteCimNotFound {
  param([System.Management.Automation.PSCmdlet] $Cmdlet, [string] $Class, [string] $Property, $Value, [string] $Type = 'String')
  Write-KiteError -Cmdlet $Cmdlet -ErrorId "CmdletizationQuery_NotFound_$Property" -Category ObjectNotFound `
    -Message "No $Class objects found with property '$Property' equal to '$Value'.  Verify the value of the property and retry." `
    -Target $Value -Reason 'CimJobException' -TargetType $Type
}

# Gives an object the type name Windows gives it and the properties it shows by default.
function Set-KiteObjectType {
  param($Object, [string] $TypeName, [string[]] $Shown)
  $Object.PSObject.TypeNames.Insert(0, $TypeName)
  if ($Shown) {
    $set = [System.Management.Automation.PSPropertySet]::new('DefaultDisplayPropertySet', $Shown)
    $members = [System.Management.Automation.PSMemberInfo[]]@($set)
    $Object | Add-Member -MemberType MemberSet -Name PSStandardMembers -Value $members -Force
  }
  $Object
}
