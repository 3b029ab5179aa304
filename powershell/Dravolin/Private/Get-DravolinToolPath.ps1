# The MSI's product, as it records itself in the uninstall entries.
$script:DravolinProductName = 'dravolin'
$script:DravolinPublisher = 'the dravolin authors'
$script:DravolinUninstallKeys = @(
    'HKLM:\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\*'
    'HKLM:\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\*'
)

function Test-DravolinOnWindows {
    <#
    .SYNOPSIS
    Whether this PowerShell runs on Windows (Windows PowerShell 5.1 always does).
    #>
    [CmdletBinding()]
    [OutputType([bool])]
    param()
    if ($PSVersionTable.PSEdition -eq 'Desktop') { return $true }
    return [bool] (Get-Variable -Name IsWindows -ValueOnly -ErrorAction SilentlyContinue)
}

function Get-DravolinInstallLocation {
    <#
    .SYNOPSIS
    The folder the dravolin MSI installed the tool into, as its uninstall entry records it.
    .DESCRIPTION
    The MSI sets ARPINSTALLLOCATION, which Windows keeps as InstallLocation in the product's
    uninstall entry; the product code changes with each version, so the entry is found by its
    name and publisher. Returns nothing when no such entry exists.
    #>
    [CmdletBinding()]
    [OutputType([string])]
    param()
    foreach ($key in $script:DravolinUninstallKeys) {
        $entries = Get-ItemProperty -Path $key -ErrorAction SilentlyContinue |
            Where-Object {
                $_.PSObject.Properties['DisplayName'] -and $_.DisplayName -eq $script:DravolinProductName -and
                $_.PSObject.Properties['Publisher'] -and $_.Publisher -eq $script:DravolinPublisher -and
                $_.PSObject.Properties['InstallLocation'] -and $_.InstallLocation
            }
        foreach ($entry in @($entries)) {
            return [string] $entry.InstallLocation
        }
    }
}

function Get-DravolinToolPath {
    <#
    .SYNOPSIS
    The dravolin executable that the module runs.
    .DESCRIPTION
    DRAVOLIN_EXE when it is set (tests, unusual installs); else, on Windows, dravolin.exe in the
    MSI's install folder; else dravolin on PATH. A tool that cannot be found is one terminating
    error that says where the module looked.
    #>
    [CmdletBinding()]
    [OutputType([string])]
    param(
        [Parameter(Mandatory = $true)]
        [System.Management.Automation.PSCmdlet] $Cmdlet
    )
    $looked = @()
    if ($env:DRAVOLIN_EXE) {
        if (Test-Path -LiteralPath $env:DRAVOLIN_EXE -PathType Leaf) {
            return (Resolve-Path -LiteralPath $env:DRAVOLIN_EXE).ProviderPath
        }
        $message = "The dravolin tool was not found: DRAVOLIN_EXE names '$($env:DRAVOLIN_EXE)', which is not a file."
        $Cmdlet.ThrowTerminatingError((New-DravolinErrorRecord -Id 'tool-not-found' -Message $message -Category ObjectNotFound -Target $env:DRAVOLIN_EXE))
    }
    if (Test-DravolinOnWindows) {
        $folder = Get-DravolinInstallLocation
        if ($folder) {
            $candidate = Join-Path -Path $folder -ChildPath 'dravolin.exe'
            if (Test-Path -LiteralPath $candidate -PathType Leaf) { return $candidate }
            $looked += "the install folder '$folder'"
        } else {
            $looked += 'the MSI''s install folder (dravolin is not installed)'
        }
    }
    $command = Get-Command -Name 'dravolin' -CommandType Application -ErrorAction SilentlyContinue |
        Select-Object -First 1
    if ($command) { return $command.Source }
    $looked += 'PATH'
    $message = "The dravolin tool was not found in $($looked -join ' or '). Install it, or set DRAVOLIN_EXE to its path."
    $Cmdlet.ThrowTerminatingError((New-DravolinErrorRecord -Id 'tool-not-found' -Message $message -Category ObjectNotFound -Target 'dravolin'))
}
