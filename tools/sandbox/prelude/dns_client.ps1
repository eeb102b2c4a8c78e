# Get-DnsClientServerAddress and Set-DnsClientServerAddress, backed by the interfaces' keys
# in registry.reg.
# Dot-sourced by ../prelude.ps1.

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
