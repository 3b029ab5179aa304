# Reading the logs that dravolin-apply.cmd appends to: each run is a header
# line and the tool's JSON document on the lines after it, up to the next
# header. The header names the run:
#
#   ---- 2027-01-04T10:15:30+01:00 apply exit 0 on PC042 as jane
#
# (the time is "-" when the run gave no document; the user name runs to the
# end of the line), and in the logs of dravolin 1.2.0, which had no check
# mode and no names, the date and time in the PC's own locale:
#
#   ---- 04.01.2027 10:15:30,12 exit code 0

$script:DravolinRunLogHeaders = @(
    @{ Pattern = '^---- (?<time>\S+) (?<mode>apply|check) exit (?<exit>-?\d+) on (?<computer>\S*) as (?<user>.*)$' }
    @{ Pattern = '^---- .* exit code (?<exit>-?\d+)$'; Mode = 'apply' }
)

function Read-DravolinRunLogLine {
    <#
    .SYNOPSIS
    The lines of a log file, read while PCs may still be appending to it.
    .PARAMETER Path
    The log file.
    .OUTPUTS
    System.String
    .EXAMPLE
    Read-DravolinRunLogLine -Path '\\server\logs\PC042.log'
    #>
    [CmdletBinding()]
    [OutputType([string])]
    param([Parameter(Mandatory = $true)][string]$Path)
    $stream = New-Object System.IO.FileStream ($Path, [System.IO.FileMode]::Open,
        [System.IO.FileAccess]::Read, [System.IO.FileShare]::ReadWrite)
    try {
        $memory = New-Object System.IO.MemoryStream
        $stream.CopyTo($memory)
        $bytes = $memory.ToArray()
    } finally {
        $stream.Dispose()
    }
    # The tool's documents are UTF-8; a byte that is not becomes U+FFFD.
    $utf8 = New-Object System.Text.UTF8Encoding $false
    $start = 0
    for ($i = 0; $i -le $bytes.Length; $i++) {
        if ($i -lt $bytes.Length -and $bytes[$i] -ne 10) { continue }
        $end = $i
        if ($end -gt $start -and $bytes[$end - 1] -eq 13) { $end-- }
        if ($i -lt $bytes.Length -or $end -gt $start) {
            $utf8.GetString($bytes, $start, $end - $start)
        }
        $start = $i + 1
    }
}

function New-DravolinRunLogEntry {
    <#
    .SYNOPSIS
    One logged run as a Dravolin.RunLogEntry object.
    .DESCRIPTION
    Takes the header's names, time, mode and exit code, and from the run's document what it
    changed and its errors. A document that cannot be read leaves those $null, with a warning.
    .PARAMETER Header
    The header's match.
    .PARAMETER Definition
    The header form that matched.
    .PARAMETER Body
    The lines after the header, up to the next one.
    .PARAMETER Path
    The log file.
    .PARAMETER LineNumber
    The header's line in the file.
    .OUTPUTS
    Dravolin.RunLogEntry
    .EXAMPLE
    New-DravolinRunLogEntry -Header $match -Definition $form -Body $lines -Path $file -LineNumber 12
    #>
    [CmdletBinding()]
    [OutputType('Dravolin.RunLogEntry')]
    param(
        [Parameter(Mandatory = $true)][System.Text.RegularExpressions.Match]$Header,
        [Parameter(Mandatory = $true)][hashtable]$Definition,
        [AllowEmptyCollection()][string[]]$Body = @(),
        [Parameter(Mandatory = $true)][string]$Path,
        [Parameter(Mandatory = $true)][int]$LineNumber
    )
    $groups = $Header.Groups
    $time = $null
    if ($groups['time'].Success -and $groups['time'].Value -ne '-') {
        $parsed = [System.DateTimeOffset]::MinValue
        if ([System.DateTimeOffset]::TryParseExact($groups['time'].Value, "yyyy-MM-dd'T'HH:mm:ssK",
                [System.Globalization.CultureInfo]::InvariantCulture,
                [System.Globalization.DateTimeStyles]::None, [ref]$parsed)) {
            $time = $parsed
        } else {
            Write-Warning "${Path}:${LineNumber}: the run's time $($groups['time'].Value) is not ISO 8601 with an offset"
        }
    }
    $mode = if ($groups['mode'].Success) { $groups['mode'].Value } else { $Definition.Mode }
    $computer = if ($groups['computer'].Success) { $groups['computer'].Value } else { $null }
    $user = if ($groups['user'].Success) { $groups['user'].Value } else { $null }

    $document = $null
    $text = (@($Body) -join "`n").Trim()
    if ($text) {
        try {
            $document = $text | ConvertFrom-Json -ErrorAction Stop
        } catch {
            Write-Warning "${Path}:$($LineNumber + 1): the run's document is not JSON"
        }
    }
    $changed = $null
    $changes = @()
    $errors = @()
    $restart = $null
    if ($null -ne $document) {
        $names = @($document.PSObject.Properties | ForEach-Object { $_.Name })
        if ($names -contains 'changed') { $changed = [bool]$document.changed }
        if ($names -contains 'restart_required') { $restart = [bool]$document.restart_required }
        # The same change objects as Set-DravolinBaseline's.
        if ($names -contains 'changes' -and $names -contains 'keepalive') {
            $changes = @(ConvertTo-DravolinBaselineChange -Document $document)
        }
        if ($names -contains 'errors') {
            $errors = @($document.errors | ForEach-Object {
                    $place = if ($null -ne $_.PSObject.Properties['place']) { $_.place } else { $null }
                    [pscustomobject]@{ Id = $_.id; Message = $_.message; Place = $place }
                })
        }
    }
    [pscustomobject]@{
        PSTypeName      = 'Dravolin.RunLogEntry'
        ComputerName    = $computer
        UserName        = $user
        Time            = $time
        Mode            = $mode
        ExitCode        = [int]$groups['exit'].Value
        Changed         = $changed
        Changes         = $changes
        Errors          = $errors
        RestartRequired = $restart
        Path            = $Path
        Document        = $document
    }
}

function Read-DravolinRunLogFile {
    <#
    .SYNOPSIS
    Every run that a log file holds, in the file's order.
    .PARAMETER Path
    The log file.
    .OUTPUTS
    Dravolin.RunLogEntry
    .EXAMPLE
    Read-DravolinRunLogFile -Path C:\ProgramData\dravolin\apply.log
    #>
    [CmdletBinding()]
    [OutputType('Dravolin.RunLogEntry')]
    param([Parameter(Mandatory = $true)][string]$Path)
    $header = $null
    $definition = $null
    $headerLine = 0
    $body = New-Object System.Collections.Generic.List[string]
    $number = 0
    foreach ($line in Read-DravolinRunLogLine -Path $Path) {
        $number++
        $match = $null
        foreach ($form in $script:DravolinRunLogHeaders) {
            $candidate = [regex]::Match($line, $form.Pattern)
            if ($candidate.Success) { $match = $candidate; $matchedForm = $form; break }
        }
        if ($null -eq $match) {
            if ($null -ne $header) { $body.Add($line) }
            elseif ($line.Trim()) { Write-Warning "${Path}:${number}: a line before the first run's header" }
            continue
        }
        if ($null -ne $header) {
            New-DravolinRunLogEntry -Header $header -Definition $definition -Body $body.ToArray() -Path $Path -LineNumber $headerLine
        }
        $header = $match
        $definition = $matchedForm
        $headerLine = $number
        $body.Clear()
    }
    if ($null -ne $header) {
        New-DravolinRunLogEntry -Header $header -Definition $definition -Body $body.ToArray() -Path $Path -LineNumber $headerLine
    }
}
