
$ErrorActionPreference = 'Stop'
$adapters = Get-NetAdapter | Where-Object { $_.InterfaceDescription -match 'Wi-Fi|Wireless|WLAN' -and $_.Status -eq 'Up' }
foreach ($a in $adapters) {
  $p = Get-NetAdapterAdvancedProperty -Name $a.Name -RegistryKeyword 'RoamAggressiveness' -ErrorAction SilentlyContinue
  if ($p) {
    $valid = @($p.ValidRegistryValues | Where-Object { $_ -match '^\d+$' } | Sort-Object { [int]$_ })
    $lowest = if ($valid.Count) { $valid[0] } else { '0' }
    "$($a.ifIndex)|$(@($p.RegistryValue) -join ',')|$($p.DisplayValue)"
    Set-NetAdapterAdvancedProperty -Name $a.Name -RegistryKeyword 'RoamAggressiveness' -RegistryValue $lowest
  }
}
'ok'