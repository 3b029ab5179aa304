# What an Intune detection or remediation script made by New-DravolinRemediation
# runs on the PC. The generator copies these functions into each script, since
# the PC need not have the module, and uses them itself to ask the tool whether
# a document is valid, so that the scripts and the generator find and run the
# tool in one way.

# The product's identity for Windows Installer; it never changes across
# versions (packaging/windows/dravolin.wxs).
$script:DravolinUpgradeCode = '{0016A854-0D11-4D17-8298-581EF225AEE0}'

# Intune keeps the first 2,048 characters of a script's output.
$script:DravolinRemediationLineLimit = 2048

function ConvertTo-DravolinRemediationPackedCode {
    <#
    .SYNOPSIS
    Converts a GUID to the packed form that Windows Installer uses in its registry keys, and back.
    .DESCRIPTION
    Windows Installer names the keys of its products and upgrade codes by a packed GUID: the
    first three groups reversed and each byte of the last two groups with its hex digits
    swapped. The packing is its own inverse, so the function also unpacks.
    .PARAMETER Code
    A GUID, with or without braces and hyphens, or a packed code of 32 hex digits.
    .OUTPUTS
    System.String: 32 upper-case hex digits.
    .EXAMPLE
    ConvertTo-DravolinRemediationPackedCode '{0016A854-0D11-4D17-8298-581EF225AEE0}'
    #>
    [CmdletBinding()]
    [OutputType([string])]
    param(
        [Parameter(Mandatory = $true)]
        [ValidatePattern('^\{?[0-9A-Fa-f]{8}-?[0-9A-Fa-f]{4}-?[0-9A-Fa-f]{4}-?[0-9A-Fa-f]{4}-?[0-9A-Fa-f]{12}\}?$')]
        [string]$Code
    )
    $hex = ($Code -replace '[{}-]', '').ToUpperInvariant()
    $reversed = -join ($hex.Substring(0, 8).ToCharArray()[7..0])
    $reversed += -join ($hex.Substring(8, 4).ToCharArray()[3..0])
    $reversed += -join ($hex.Substring(12, 4).ToCharArray()[3..0])
    for ($i = 16; $i -lt 32; $i += 2) {
        $reversed += $hex[$i + 1]
        $reversed += $hex[$i]
    }
    $reversed
}

function Get-DravolinRemediationInstallFolder {
    <#
    .SYNOPSIS
    The folder where the dravolin MSI installed the tool, as Windows Installer records it.
    .DESCRIPTION
    Reads the product codes that Windows Installer lists under the product's upgrade code and,
    for each, the InstallLocation of its entry in the list of installed programs (the MSI sets
    it from its install folder). The 64-bit view of the registry is read, because the MSI is
    an x64 package and Intune may run its scripts in 32-bit PowerShell. Returns nothing when
    the MSI is not installed or on a system without a registry.
    .OUTPUTS
    System.String
    .EXAMPLE
    Get-DravolinRemediationInstallFolder
    #>
    [CmdletBinding()]
    [OutputType([string])]
    param()
    if ([System.Environment]::OSVersion.Platform -ne [System.PlatformID]::Win32NT) { return }
    $machine = [Microsoft.Win32.RegistryKey]::OpenBaseKey(
        [Microsoft.Win32.RegistryHive]::LocalMachine, [Microsoft.Win32.RegistryView]::Registry64)
    try {
        $packedUpgrade = ConvertTo-DravolinRemediationPackedCode $script:DravolinUpgradeCode
        $upgrade = $machine.OpenSubKey("SOFTWARE\Classes\Installer\UpgradeCodes\$packedUpgrade")
        if ($null -eq $upgrade) { return }
        foreach ($packedProduct in $upgrade.GetValueNames()) {
            if ($packedProduct -notmatch '^[0-9A-Fa-f]{32}$') { continue }
            $hex = ConvertTo-DravolinRemediationPackedCode $packedProduct
            $product = '{{{0}-{1}-{2}-{3}-{4}}}' -f $hex.Substring(0, 8), $hex.Substring(8, 4),
                $hex.Substring(12, 4), $hex.Substring(16, 4), $hex.Substring(20, 12)
            $entry = $machine.OpenSubKey("SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\$product")
            if ($null -eq $entry) { continue }
            $location = [string]$entry.GetValue('InstallLocation')
            $entry.Close()
            if ($location) { return $location }
        }
        $upgrade.Close()
    } finally {
        $machine.Close()
    }
}

function New-DravolinRemediationError {
    <#
    .SYNOPSIS
    An error record whose FullyQualifiedErrorId is the given id, as the tool's errors have theirs.
    .PARAMETER Id
    The error's id, such as tool-not-found.
    .PARAMETER Message
    What went wrong, in words an administrator reads.
    .PARAMETER Category
    The error's category.
    .OUTPUTS
    System.Management.Automation.ErrorRecord
    .EXAMPLE
    throw (New-DravolinRemediationError -Id 'tool-not-found' -Message 'dravolin was not found')
    #>
    [CmdletBinding()]
    [OutputType([System.Management.Automation.ErrorRecord])]
    param(
        [Parameter(Mandatory = $true)][string]$Id,
        [Parameter(Mandatory = $true)][string]$Message,
        [System.Management.Automation.ErrorCategory]$Category = 'NotSpecified'
    )
    New-Object System.Management.Automation.ErrorRecord (
        (New-Object System.InvalidOperationException $Message), $Id, $Category, $null)
}

function Find-DravolinRemediationTool {
    <#
    .SYNOPSIS
    The path of the dravolin executable to run.
    .DESCRIPTION
    DRAVOLIN_EXE when it is set (tests, unusual installs); on Windows the tool in the folder
    where the MSI installed it; else dravolin on PATH. Throws an error with the id
    tool-not-found when there is none.
    .OUTPUTS
    System.String
    .EXAMPLE
    $tool = Find-DravolinRemediationTool
    #>
    [CmdletBinding()]
    [OutputType([string])]
    param()
    if ($env:DRAVOLIN_EXE) {
        if (Test-Path -LiteralPath $env:DRAVOLIN_EXE -PathType Leaf) { return $env:DRAVOLIN_EXE }
        throw (New-DravolinRemediationError -Id 'tool-not-found' -Category ObjectNotFound `
                -Message "DRAVOLIN_EXE names no file: $env:DRAVOLIN_EXE")
    }
    $folder = Get-DravolinRemediationInstallFolder
    if ($folder) {
        $installed = Join-Path $folder 'dravolin.exe'
        if (Test-Path -LiteralPath $installed -PathType Leaf) { return $installed }
    }
    $onPath = Get-Command -Name 'dravolin' -CommandType Application -ErrorAction SilentlyContinue |
        Select-Object -First 1
    if ($onPath) { return $onPath.Path }
    throw (New-DravolinRemediationError -Id 'tool-not-found' -Category ObjectNotFound `
            -Message 'dravolin was not found: not installed by its MSI, not on PATH, and DRAVOLIN_EXE is not set')
}

function Invoke-DravolinRemediationRun {
    <#
    .SYNOPSIS
    Runs the tool's apply, or its check, on a baseline document given on standard input.
    .DESCRIPTION
    Starts the tool with /APPLY:- /FO:JSON (and /WHATIF for the check) and no shell, writes the
    document's bytes to its standard input, and returns the exit code, the parsed JSON
    document ($null when the tool wrote none) and standard error's text.
    .PARAMETER Tool
    The executable's path.
    .PARAMETER Document
    The document's bytes, as its file holds them.
    .PARAMETER Check
    Runs the check (/WHATIF): nothing is written.
    .OUTPUTS
    System.Management.Automation.PSCustomObject with ExitCode, Document and StandardError.
    .EXAMPLE
    Invoke-DravolinRemediationRun -Tool $tool -Document ([System.IO.File]::ReadAllBytes('b.json')) -Check
    #>
    [CmdletBinding()]
    [OutputType([System.Management.Automation.PSCustomObject])]
    param(
        [Parameter(Mandatory = $true)][string]$Tool,
        [Parameter(Mandatory = $true)][byte[]]$Document,
        [switch]$Check
    )
    $utf8 = New-Object System.Text.UTF8Encoding $false
    $start = New-Object System.Diagnostics.ProcessStartInfo
    $start.FileName = $Tool
    # Fixed switches without spaces or quotes: the one string that Windows
    # PowerShell's .NET takes splits back into exactly these arguments.
    $start.Arguments = '/APPLY:- /FO:JSON'
    if ($Check) { $start.Arguments += ' /WHATIF' }
    $start.UseShellExecute = $false
    $start.CreateNoWindow = $true
    $start.RedirectStandardInput = $true
    $start.RedirectStandardOutput = $true
    $start.RedirectStandardError = $true
    $start.StandardOutputEncoding = $utf8
    $start.StandardErrorEncoding = $utf8
    $process = [System.Diagnostics.Process]::Start($start)
    try {
        # Standard error is drained while the document is written, so that a
        # tool that says much there never waits on a full pipe.
        $errorText = $process.StandardError.ReadToEndAsync()
        $outputText = $process.StandardOutput.ReadToEndAsync()
        # The bytes go to the stream beneath the writer, which would otherwise
        # put its encoding's byte-order mark before them.
        try {
            $process.StandardInput.BaseStream.Write($Document, 0, $Document.Length)
            $process.StandardInput.BaseStream.Flush()
        } catch [System.IO.IOException] {
            # The tool stopped reading (a document it refused early): its own
            # document says why.
        }
        try { $process.StandardInput.Close() } catch [System.IO.IOException] { }
        $process.WaitForExit()
        $text = $outputText.Result
        $parsed = $null
        if ($text.Trim()) {
            try { $parsed = $text | ConvertFrom-Json } catch { $parsed = $null }
        }
        New-Object PSObject -Property @{
            ExitCode      = $process.ExitCode
            Document      = $parsed
            StandardError = $errorText.Result
        }
    } finally {
        $process.Dispose()
    }
}

function Format-DravolinRemediationValue {
    <#
    .SYNOPSIS
    A setting's value as the tool's change lines write it: null, true, false or the number.
    .PARAMETER Value
    The value from the tool's JSON document.
    .OUTPUTS
    System.String
    .EXAMPLE
    Format-DravolinRemediationValue $false
    #>
    [CmdletBinding()]
    [OutputType([string])]
    param([Parameter(Mandatory = $true)][AllowNull()][object]$Value)
    if ($null -eq $Value) { return 'null' }
    if ($Value -is [bool]) { return $Value.ToString().ToLowerInvariant() }
    [System.Convert]::ToString($Value, [System.Globalization.CultureInfo]::InvariantCulture)
}

function Format-DravolinRemediationPair {
    <#
    .SYNOPSIS
    A keepalive pair as /MKA takes it, frequency,start in seconds; - for a part that is not set.
    .PARAMETER Pair
    An object with frequency_s and start_s, or $null.
    .OUTPUTS
    System.String
    .EXAMPLE
    Format-DravolinRemediationPair $document.keepalive.before
    #>
    [CmdletBinding()]
    [OutputType([string])]
    param([Parameter(Mandatory = $true)][AllowNull()][object]$Pair)
    if ($null -eq $Pair) { return 'none' }
    $frequency = if ($null -eq $Pair.frequency_s) { '-' } else { [string]$Pair.frequency_s }
    $start = if ($null -eq $Pair.start_s) { '-' } else { [string]$Pair.start_s }
    "$frequency,$start"
}

function Format-DravolinRemediationChange {
    <#
    .SYNOPSIS
    The changes of an apply document, one short text each.
    .DESCRIPTION
    One text per changed record, in the tool's order: where (global or the system's name), the
    service's name, then the settings that change with their values before and after
    (global sqlhost send_cache 8192 -> 16384), or added, or removed; and one for the keepalive
    pair when it changes (keepalive 75,7200 -> 5,600; the persisted pair when only that
    differs).
    .PARAMETER Document
    The tool's /APPLY JSON document.
    .OUTPUTS
    System.String
    .EXAMPLE
    (Format-DravolinRemediationChange $run.Document) -join '; '
    #>
    [CmdletBinding()]
    [OutputType([string])]
    param([Parameter(Mandatory = $true)][object]$Document)
    foreach ($change in @($Document.changes)) {
        $where = if ($change.level -eq 'global') { 'global' } else { [string]$change.system }
        $service = if ($null -ne $change.service.name) { [string]$change.service.name } else { [string]$change.service.id }
        if ($change.change -ne 'changed') {
            "$where $service $($change.change)"
            continue
        }
        $settings = foreach ($setting in $change.after.PSObject.Properties) {
            $before = $change.before.($setting.Name)
            $after = $setting.Value
            $beforeText = Format-DravolinRemediationValue $before
            $afterText = Format-DravolinRemediationValue $after
            if ($beforeText -cne $afterText) { "$($setting.Name) $beforeText -> $afterText" }
        }
        "$where $service " + (@($settings) -join ', ')
    }
    $keepalive = $Document.keepalive
    if ($null -ne $keepalive -and $keepalive.changed) {
        $before = Format-DravolinRemediationPair $keepalive.before
        $after = Format-DravolinRemediationPair $keepalive.after
        if ($before -ne $after) {
            "keepalive $before -> $after"
        } else {
            "keepalive persisted $(Format-DravolinRemediationPair $keepalive.persisted) -> $after"
        }
    }
}

function Limit-DravolinRemediationLine {
    <#
    .SYNOPSIS
    Cuts a line of parts to the length Intune keeps, at a part's end where it can.
    .DESCRIPTION
    Joins the head and the parts with '; ' and, when the line is longer than the limit, keeps
    as many whole parts as fit before '; ...' (or, when not even the first fits, the line's
    first characters and '...'), so that what Intune shows ends where the PC's list was cut.
    Line ends within the texts become spaces.
    .PARAMETER Head
    The line's beginning, such as 'drift: 3 changes: '.
    .PARAMETER Part
    The parts, in order.
    .PARAMETER Limit
    The longest line, in characters.
    .OUTPUTS
    System.String
    .EXAMPLE
    Limit-DravolinRemediationLine -Head 'drift: 2 changes: ' -Part $changes
    #>
    [CmdletBinding()]
    [OutputType([string])]
    param(
        [Parameter(Mandatory = $true)][AllowEmptyString()][string]$Head,
        [AllowEmptyCollection()][string[]]$Part = @(),
        [ValidateRange(16, 1048576)][int]$Limit = $script:DravolinRemediationLineLimit
    )
    # Intune shows one line: a message that holds line ends stays on it.
    $Head = $Head -replace '\s*[\r\n]+\s*', ' '
    $Part = @($Part | ForEach-Object { $_ -replace '\s*[\r\n]+\s*', ' ' })
    $line = $Head + ($Part -join '; ')
    if ($line.Length -le $Limit) { return $line }
    $more = '; ...'
    $kept = $Head
    for ($i = 0; $i -lt $Part.Count; $i++) {
        $next = if ($i -eq 0) { $kept + $Part[0] } else { $kept + '; ' + $Part[$i] }
        if ($next.Length + $more.Length -gt $Limit) { break }
        $kept = $next
    }
    if ($i -eq 0) { return $line.Substring(0, $Limit - 3) + '...' }
    $kept + $more
}

function Get-DravolinRemediationOutcome {
    <#
    .SYNOPSIS
    The line a detection or remediation script prints, and its exit code, from the tool's run.
    .DESCRIPTION
    Detection (the tool's check): exit 0 and holds; exit 1 and drift: N changes: ...; exit 1 and
    error: <id>: <message>. Remediation (the apply): exit 0 and applied: N changes: ... (or
    holds: nothing to change), or exit 1 and the error. Lines are cut to what Intune keeps.
    .PARAMETER Run
    What Invoke-DravolinRemediationRun returned.
    .PARAMETER Remediate
    The run was the apply, not the check.
    .OUTPUTS
    System.Management.Automation.PSCustomObject with Line and ExitCode.
    .EXAMPLE
    $outcome = Get-DravolinRemediationOutcome -Run $run
    #>
    [CmdletBinding()]
    [OutputType([System.Management.Automation.PSCustomObject])]
    param(
        [Parameter(Mandatory = $true)][object]$Run,
        [switch]$Remediate
    )
    $document = $Run.Document
    if ($null -eq $document) {
        $said = @($Run.StandardError -split "`r?`n" | Where-Object { $_.Trim() }) -join ' '
        $line = "error: tool-failed: dravolin exited $($Run.ExitCode) without a JSON document"
        if ($said) { $line += ": $said" }
        return New-Object PSObject -Property @{ Line = Limit-DravolinRemediationLine -Head $line; ExitCode = 1 }
    }
    $errors = @($document.errors)
    if ($errors.Count -gt 0 -or ($Run.ExitCode -ne 0 -and $Run.ExitCode -ne 2)) {
        $parts = foreach ($failure in $errors) { "$($failure.id): $($failure.message)" }
        if ($errors.Count -eq 0) { $parts = @("tool-failed: dravolin exited $($Run.ExitCode)") }
        return New-Object PSObject -Property @{
            Line     = Limit-DravolinRemediationLine -Head 'error: ' -Part @($parts)
            ExitCode = 1
        }
    }
    $changes = @(Format-DravolinRemediationChange -Document $document)
    if ($changes.Count -eq 0) {
        $line = if ($Remediate) { 'holds: nothing to change' } else { 'holds' }
        return New-Object PSObject -Property @{ Line = $line; ExitCode = 0 }
    }
    if ($Remediate -and $document.restart_required) { $changes += 'restart required' }
    $verb = if ($Remediate) { 'applied' } else { 'drift' }
    $count = @($document.changes).Count
    if ($null -ne $document.keepalive -and $document.keepalive.changed) { $count++ }
    New-Object PSObject -Property @{
        Line     = Limit-DravolinRemediationLine -Head "${verb}: $count changes: " -Part $changes
        ExitCode = if ($Remediate) { 0 } else { 1 }
    }
}
