# The sandbox's prelude: run by PowerShell 7 before every script that the sandbox's
# powershell.exe is given. It stands in for exactly the Windows-only commands that the
# program's scripts use, each reading and changing the sandbox (registry.reg, machine.json)
# through the kite_sandbox helper and failing as the Windows command fails. Everything else
# is PowerShell's own. tools/sandbox/README.md lists the commands and the state they keep.
#
# The stand-ins are plain global functions, so that they see their caller's preference
# variables ($ErrorActionPreference) as compiled cmdlets do; their helpers are named Kite*.

# Errors as Windows PowerShell shows them, without colour.
$ErrorView = 'NormalView'
$PSStyle.OutputRendering = 'PlainText'

# ---- the sandbox ---------------------------------------------------------------------------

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

# ---- the registry provider ----------------------------------------------------------------

# A registry path (HKLM:\..., HKCU:\..., Registry::HKEY_LOCAL_MACHINE\...) taken apart; nothing
# for any other path.
function ConvertTo-KiteRegistryPath([string] $Path) {
  $p = $Path -replace '/', '\'
  $rest = $null
  if ($p -match '^(?i)(?:Microsoft\.PowerShell\.Core\\)?Registry::(?<rest>.*)$') {
    $rest = $Matches.rest
  } elseif ($p -match '^(?i)(?<drive>HKLM|HKCU):(?<key>.*)$') {
    $rest = $Matches.drive + '\' + $Matches.key
  } else {
    return $null
  }
  if ($rest -notmatch '^(?i)(?<root>HKEY_LOCAL_MACHINE|HKLM|HKEY_CURRENT_USER|HKCU)(?:\\(?<key>.*))?$') { return $null }
  $machine = $Matches.root -in 'HKEY_LOCAL_MACHINE', 'HKLM'
  $key = (($Matches.key -split '\\+') | Where-Object { $_ }) -join '\'
  $root = if ($machine) { 'HKEY_LOCAL_MACHINE' } else { 'HKEY_CURRENT_USER' }
  $full = if ($key) { "$root\$key" } else { $root }
  [pscustomobject]@{
    Given = $Path
    Hive = if ($machine) { 'HKLM' } else { 'HKCU' }
    Key = $key
    Full = $full
    Parent = if ($key) { $full.Substring(0, $full.LastIndexOf('\')) } else { '' }
    Child = if ($key) { $full.Substring($full.LastIndexOf('\') + 1) } else { $root }
  }
}

function Read-KiteRegistryKey($Where) { Invoke-KiteSandbox -Arguments 'reg-read', $Where.Hive, $Where.Key }

# A value's data as .NET's registry reader gives it.
function ConvertFrom-KiteRegistryData([int] $Type, [string] $Hex) {
  $bytes = [System.Convert]::FromHexString($Hex)
  $text = {
    param([byte[]] $b)
    $units = [System.Text.Encoding]::Unicode.GetString($b, 0, $b.Length - ($b.Length % 2))
    if ($b.Length % 2) { $units += [char]$b[-1] }
    $units
  }
  switch ($Type) {
    { $_ -in 1, 2 } {
      $s = & $text $bytes
      if ($s.EndsWith([char]0)) { $s = $s.Substring(0, $s.Length - 1) }
      if ($Type -eq 2) { $s = [System.Environment]::ExpandEnvironmentVariables($s) }
      return $s
    }
    7 {
      $s = & $text $bytes
      if ($s.Length -gt 0 -and -not $s.EndsWith([char]0)) { $s += [char]0 }
      $list = [System.Collections.Generic.List[string]]::new()
      $at = 0
      while ($at -lt $s.Length) {
        $nul = $s.IndexOf([char]0, $at)
        if ($nul -gt $at) { $list.Add($s.Substring($at, $nul - $at)) }
        elseif ($nul -ne $s.Length - 1) { $list.Add('') }
        $at = $nul + 1
      }
      return , $list.ToArray()
    }
    4 { if ($bytes.Length -eq 4) { return [System.BitConverter]::ToInt32($bytes, 0) } }
    11 { if ($bytes.Length -eq 8) { return [System.BitConverter]::ToInt64($bytes, 0) } }
  }
  return , $bytes
}

$global:KiteValueKinds = @{ String = 1; ExpandString = 2; Binary = 3; DWord = 4; MultiString = 7; QWord = 11; None = 0 }

# A value and its kind as .NET's registry writer stores it: type code and hexadecimal bytes.
function ConvertTo-KiteRegistryData($Value, [string] $Kind) {
  if (-not $Kind -or $Kind -eq 'Unknown') {
    # As .NET's RegistryKey.SetValue infers it.
    $Kind = if ($Value -is [int]) { 'DWord' } elseif ($Value -is [byte[]]) { 'Binary' }
            elseif ($Value -is [array]) { 'MultiString' } else { 'String' }
  }
  $unicode = { param([string] $s) [System.Text.Encoding]::Unicode.GetBytes($s + [char]0) }
  $bytes = switch ($Kind) {
    'String' { & $unicode ([string]$Value) }
    'ExpandString' { & $unicode ([string]$Value) }
    'MultiString' { & $unicode ((@([string[]]$Value) | ForEach-Object { $_ + [char]0 }) -join '') }
    'Binary' { [byte[]]$Value }
    'None' { [byte[]]$Value }
    'DWord' {
      $n = [long]$Value
      if ($n -lt [int]::MinValue -or $n -gt [uint32]::MaxValue) { throw [System.OverflowException]::new("Value was either too large or too small for a UInt32.") }
      [System.BitConverter]::GetBytes([uint32]($n -band 0xFFFFFFFF))
    }
    'QWord' { [System.BitConverter]::GetBytes([long]$Value) }
    default { throw [System.ArgumentException]::new("The value '$Kind' is not a registry value kind.") }
  }
  [pscustomobject]@{ Type = $global:KiteValueKinds[$Kind]; Hex = [System.Convert]::ToHexString([byte[]]@($bytes)) }
}

# The object Get-ItemProperty writes for a key: its values, then the provider's own members.
function New-KiteRegistryObject($Where, [System.Collections.IDictionary] $Values) {
  $o = [ordered]@{}
  foreach ($name in $Values.Keys) { $o[$name] = $Values[$name] }
  $o.PSPath = "Microsoft.PowerShell.Core\Registry::$($Where.Full)"
  $o.PSParentPath = if ($Where.Parent) { "Microsoft.PowerShell.Core\Registry::$($Where.Parent)" } else { '' }
  $o.PSChildName = $Where.Child
  $o.PSDrive = $Where.Hive
  $o.PSProvider = 'Microsoft.PowerShell.Core\Registry'
  [pscustomobject]$o
}

function Write-KitePathNotFound([System.Management.Automation.PSCmdlet] $Cmdlet, [string] $Path) {
  $message = "Cannot find path '$Path' because it does not exist."
  Write-KiteError -Cmdlet $Cmdlet -Message $message -ErrorId 'PathNotFound' -Category ObjectNotFound -Target $Path `
    -Exception ([System.Management.Automation.ItemNotFoundException]::new($message))
}

function Write-KiteRegistryRefused([System.Management.Automation.PSCmdlet] $Cmdlet, $Where) {
  $message = 'Requested registry access is not allowed.'
  Write-KiteError -Cmdlet $Cmdlet -Message $message -ErrorId 'System.Security.SecurityException' `
    -Category PermissionDenied -Target $Where.Full -Exception ([System.Security.SecurityException]::new($message))
}

# Sets one value with the caller's rights; false (and the error written) when it could not.
function Set-KiteRegistryValue([System.Management.Automation.PSCmdlet] $Cmdlet, $Where, [string] $Name, $Value, [string] $Kind) {
  try {
    $data = ConvertTo-KiteRegistryData $Value $Kind
  } catch {
    Write-KiteError -Cmdlet $Cmdlet -Message $_.Exception.Message -ErrorId 'System.ArgumentException' `
      -Category InvalidArgument -Target $Where.Full -Exception $_.Exception
    return $false
  }
  $result = Invoke-KiteSandbox -Arguments 'reg-set', $Where.Hive, $Where.Key, $Name, ([string]$data.Type), $data.Hex
  if ($result.Code -eq 0) { return $true }
  if ($result.Answer.error -eq 5) { Write-KiteRegistryRefused $Cmdlet $Where }
  else { Write-KitePathNotFound $Cmdlet $Where.Given }
  return $false
}

# The parameters of a call, with another path, for PowerShell's own cmdlet.
function Get-KiteForwarded([System.Collections.IDictionary] $Bound, [string] $Path, [string] $ParameterSet) {
  $forward = @{}
  foreach ($k in $Bound.Keys) { $forward[$k] = $Bound[$k] }
  $forward.Remove('Path')
  $forward.Remove('LiteralPath')
  if ($ParameterSet -eq 'LiteralPath') { $forward.LiteralPath = $Path } else { $forward.Path = $Path }
  $forward
}

# The common walk of the item-property stand-ins: each registry path of the call is taken
# apart, its key read (or reported missing) and handed to $Registry (path, place, key); any
# other path goes to PowerShell's own cmdlet. Its names start with kite, so that they keep out
# of the way of the caller's, which $Registry reads.
function Invoke-KiteItemProperty {
  param([System.Management.Automation.PSCmdlet] $KiteCmdlet, [System.Collections.IDictionary] $KiteBound,
        [string] $KiteCommand, [scriptblock] $Registry, [string[]] $KiteOnlyHere = @())
  $kiteSet = $KiteCmdlet.ParameterSetName
  foreach ($kitePath in @(if ($kiteSet -eq 'Path') { $KiteBound.Path } else { $KiteBound.LiteralPath })) {
    $kiteWhere = ConvertTo-KiteRegistryPath $kitePath
    if (-not $kiteWhere) {
      $kiteForward = Get-KiteForwarded $KiteBound $kitePath $kiteSet
      foreach ($kiteName in $KiteOnlyHere) { $kiteForward.Remove($kiteName) }
      & "Microsoft.PowerShell.Management\$KiteCommand" @kiteForward
      continue
    }
    $kiteKey = Read-KiteRegistryKey $kiteWhere
    if ($kiteKey.Code -ne 0) { Write-KitePathNotFound $KiteCmdlet $kitePath; continue }
    & $Registry $kitePath $kiteWhere $kiteKey
  }
}

function Get-ItemProperty {
  [CmdletBinding(DefaultParameterSetName = 'Path')]
  param(
    [Parameter(ParameterSetName = 'Path', Mandatory, Position = 0, ValueFromPipelineByPropertyName)] [string[]] $Path,
    [Parameter(ParameterSetName = 'LiteralPath', Mandatory, ValueFromPipelineByPropertyName)] [Alias('PSPath', 'LP')] [string[]] $LiteralPath,
    [Parameter(Position = 1)] [Alias('PSProperty')] [string[]] $Name)
  process {
    Invoke-KiteItemProperty $PSCmdlet $PSBoundParameters Get-ItemProperty -KiteOnlyHere @() -Registry {
      param($p, $where, $key)
      $values = [ordered]@{}
      $missing = @()
      foreach ($wanted in @(if ($Name) { $Name } else { '*' })) {
        $pattern = [System.Management.Automation.WildcardPattern]::Get($wanted, 'IgnoreCase')
        $found = $false
        foreach ($v in $key.Answer.values) {
          $shown = if ($v.name) { $v.name } else { '(default)' }
          if (-not $pattern.IsMatch($shown)) { continue }
          $found = $true
          $values[$shown] = ConvertFrom-KiteRegistryData $v.type $v.hex
        }
        if (-not $found -and $Name -and -not [System.Management.Automation.WildcardPattern]::ContainsWildcardCharacters($wanted)) {
          $missing += $wanted
        }
      }
      if ($values.Count -gt 0) { New-KiteRegistryObject $where $values }
      foreach ($m in $missing) {
        $message = "Property $m does not exist at path $($where.Full)."
        Write-KiteError -Cmdlet $PSCmdlet -Message $message -ErrorId 'System.Management.Automation.PSArgumentException' `
          -Category InvalidArgument -Target $m -Exception ([System.Management.Automation.PSArgumentException]::new($message))
      }
    }
  }
}

function Set-ItemProperty {
  [CmdletBinding(DefaultParameterSetName = 'Path', SupportsShouldProcess)]
  param(
    [Parameter(ParameterSetName = 'Path', Mandatory, Position = 0)] [string[]] $Path,
    [Parameter(ParameterSetName = 'LiteralPath', Mandatory, ValueFromPipelineByPropertyName)] [Alias('PSPath', 'LP')] [string[]] $LiteralPath,
    [Parameter(Mandatory, Position = 1)] [Alias('PSProperty')] [string] $Name,
    [Parameter(Position = 2)] [AllowNull()] [AllowEmptyString()] [object] $Value,
    [Microsoft.Win32.RegistryValueKind] $Type = 'Unknown',
    [switch] $PassThru,
    [switch] $Force)
  process {
    Invoke-KiteItemProperty $PSCmdlet $PSBoundParameters Set-ItemProperty -KiteOnlyHere @('Type') -Registry {
      param($p, $where, $key)
      $kind = [string]$Type
      if ($kind -eq 'Unknown') {
        # An existing value keeps its kind.
        foreach ($v in $key.Answer.values) {
          if ($v.name -eq $Name) { $kind = ($global:KiteValueKinds.GetEnumerator() | Where-Object Value -eq $v.type | Select-Object -First 1).Key }
        }
      }
      if (-not $PSCmdlet.ShouldProcess("Item: $($where.Full) Property: $Name", 'Set Property')) { return }
      if ((Set-KiteRegistryValue $PSCmdlet $where $Name $Value $kind) -and $PassThru) {
        Get-ItemProperty -LiteralPath $p -Name $Name
      }
    }
  }
}

function New-ItemProperty {
  [CmdletBinding(DefaultParameterSetName = 'Path', SupportsShouldProcess)]
  param(
    [Parameter(ParameterSetName = 'Path', Mandatory, Position = 0)] [string[]] $Path,
    [Parameter(ParameterSetName = 'LiteralPath', Mandatory, ValueFromPipelineByPropertyName)] [Alias('PSPath', 'LP')] [string[]] $LiteralPath,
    [Parameter(Mandatory, Position = 1)] [Alias('PSProperty')] [string] $Name,
    [Alias('Type')] [string] $PropertyType,
    [AllowNull()] [object] $Value,
    [switch] $Force)
  process {
    Invoke-KiteItemProperty $PSCmdlet $PSBoundParameters New-ItemProperty -KiteOnlyHere @() -Registry {
      param($p, $where, $key)
      $kind = $null
      if ($PropertyType) {
        $kind = @($global:KiteValueKinds.Keys) + 'Unknown' | Where-Object { $_ -eq $PropertyType } | Select-Object -First 1
        if (-not $kind) {
          $message = "Cannot convert value `"$PropertyType`" to type `"Microsoft.Win32.RegistryValueKind`"."
          Write-KiteError -Cmdlet $PSCmdlet -Message $message -ErrorId 'System.ArgumentException' -Category InvalidArgument -Target $PropertyType
          return
        }
      }
      $exists = @($key.Answer.values | Where-Object { $_.name -eq $Name }).Count -gt 0
      if ($exists -and -not $Force) {
        $message = 'The property already exists.'
        Write-KiteError -Cmdlet $PSCmdlet -Message $message -ErrorId 'System.IO.IOException' -Category ResourceExists `
          -Target $where.Full -Exception ([System.IO.IOException]::new($message))
        return
      }
      if (-not $PSCmdlet.ShouldProcess("Item: $($where.Full) Property: $Name", 'New Property')) { return }
      if (Set-KiteRegistryValue $PSCmdlet $where $Name $Value $kind) {
        Get-ItemProperty -LiteralPath $p -Name $Name
      }
    }
  }
}

# ---- processes ------------------------------------------------------------------------------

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

# ---- services -------------------------------------------------------------------------------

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

# ---- System Restore -------------------------------------------------------------------------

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

# ---- network adapters -----------------------------------------------------------------------

function Get-KiteAdapters($State) { @($State.adapters | Where-Object { $_ -is [System.Collections.IDictionary] -and $_.name }) }

function New-KiteNetAdapter([System.Collections.IDictionary] $A) {
  $physical = $A.physical -ne $false
  $up = $A.status -eq 'Up'
  $o = [pscustomobject][ordered]@{
    Name = $A.name
    InterfaceDescription = $A.description
    ifIndex = [int]$A.interface_index
    Status = $A.status
    MacAddress = $A.mac_address
    LinkSpeed = $A.link_speed
    MediaType = $A.media_type
    PhysicalMediaType = if ($A.media_type -eq 'Native 802.11') { 'Native 802.11' } else { '802.3' }
    InterfaceAlias = $A.name
    ifAlias = $A.name
    ifDesc = $A.description
    DriverDescription = $A.description
    InterfaceIndex = [uint32]$A.interface_index
    InterfaceGuid = $A.interface_guid
    AdminStatus = if ($A.status -eq 'Disabled') { 'Down' } else { 'Up' }
    MediaConnectionState = if ($up) { 'Connected' } else { 'Disconnected' }
    Virtual = -not $physical
    HardwareInterface = $physical
    ConnectorPresent = $physical
    PSComputerName = $null
  }
  Set-KiteObjectType $o 'Microsoft.Management.Infrastructure.CimInstance#ROOT/StandardCimv2/MSFT_NetAdapter' `
    'Name', 'InterfaceDescription', 'ifIndex', 'Status', 'MacAddress', 'LinkSpeed'
}

function Get-NetAdapter {
  [CmdletBinding(DefaultParameterSetName = 'ByName')]
  param(
    [Parameter(ParameterSetName = 'ByName', Position = 0)] [Alias('ifAlias', 'InterfaceAlias')] [string[]] $Name,
    [Parameter(ParameterSetName = 'ByInstanceID')] [Alias('ifDesc')] [string[]] $InterfaceDescription,
    [Parameter(ParameterSetName = 'ByIfIndex', Mandatory)] [Alias('ifIndex')] [int[]] $InterfaceIndex,
    [switch] $IncludeHidden,
    [switch] $Physical)
  $all = Get-KiteAdapters (Read-KiteState)
  if ($Physical) { $all = @($all | Where-Object { $_.physical -ne $false }) }
  $select = {
    param([string[]] $Wanted, [string] $Field, [string] $Property)
    foreach ($w in $Wanted) {
      $pattern = [System.Management.Automation.WildcardPattern]::Get($w, 'IgnoreCase')
      $match = @($all | Where-Object { $pattern.IsMatch([string]$_[$Field]) })
      if ($match.Count -eq 0 -and -not [System.Management.Automation.WildcardPattern]::ContainsWildcardCharacters($w)) {
        Write-KiteCimNotFound $PSCmdlet 'MSFT_NetAdapter' $Property $w
      }
      $match
    }
  }
  $chosen = switch ($PSCmdlet.ParameterSetName) {
    'ByIfIndex' {
      foreach ($i in $InterfaceIndex) {
        $match = @($all | Where-Object { [int]$_.interface_index -eq $i })
        if ($match.Count -eq 0) { Write-KiteCimNotFound $PSCmdlet 'MSFT_NetAdapter' 'InterfaceIndex' $i 'Int32' }
        $match
      }
    }
    'ByInstanceID' { if ($InterfaceDescription) { & $select $InterfaceDescription 'description' 'InterfaceDescription' } }
    default { if ($Name) { & $select $Name 'name' 'Name' } else { $all } }
  }
  foreach ($a in @($chosen)) { if ($a) { New-KiteNetAdapter $a } }
}

# The adapters named, each with its position in the state; writes the not-found errors.
function Find-KiteAdapters([System.Management.Automation.PSCmdlet] $Cmdlet, $State, [string[]] $Name, [string] $Class, [string] $Need) {
  $all = Get-KiteAdapters $State
  foreach ($w in $Name) {
    $pattern = [System.Management.Automation.WildcardPattern]::Get($w, 'IgnoreCase')
    $found = $false
    for ($i = 0; $i -lt @($State.adapters).Count; $i++) {
      $a = @($State.adapters)[$i]
      if ($a -notin $all -or -not $pattern.IsMatch([string]$a.name)) { continue }
      if ($Need -and -not ($a[$Need] -is [System.Collections.IDictionary] -or $a[$Need] -is [array])) { continue }
      $found = $true
      [pscustomobject]@{ Index = $i; Adapter = $a }
    }
    if (-not $found -and -not [System.Management.Automation.WildcardPattern]::ContainsWildcardCharacters($w)) {
      Write-KiteCimNotFound $Cmdlet $Class 'Name' $w
    }
  }
}

$global:KitePowerFeatures = [ordered]@{
  AllowComputerToTurnOffDevice = 'allow_computer_to_turn_off_device'
  DeviceSleepOnDisconnect = 'device_sleep_on_disconnect'
  SelectiveSuspend = 'selective_suspend'
  WakeOnMagicPacket = 'wake_on_magic_packet'
  WakeOnPattern = 'wake_on_pattern'
}

function Get-NetAdapterPowerManagement {
  [CmdletBinding()]
  param([Parameter(Position = 0)] [Alias('ifAlias', 'InterfaceAlias')] [string[]] $Name = '*', [switch] $IncludeHidden)
  $state = Read-KiteState
  foreach ($found in @(Find-KiteAdapters $PSCmdlet $state $Name 'MSFT_NetAdapterPowerManagementSettingData' 'power_management')) {
    $pm = $found.Adapter.power_management
    $o = [ordered]@{ Name = $found.Adapter.name; InterfaceDescription = $found.Adapter.description }
    foreach ($feature in $global:KitePowerFeatures.GetEnumerator()) {
      $o[$feature.Key] = if ($pm[$feature.Value]) { $pm[$feature.Value] } else { 'Unsupported' }
    }
    Set-KiteObjectType ([pscustomobject]$o) 'Microsoft.Management.Infrastructure.CimInstance#ROOT/StandardCimv2/MSFT_NetAdapterPowerManagementSettingData'
  }
}

# Sets power management features of the named adapters: $Settings maps feature names to
# Enabled or Disabled; features an adapter does not support stay as they are.
function Set-KitePowerManagement([System.Management.Automation.PSCmdlet] $Cmdlet, [string[]] $Name, [System.Collections.IDictionary] $Settings) {
  $class = 'MSFT_NetAdapterPowerManagementSettingData'
  $targets = @(Find-KiteAdapters $Cmdlet (Read-KiteState) $Name $class 'power_management')
  if ($targets.Count -eq 0) { return }
  if (-not (Test-KiteElevated)) { Write-KiteCimAccessDenied $Cmdlet $class 'ROOT/StandardCimv2'; return }
  $names = $targets | ForEach-Object { $_.Adapter.name }
  Update-KiteState {
    param($state)
    for ($i = 0; $i -lt @($state.adapters).Count; $i++) {
      $a = @($state.adapters)[$i]
      if ($a -isnot [System.Collections.IDictionary] -or $a.name -notin $names -or $a.power_management -isnot [System.Collections.IDictionary]) { continue }
      $pm = Copy-KiteValue $a.power_management
      foreach ($s in $Settings.GetEnumerator()) {
        $field = $global:KitePowerFeatures[$s.Key]
        if ($pm.Contains($field) -and $pm[$field] -ne 'Unsupported') { $pm[$field] = $s.Value }
      }
      @{ pointer = "/adapters/$i/name"; expect = $a.name }
      @{ pointer = "/adapters/$i/power_management"; expect = $a.power_management; value = $pm }
    }
  }
}

function Set-NetAdapterPowerManagement {
  [CmdletBinding(SupportsShouldProcess)]
  param(
    [Parameter(Mandatory, Position = 0)] [Alias('ifAlias', 'InterfaceAlias')] [string[]] $Name,
    [ValidateSet('Enabled', 'Disabled')] [string] $AllowComputerToTurnOffDevice,
    [ValidateSet('Enabled', 'Disabled')] [string] $DeviceSleepOnDisconnect,
    [ValidateSet('Enabled', 'Disabled')] [string] $SelectiveSuspend,
    [ValidateSet('Enabled', 'Disabled')] [string] $WakeOnMagicPacket,
    [ValidateSet('Enabled', 'Disabled')] [string] $WakeOnPattern,
    [switch] $NoRestart, [switch] $IncludeHidden)
  $settings = [ordered]@{}
  foreach ($feature in $global:KitePowerFeatures.Keys) {
    if ($PSBoundParameters.ContainsKey($feature)) { $settings[$feature] = $PSBoundParameters[$feature] }
  }
  Set-KitePowerManagement $PSCmdlet $Name $settings
}

# Enable- and Disable-NetAdapterPowerManagement change the features named by their switches,
# or every feature when none is named.
function Get-KitePowerSwitches([System.Collections.IDictionary] $Bound, [string] $To) {
  $named = @($global:KitePowerFeatures.Keys | Where-Object { $Bound.ContainsKey($_) -and $Bound[$_] })
  if ($named.Count -eq 0) { $named = @($global:KitePowerFeatures.Keys) }
  $settings = [ordered]@{}
  foreach ($n in $named) { $settings[$n] = $To }
  $settings
}

foreach ($kiteVerb in @{ Verb = 'Disable'; To = 'Disabled' }, @{ Verb = 'Enable'; To = 'Enabled' }) {
  $body = [scriptblock]::Create(@"
  [CmdletBinding(SupportsShouldProcess)]
  param(
    [Parameter(Mandatory, Position = 0)] [Alias('ifAlias', 'InterfaceAlias')] [string[]] `$Name,
    [switch] `$DeviceSleepOnDisconnect, [switch] `$SelectiveSuspend, [switch] `$WakeOnMagicPacket, [switch] `$WakeOnPattern,
    [switch] `$NoRestart, [switch] `$IncludeHidden)
  Set-KitePowerManagement `$PSCmdlet `$Name (Get-KitePowerSwitches `$PSBoundParameters '$($kiteVerb.To)')
"@)
  Set-Item -LiteralPath "function:global:$($kiteVerb.Verb)-NetAdapterPowerManagement" -Value $body
}

# A property's registry values: its own list when the driver gives one, else one number per
# display value, in order; the value now is the one at the display value's place.
function Get-KiteRegistryValues([System.Collections.IDictionary] $Property) {
  if ($Property.valid_registry_values) { return @($Property.valid_registry_values | ForEach-Object { [string]$_ }) }
  $n = @($Property.valid_display_values).Count
  @(for ($k = 0; $k -lt $n; $k++) { [string]$k })
}

function Get-KiteRegistryValue([System.Collections.IDictionary] $Property) {
  if ($Property.Contains('registry_value')) { return [string]$Property.registry_value }
  $at = [array]::IndexOf(@($Property.valid_display_values), $Property.display_value)
  $values = Get-KiteRegistryValues $Property
  if ($at -ge 0 -and $at -lt $values.Count) { $values[$at] } else { '' }
}

function New-KiteAdvancedProperty([System.Collections.IDictionary] $Adapter, [System.Collections.IDictionary] $Property) {
  $o = [pscustomobject][ordered]@{
    Name = $Adapter.name
    InterfaceDescription = $Adapter.description
    DisplayName = $Property.display_name
    DisplayValue = $Property.display_value
    RegistryKeyword = $Property.registry_keyword
    RegistryValue = [string[]]@(Get-KiteRegistryValue $Property)
    ValidDisplayValues = [string[]]@($Property.valid_display_values)
    ValidRegistryValues = [string[]]@(Get-KiteRegistryValues $Property)
    PSComputerName = $null
  }
  Set-KiteObjectType $o 'Microsoft.Management.Infrastructure.CimInstance#ROOT/StandardCimv2/MSFT_NetAdapterAdvancedPropertySettingData' `
    'Name', 'DisplayName', 'DisplayValue', 'RegistryKeyword', 'RegistryValue'
}

# The advanced properties of the named adapters that fit the display names and keywords asked
# for; an adapter with none that fits writes Windows' not-found error.
function Find-KiteAdvancedProperties([System.Management.Automation.PSCmdlet] $Cmdlet, $State, [string[]] $Name, [string[]] $DisplayName, [string[]] $RegistryKeyword) {
  $class = 'MSFT_NetAdapterAdvancedPropertySettingData'
  $fits = { param($property) ((-not $DisplayName) -or @($DisplayName | Where-Object { $property.display_name -like $_ }).Count) -and
                              ((-not $RegistryKeyword) -or @($RegistryKeyword | Where-Object { $property.registry_keyword -like $_ }).Count) }
  foreach ($t in @(Find-KiteAdapters $Cmdlet $State $Name $class $null)) {
    $props = @($t.Adapter.advanced_properties | Where-Object { $_ -is [System.Collections.IDictionary] -and (& $fits $_) })
    if ($props.Count -eq 0) {
      $query = "SELECT * FROM $class  WHERE ((Name LIKE '$($t.Adapter.name)'))"
      if ($DisplayName) {
        $alternatives = @($DisplayName | ForEach-Object { "(DisplayName LIKE '$_')" }) -join ' OR '
        $query += " AND ($alternatives)"
      }
      if ($RegistryKeyword) {
        $alternatives = @($RegistryKeyword | ForEach-Object { "(RegistryKeyword LIKE '$_')" }) -join ' OR '
        $query += " AND ($alternatives)"
      }
      Write-KiteError -Cmdlet $Cmdlet -ErrorId 'Windows System Error 87' -Category ObjectNotFound `
        -Message "No matching $class objects found by CIM query for instances of the ROOT/StandardCimv2/$class class on the  CIM server: $query. Verify query parameters and retry." `
        -Target $class -Reason 'CimJobException'
      continue
    }
    foreach ($prop in $props) { [pscustomobject]@{ Adapter = $t.Adapter; Property = $prop } }
  }
}

function Get-NetAdapterAdvancedProperty {
  [CmdletBinding()]
  param(
    [Parameter(Position = 0)] [Alias('ifAlias', 'InterfaceAlias')] [string[]] $Name = '*',
    [string[]] $DisplayName,
    [string[]] $RegistryKeyword,
    [switch] $AllProperties, [switch] $IncludeHidden)
  foreach ($found in @(Find-KiteAdvancedProperties $PSCmdlet (Read-KiteState) $Name $DisplayName $RegistryKeyword)) {
    New-KiteAdvancedProperty $found.Adapter $found.Property
  }
}

function Set-NetAdapterAdvancedProperty {
  [CmdletBinding(SupportsShouldProcess)]
  param(
    [Parameter(Mandatory, Position = 0)] [Alias('ifAlias', 'InterfaceAlias')] [string[]] $Name,
    [string[]] $DisplayName,
    [string[]] $RegistryKeyword,
    [string] $DisplayValue,
    [string[]] $RegistryValue,
    [switch] $NoRestart, [switch] $IncludeHidden)
  $class = 'MSFT_NetAdapterAdvancedPropertySettingData'
  $byValue = $PSBoundParameters.ContainsKey('RegistryValue')
  $chosen = @()
  foreach ($found in @(Find-KiteAdvancedProperties $PSCmdlet (Read-KiteState) $Name $DisplayName $RegistryKeyword)) {
    $prop = $found.Property
    $values = Get-KiteRegistryValues $prop
    if ($byValue) {
      $at = [array]::IndexOf($values, [string]($RegistryValue -join ','))
      if ($at -lt 0 -or $at -ge @($prop.valid_display_values).Count) {
        Write-KiteError -Cmdlet $PSCmdlet -ErrorId 'Windows System Error 87' -Category InvalidArgument -Target $prop.display_name `
          -Message "No matching keyword value found. The following are valid keyword values: $($values -join ', ')" -Reason 'CimException' `
          -TargetName $class -TargetType "ROOT/StandardCimv2/$class"
        continue
      }
      $display = @($prop.valid_display_values)[$at]; $registry = $values[$at]
    } elseif ($PSBoundParameters.ContainsKey('DisplayValue')) {
      $at = [array]::IndexOf(@($prop.valid_display_values), $DisplayValue)
      if ($at -lt 0) {
        $valid = @($prop.valid_display_values) -join ', '
        Write-KiteError -Cmdlet $PSCmdlet -ErrorId 'Windows System Error 87' -Category InvalidArgument -Target $prop.display_name `
          -Message "No matching display value found. The following are valid display values: $valid" -Reason 'CimException' `
          -TargetName $class -TargetType "ROOT/StandardCimv2/$class"
        continue
      }
      $display = $DisplayValue; $registry = if ($at -lt $values.Count) { $values[$at] } else { '' }
    } else { continue }
    $chosen += [pscustomobject]@{ Adapter = $found.Adapter.name; Property = $prop.display_name; Display = $display; Registry = $registry }
  }
  if ($chosen.Count -eq 0) { return }
  if (-not (Test-KiteElevated)) { Write-KiteCimAccessDenied $PSCmdlet $class 'ROOT/StandardCimv2'; return }
  Update-KiteState {
    param($state)
    for ($i = 0; $i -lt @($state.adapters).Count; $i++) {
      $a = @($state.adapters)[$i]
      if ($a -isnot [System.Collections.IDictionary]) { continue }
      $props = @($a.advanced_properties)
      for ($j = 0; $j -lt $props.Count; $j++) {
        if ($props[$j] -isnot [System.Collections.IDictionary]) { continue }
        $mine = @($chosen | Where-Object { $_.Adapter -eq $a.name -and $_.Property -eq $props[$j].display_name })
        if ($mine.Count -eq 0) { continue }
        @{ pointer = "/adapters/$i/name"; expect = $a.name }
        @{ pointer = "/adapters/$i/advanced_properties/$j/display_value"; expect = $props[$j].display_value; value = $mine[0].Display }
        # A driver that keeps its own value member has it changed beside the display text.
        if ($props[$j].Contains('registry_value')) {
          @{ pointer = "/adapters/$i/advanced_properties/$j/registry_value"; expect = $props[$j].registry_value; value = $mine[0].Registry }
        }
      }
    }
  }
}

# ---- DNS client -----------------------------------------------------------------------------

function Get-KiteInterfaceKey([System.Collections.IDictionary] $Adapter, [string] $Stack = 'Tcpip') {
  ConvertTo-KiteRegistryPath "HKLM:\SYSTEM\CurrentControlSet\Services\$Stack\Parameters\Interfaces\$($Adapter.interface_guid)"
}

function Get-KiteRegistryText($Key, [string] $Name) {
  foreach ($v in @($Key.Answer.values)) {
    if ($v -and $v.name -eq $Name -and $v.type -in 1, 2) { return ConvertFrom-KiteRegistryData $v.type $v.hex }
  }
  ''
}

function Get-DnsClientServerAddress {
  [CmdletBinding()]
  param(
    [Parameter(Position = 0)] [Alias('ifAlias')] [string[]] $InterfaceAlias = '*',
    [Alias('ifIndex')] [uint32[]] $InterfaceIndex,
    [ValidateSet('IPv4', 'IPv6')] [string[]] $AddressFamily = @('IPv4', 'IPv6'))
  $all = Get-KiteAdapters (Read-KiteState)
  if ($PSBoundParameters.ContainsKey('InterfaceIndex')) {
    foreach ($i in $InterfaceIndex) {
      if (@($all | Where-Object { [uint32]$_.interface_index -eq $i }).Count -eq 0) {
        Write-KiteCimNotFound $PSCmdlet 'MSFT_DNSClientServerAddress' 'InterfaceIndex' $i 'UInt32'
      }
    }
    $all = @($all | Where-Object { [uint32]$_.interface_index -in $InterfaceIndex })
  }
  $all = @($all | Where-Object { $alias = $_.name; @($InterfaceAlias | Where-Object { $alias -like $_ }).Count })
  foreach ($a in $all) {
    foreach ($family in $AddressFamily) {
      $servers = @()
      $key = Read-KiteRegistryKey (Get-KiteInterfaceKey $a $(if ($family -eq 'IPv4') { 'Tcpip' } else { 'Tcpip6' }))
      if ($key.Code -eq 0) {
        $static = Get-KiteRegistryText $key 'NameServer'
        $text = if ($static.Trim()) { $static } else { Get-KiteRegistryText $key 'DhcpNameServer' }
        $servers = @($text -split '[, ]+' | Where-Object { $_ })
      }
      $o = [pscustomobject][ordered]@{
        InterfaceAlias = $a.name
        InterfaceIndex = [uint32]$a.interface_index
        AddressFamily = [uint16]$(if ($family -eq 'IPv4') { 2 } else { 23 })
        ServerAddresses = [string[]]$servers
        PSComputerName = $null
      }
      Set-KiteObjectType $o 'Microsoft.Management.Infrastructure.CimInstance#ROOT/StandardCimv2/MSFT_DNSClientServerAddress' `
        'InterfaceAlias', 'InterfaceIndex', 'AddressFamily', 'ServerAddresses'
    }
  }
}

function Set-DnsClientServerAddress {
  [CmdletBinding(DefaultParameterSetName = 'ByIndex', SupportsShouldProcess)]
  param(
    [Parameter(ParameterSetName = 'ByAlias', Mandatory, Position = 0)] [Alias('ifAlias')] [string[]] $InterfaceAlias,
    [Parameter(ParameterSetName = 'ByIndex', Mandatory)] [Alias('ifIndex')] [uint32[]] $InterfaceIndex,
    [string[]] $ServerAddresses,
    [switch] $ResetServerAddresses,
    [switch] $Validate,
    [switch] $PassThru)
  $class = 'MSFT_DNSClientServerAddress'
  $all = Get-KiteAdapters (Read-KiteState)
  $targets = @()
  if ($PSCmdlet.ParameterSetName -eq 'ByIndex') {
    foreach ($i in $InterfaceIndex) {
      $match = @($all | Where-Object { [uint32]$_.interface_index -eq $i })
      if ($match.Count -eq 0) { Write-KiteCimNotFound $PSCmdlet $class 'InterfaceIndex' $i 'UInt32' }
      $targets += $match
    }
  } else {
    foreach ($w in $InterfaceAlias) {
      $match = @($all | Where-Object { $_.name -like $w })
      if ($match.Count -eq 0) { Write-KiteCimNotFound $PSCmdlet $class 'InterfaceAlias' $w }
      $targets += $match
    }
  }
  if ($targets.Count -eq 0) { return }
  $v4 = @(); $v6 = @()
  if (-not $ResetServerAddresses) {
    foreach ($s in @($ServerAddresses)) {
      $address = $null
      if (-not [System.Net.IPAddress]::TryParse([string]$s, [ref]$address)) {
        Write-KiteError -Cmdlet $PSCmdlet -ErrorId 'Windows System Error 87' -Category InvalidArgument -Message 'The parameter is incorrect. ' `
          -Reason 'CimException' -TargetName $class -TargetType "ROOT/StandardCimv2/$class"
        return
      }
      if ($address.AddressFamily -eq 'InterNetwork') { $v4 += $address.ToString() } else { $v6 += $address.ToString() }
    }
  }
  if (-not (Test-KiteElevated)) { Write-KiteCimAccessDenied $PSCmdlet $class 'ROOT/StandardCimv2'; return }
  foreach ($a in $targets) {
    foreach ($stack in @{ Name = 'Tcpip'; Servers = $v4 }, @{ Name = 'Tcpip6'; Servers = $v6 }) {
      $where = Get-KiteInterfaceKey $a $stack.Name
      if ((Read-KiteRegistryKey $where).Code -ne 0) {
        if ($stack.Servers.Count -gt 0) {
          Write-KiteError -Cmdlet $PSCmdlet -ErrorId 'Windows System Error 2' -Category ObjectNotFound `
            -Message 'The system cannot find the file specified. ' -Reason 'CimException' -TargetName $class -TargetType "ROOT/StandardCimv2/$class"
        }
        continue
      }
      [void](Set-KiteRegistryValue $PSCmdlet $where 'NameServer' ($stack.Servers -join ',') 'String')
    }
  }
}

# ---- memory management agent ----------------------------------------------------------------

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

# ---- CIM: the computer, its memory and its pagefile -----------------------------------------

function Get-KitePagefile($State) {
  $pf = $State.pagefile
  $automatic = -not ($pf -is [System.Collections.IDictionary] -and $pf.Contains('automatic') -and -not $pf.automatic)
  $files = if ($pf -is [System.Collections.IDictionary]) { @($pf.files | Where-Object { $_ -is [System.Collections.IDictionary] }) } else { @() }
  [pscustomobject]@{ Automatic = $automatic; Files = $files }
}

function New-KiteCimObject([string] $Class, [System.Collections.IDictionary] $Properties) {
  $o = [ordered]@{}
  foreach ($p in $Properties.GetEnumerator()) { $o[$p.Key] = $p.Value }
  $o.PSComputerName = $null
  $o.CimClass = "root/cimv2:$Class"
  Set-KiteObjectType ([pscustomobject]$o) "Microsoft.Management.Infrastructure.CimInstance#root/cimv2/$Class"
}

function New-KitePageFileSetting([System.Collections.IDictionary] $File) {
  $name = [string]$File.name
  New-KiteCimObject 'Win32_PageFileSetting' ([ordered]@{
      Caption = "$($name.Substring(0, [math]::Min(3, $name.Length))) '$(Split-Path -Leaf ($name -replace '\\', '/'))'"
      Description = "'$(Split-Path -Leaf ($name -replace '\\', '/'))' @ $($name.Substring(0, [math]::Min(3, $name.Length)))"
      SettingID = "$(Split-Path -Leaf ($name -replace '\\', '/')) @ $($name.Substring(0, [math]::Min(2, $name.Length)))"
      InitialSize = [uint32]$File.initial_size
      MaximumSize = [uint32]$File.maximum_size
      Name = $name
    })
}

function Get-KiteCimInstances([string] $Class, $State) {
  switch ($Class) {
    'Win32_ComputerSystem' {
      $total = [uint64]0
      foreach ($m in @($State.physical_memory)) { if ($m) { $total += [uint64]$m.capacity } }
      New-KiteCimObject 'Win32_ComputerSystem' ([ordered]@{
          Name = 'GAMING-PC'; PrimaryOwnerName = 'player'; Domain = 'WORKGROUP'
          Manufacturer = 'Micro-Star International Co., Ltd.'; Model = 'MS-7D25'
          SystemType = 'x64-based PC'; TotalPhysicalMemory = $total
          AutomaticManagedPagefile = (Get-KitePagefile $State).Automatic
        })
    }
    'Win32_PhysicalMemory' {
      foreach ($m in @($State.physical_memory)) {
        if (-not $m) { continue }
        New-KiteCimObject 'Win32_PhysicalMemory' ([ordered]@{
            BankLabel = $m.bank_label; Capacity = [uint64]$m.capacity; DeviceLocator = $m.device_locator
            Manufacturer = $m.manufacturer; PartNumber = $m.part_number; Speed = [uint32]$m.speed
            ConfiguredClockSpeed = [uint32]$m.speed; Tag = "Physical Memory $([array]::IndexOf(@($State.physical_memory), $m))"
          })
      }
    }
    'Win32_PageFileSetting' {
      $pf = Get-KitePagefile $State
      if (-not $pf.Automatic) { foreach ($f in $pf.Files) { New-KitePageFileSetting $f } }
    }
  }
}

$global:KiteCimClasses = 'Win32_ComputerSystem', 'Win32_PhysicalMemory', 'Win32_PageFileSetting'

function Get-KiteCimClass([System.Management.Automation.PSCmdlet] $Cmdlet, [string] $ClassName, [string] $Namespace) {
  $class = $global:KiteCimClasses | Where-Object { $_ -eq $ClassName } | Select-Object -First 1
  if (-not $class -or ($Namespace -and $Namespace -notmatch '^(?i)root[\\/]cimv2$')) {
    Write-KiteError -Cmdlet $Cmdlet -ErrorId 'HRESULT 0x80041010' -Category MetadataError -Target "root\cimv2:$ClassName" `
      -Message 'Invalid class ' -Reason 'CimException' -Terminating
  }
  $class
}

function Get-CimInstance {
  [CmdletBinding(DefaultParameterSetName = 'ClassNameComputerSet')]
  param([Parameter(Mandatory, Position = 0)] [string] $ClassName, [string] $Namespace)
  $class = Get-KiteCimClass $PSCmdlet $ClassName $Namespace
  Get-KiteCimInstances $class (Read-KiteState)
}

function Get-KiteCimClassOf($InputObject) {
  foreach ($t in $InputObject.PSObject.TypeNames) {
    if ($t -match '^Microsoft\.Management\.Infrastructure\.CimInstance#root/cimv2/(?<class>\w+)$') { return $Matches.class }
  }
}

# Keeps the registry's PagingFiles in step with the pagefile settings, as Windows does.
function Sync-KitePagingFiles([System.Management.Automation.PSCmdlet] $Cmdlet) {
  $pf = Get-KitePagefile (Read-KiteState)
  $lines = if ($pf.Automatic) { @('?:\pagefile.sys') } else { @($pf.Files | ForEach-Object { "$($_.name) $([uint32]$_.initial_size) $([uint32]$_.maximum_size)" }) }
  $where = ConvertTo-KiteRegistryPath 'HKLM:\SYSTEM\CurrentControlSet\Control\Session Manager\Memory Management'
  if ((Read-KiteRegistryKey $where).Code -eq 0) { [void](Set-KiteRegistryValue $Cmdlet $where 'PagingFiles' ([string[]]$lines) 'MultiString') }
}

$global:KiteWritable = @{
  Win32_ComputerSystem = @('AutomaticManagedPagefile')
  Win32_PageFileSetting = @('InitialSize', 'MaximumSize')
}

function Write-KiteCimError([System.Management.Automation.PSCmdlet] $Cmdlet, [string] $Class, [string] $Message, [string] $Code, [string] $Category) {
  Write-KiteError -Cmdlet $Cmdlet -ErrorId "HRESULT $Code" -Category $Category -Target $Class -Message $Message `
    -Reason 'CimException' -TargetName $Class -TargetType 'CimInstance'
}

function Set-CimInstance {
  [CmdletBinding(SupportsShouldProcess)]
  param([Parameter(Mandatory, Position = 0, ValueFromPipeline)] [psobject] $InputObject,
        [System.Collections.IDictionary] $Property,
        [switch] $PassThru)
  process {
    $class = Get-KiteCimClassOf $InputObject
    if (-not $class -or -not $global:KiteWritable.Contains($class)) {
      Write-KiteCimError $PSCmdlet "$class" 'Not supported ' '0x8004100c' 'NotImplemented'
      return
    }
    $values = [ordered]@{}
    foreach ($p in $Property.GetEnumerator()) {
      $known = $global:KiteWritable[$class] | Where-Object { $_ -eq $p.Key } | Select-Object -First 1
      if (-not $known) {
        $message = if ($InputObject.PSObject.Properties[[string]$p.Key]) { 'Property is read-only ' } else { "Property '$($p.Key)' not found " }
        Write-KiteCimError $PSCmdlet $class $message '0x80041008' 'InvalidArgument'
        return
      }
      $values[$known] = $p.Value
    }
    if (-not (Test-KiteElevated)) { Write-KiteCimAccessDenied $PSCmdlet $class 'root/cimv2'; return }
    if (-not $PSCmdlet.ShouldProcess($class, 'Set-CimInstance')) { return }
    Update-KiteState {
      param($state)
      $pf = Get-KitePagefile $state
      $files = @($pf.Files | ForEach-Object { Copy-KiteValue $_ })
      $automatic = $pf.Automatic
      if ($class -eq 'Win32_ComputerSystem') {
        $automatic = [bool]$values.AutomaticManagedPagefile
        # Leaving system management gives the system drive a pagefile sized by the system.
        if ($pf.Automatic -and -not $automatic -and $files.Count -eq 0) { $files = @([ordered]@{ name = 'C:\pagefile.sys'; initial_size = 0; maximum_size = 0 }) }
        if ($automatic) { $files = @() }
      } else {
        $target = @($files | Where-Object { $_.name -eq $InputObject.Name })
        if ($target.Count -eq 0) { return }
        if ($values.Contains('InitialSize')) { $target[0].initial_size = [uint32]$values.InitialSize }
        if ($values.Contains('MaximumSize')) { $target[0].maximum_size = [uint32]$values.MaximumSize }
      }
      $change = @{ pointer = '/pagefile'; value = [ordered]@{ automatic = $automatic; files = @($files) } }
      if ($state.Contains('pagefile')) { $change.expect = $state.pagefile } else { $change.expect_absent = $true }
      $change
    }
    Sync-KitePagingFiles $PSCmdlet
    if ($PassThru) { Get-KiteCimInstances $class (Read-KiteState) | Where-Object { $class -ne 'Win32_PageFileSetting' -or $_.Name -eq $InputObject.Name } }
  }
}

function New-CimInstance {
  [CmdletBinding(SupportsShouldProcess)]
  param([Parameter(Mandatory, Position = 0)] [string] $ClassName,
        [Parameter(Position = 1)] [System.Collections.IDictionary] $Property,
        [string] $Namespace)
  $class = Get-KiteCimClass $PSCmdlet $ClassName $Namespace
  if ($class -ne 'Win32_PageFileSetting') {
    Write-KiteCimError $PSCmdlet $class 'Not supported ' '0x8004100c' 'NotImplemented'
    return
  }
  $name = [string]$Property.Name
  if ($name -notmatch '^(?i)C:\\[^\\/:*?"<>|]+$') {
    Write-KiteCimError $PSCmdlet $class 'Invalid parameter ' '0x80041008' 'InvalidArgument'
    return
  }
  if (-not (Test-KiteElevated)) { Write-KiteCimAccessDenied $PSCmdlet $class 'root/cimv2'; return }
  if (-not $PSCmdlet.ShouldProcess($class, 'New-CimInstance')) { return }
  $file = [ordered]@{ name = $name; initial_size = [uint32]$Property.InitialSize; maximum_size = [uint32]$Property.MaximumSize }
  $outcome = @{ exists = $false }
  Update-KiteState {
    param($state)
    $pf = Get-KitePagefile $state
    $outcome.exists = @($pf.Files | Where-Object { $_.name -eq $name }).Count -gt 0
    if ($outcome.exists) { return }
    $change = @{ pointer = '/pagefile'; value = [ordered]@{ automatic = $pf.Automatic; files = @($pf.Files) + $file } }
    if ($state.Contains('pagefile')) { $change.expect = $state.pagefile } else { $change.expect_absent = $true }
    $change
  }
  if ($outcome.exists) {
    Write-KiteCimError $PSCmdlet $class 'Already exists ' '0x80041019' 'ResourceExists'
    return
  }
  Sync-KitePagingFiles $PSCmdlet
  New-KitePageFileSetting $file
}

function Remove-CimInstance {
  [CmdletBinding(SupportsShouldProcess)]
  param([Parameter(Mandatory, Position = 0, ValueFromPipeline)] [psobject] $InputObject)
  process {
    $class = Get-KiteCimClassOf $InputObject
    if ($class -ne 'Win32_PageFileSetting') {
      Write-KiteCimError $PSCmdlet "$class" 'Not supported ' '0x8004100c' 'NotImplemented'
      return
    }
    if (-not (Test-KiteElevated)) { Write-KiteCimAccessDenied $PSCmdlet $class 'root/cimv2'; return }
    if (-not $PSCmdlet.ShouldProcess($class, 'Remove-CimInstance')) { return }
    Update-KiteState {
      param($state)
      if (-not $state.Contains('pagefile')) { return }
      $pf = Get-KitePagefile $state
      $left = @($pf.Files | Where-Object { $_.name -ne $InputObject.Name })
      if ($left.Count -eq $pf.Files.Count) { return }
      @{ pointer = '/pagefile'; expect = $state.pagefile; value = [ordered]@{ automatic = $pf.Automatic; files = $left } }
    }
    Sync-KitePagingFiles $PSCmdlet
  }
}
