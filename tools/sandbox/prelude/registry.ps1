# Get-ItemProperty, Set-ItemProperty and New-ItemProperty on registry paths, backed by
# registry.reg; any other path goes to PowerShell's own cmdlet.
# Dot-sourced by ../prelude.ps1.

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
