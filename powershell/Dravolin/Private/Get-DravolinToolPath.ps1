# The MSI's product, as it records itself in the uninstall entries.
$script:DravolinProductName = 'dravolin'
$script:DravolinPublisher = 'the dravolin authors'
$script:DravolinUninstallKey = 'SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall'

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

function Get-DravolinUninstallEntry {
    <#
    .SYNOPSIS
    The uninstall entries of the machine's products: DisplayName, Publisher, InstallLocation.
    .DESCRIPTION
    Both registry views are read: a 32-bit PowerShell (Intune runs scripts in one unless told
    otherwise) sees only the 32-bit view through HKLM:, and the MSI is a 64-bit product.
    #>
    [CmdletBinding()]
    param()
    foreach ($view in [Microsoft.Win32.RegistryView]::Registry64, [Microsoft.Win32.RegistryView]::Registry32) {
        $root = [Microsoft.Win32.RegistryKey]::OpenBaseKey([Microsoft.Win32.RegistryHive]::LocalMachine, $view)
        try {
            $uninstall = $root.OpenSubKey($script:DravolinUninstallKey)
            if ($null -eq $uninstall) { continue }
            foreach ($name in $uninstall.GetSubKeyNames()) {
                $entry = $uninstall.OpenSubKey($name)
                if ($null -eq $entry) { continue }
                [pscustomobject] @{
                    DisplayName     = $entry.GetValue('DisplayName')
                    Publisher       = $entry.GetValue('Publisher')
                    InstallLocation = $entry.GetValue('InstallLocation')
                }
                $entry.Close()
            }
            $uninstall.Close()
        } finally {
            $root.Close()
        }
    }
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
    foreach ($entry in @(Get-DravolinUninstallEntry)) {
        if ($entry.DisplayName -eq $script:DravolinProductName -and $entry.Publisher -eq $script:DravolinPublisher -and $entry.InstallLocation) {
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
