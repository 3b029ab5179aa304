<#
.SYNOPSIS
Runs the module's Pester suites against a built dravolin.

.DESCRIPTION
Runs every *.Tests.ps1 file beside this script with Pester 5.7.1 from the
NuGet package folder (./dev deps restores it), the module imported from
powershell/Dravolin and DRAVOLIN_EXE naming the tool under test. With
-Emulator the tool is a Windows build: a small wrapper runs it under wine in
the build's own prefix, and only the suites' Store part runs, since that is
what the registry store answers differently. Exits 0 when every test passes.

.PARAMETER Tool
The built dravolin (or dravolin.exe).

.PARAMETER Emulator
The program that runs a Windows build (cmake/wine-run), for the Windows build.

.PARAMETER WinePrefix
The wine prefix the Windows build's tests use.
#>
[CmdletBinding()]
param(
    [Parameter(Mandatory = $true)]
    [string] $Tool,

    [string] $Emulator,

    [string] $WinePrefix
)
$ErrorActionPreference = 'Stop'

$packages = if ($env:NUGET_PACKAGES) { $env:NUGET_PACKAGES } else { Join-Path $HOME '.nuget/packages' }
$pester = Join-Path $packages 'pester/5.7.1/tools/Pester.psd1'
if (-not (Test-Path -LiteralPath $pester)) {
    Write-Error "Pester 5.7.1 is not in $packages (./dev deps restores it)"
    exit 1
}
Import-Module -Name $pester -Force

$Tool = (Resolve-Path -LiteralPath $Tool).Path
$scratch = Join-Path ([System.IO.Path]::GetTempPath()) ("dravolin-pester-" + [guid]::NewGuid())
New-Item -ItemType Directory -Path $scratch | Out-Null
# A run that a suite gives no store of its own finds none of the caller's:
# the tool's default store is then one in this run's scratch folder, never
# the user's own under ~/.config.
$env:XDG_CONFIG_HOME = Join-Path $scratch 'config'
New-Item -ItemType Directory -Path $env:XDG_CONFIG_HOME | Out-Null
Remove-Item Env:VELOCAN_STORE -ErrorAction SilentlyContinue
try {
    $tags = @()
    if ($Emulator) {
        # DRAVOLIN_EXE names one program; the Windows build needs wine in
        # front of it, with its prefix fixed so that the suites' temporary
        # working folders do not each set one up.
        $wrapper = Join-Path $scratch 'dravolin'
        $lines = @(
            '#!/bin/sh'
            "WINEPREFIX='$WinePrefix' WINEDEBUG=-all exec '$Emulator' '$Tool' `"`$@`""
        )
        [System.IO.File]::WriteAllText($wrapper, ($lines -join "`n") + "`n")
        & chmod +x $wrapper
        $env:DRAVOLIN_EXE = $wrapper
        $env:DRAVOLIN_TEST_REGISTRY = '1'
        $env:DRAVOLIN_TEST_EMULATOR = $Emulator
        $env:WINEPREFIX = $WinePrefix
        # The Windows build's own folder, for the suites that run its
        # scripts (dravolin-apply.cmd) beside it.
        $env:DRAVOLIN_TEST_WINDOWS_BIN = Split-Path -Parent $Tool
        $tags = @('Store')
    } else {
        $env:DRAVOLIN_EXE = $Tool
        Remove-Item Env:DRAVOLIN_TEST_REGISTRY -ErrorAction SilentlyContinue
        Remove-Item Env:DRAVOLIN_TEST_WINDOWS_BIN -ErrorAction SilentlyContinue
    }

    $configuration = New-PesterConfiguration
    $configuration.Run.Path = $PSScriptRoot
    $configuration.Run.PassThru = $true
    $configuration.Output.Verbosity = 'Detailed'
    $configuration.Output.RenderMode = 'Plaintext'
    if ($tags) { $configuration.Filter.Tag = $tags }
    $result = Invoke-Pester -Configuration $configuration
    # The closing line that CI reads.
    "$($result.PassedCount) passed, $($result.FailedCount) failed, $($result.SkippedCount) skipped"
    if ($result.FailedCount -gt 0 -or $result.Result -ne 'Passed') { exit 1 }
    exit 0
} finally {
    Remove-Item -LiteralPath $scratch -Recurse -Force -ErrorAction SilentlyContinue
}
