# Get-NetAdapter, its power management (Get-, Set-, Enable-, Disable-) and its advanced
# properties (Get-, Set-), backed by machine.json's adapters.
# Dot-sourced by ../prelude.ps1.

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
