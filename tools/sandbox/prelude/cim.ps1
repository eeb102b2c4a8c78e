# Get-, Set-, New- and Remove-CimInstance for the computer, its memory and its pagefile,
# backed by machine.json's pagefile and physical_memory (and PagingFiles in the registry).
# Dot-sourced by ../prelude.ps1.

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
