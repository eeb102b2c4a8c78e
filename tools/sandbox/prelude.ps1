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

# One file per group of commands, in tools/sandbox/prelude; each defines its stand-ins in the
# scope this file is dot-sourced into.
. "$PSScriptRoot/prelude/sandbox.ps1"
. "$PSScriptRoot/prelude/registry.ps1"
. "$PSScriptRoot/prelude/processes.ps1"
. "$PSScriptRoot/prelude/services.ps1"
. "$PSScriptRoot/prelude/system_restore.ps1"
. "$PSScriptRoot/prelude/net_adapters.ps1"
. "$PSScriptRoot/prelude/dns_client.ps1"
. "$PSScriptRoot/prelude/memory_agent.ps1"
. "$PSScriptRoot/prelude/cim.ps1"
