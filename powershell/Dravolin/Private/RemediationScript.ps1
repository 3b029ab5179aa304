# The text of the Intune detection and remediation scripts that
# New-DravolinRemediation writes: a comment header that says what the script
# is and for which account, the baseline document, the functions of
# RemediationRuntime.ps1, and the few lines that run them.

# The runtime's functions that a script carries, in the order they are defined.
$script:DravolinRemediationFunctions = @(
    'ConvertTo-DravolinRemediationPackedCode'
    'Get-DravolinRemediationInstallFolder'
    'New-DravolinRemediationError'
    'Find-DravolinRemediationTool'
    'Invoke-DravolinRemediationRun'
    'Format-DravolinRemediationValue'
    'Format-DravolinRemediationPair'
    'Format-DravolinRemediationChange'
    'Limit-DravolinRemediationLine'
    'Get-DravolinRemediationOutcome'
)

# Which account each part of a document is applied in, as Intune asks for it.
$script:DravolinRemediationAccounts = @{
    User   = @(
        'Run as: the logged-on user (Intune: "Run this script using the logged-on credentials": Yes).'
        'The document holds overrides, which live in each user''s own store (HKCU); SYSTEM''s own'
        'store is not the user''s.'
    )
    System = @(
        'Run as: the machine, SYSTEM (Intune: "Run this script using the logged-on credentials": No).'
        'The document holds the keepalive pair, which is the machine''s (HKLM) and which a user'
        'cannot write. A changed pair is in force from the next restart.'
    )
    Any    = @(
        'Run as: either account. The document names neither overrides nor the keepalive pair, so'
        'every PC holds it.'
    )
}

function Get-DravolinRemediationAccount {
    <#
    .SYNOPSIS
    The account a baseline document is applied in: User, System or Any.
    .DESCRIPTION
    A document with overrides is the logged-on user's (User), one with the keepalive pair the
    machine's (System), one with neither can run as Any account. One with both cannot run in
    one account and is refused with the error id mixed-baseline.
    .PARAMETER Document
    The parsed baseline document.
    .OUTPUTS
    System.String
    .EXAMPLE
    Get-DravolinRemediationAccount (Get-Content -Raw baseline.json | ConvertFrom-Json)
    #>
    [CmdletBinding()]
    [OutputType([string])]
    param([Parameter(Mandatory = $true)][object]$Document)
    $names = @($Document.PSObject.Properties | ForEach-Object { $_.Name })
    $overrides = $names -contains 'overrides'
    $keepalive = $names -contains 'keepalive'
    if ($overrides -and $keepalive) {
        throw (New-DravolinRemediationError -Id 'mixed-baseline' -Category InvalidData -Message (
                'the document holds both overrides and keepalive: the overrides are applied as the ' +
                'logged-on user and the keepalive pair as SYSTEM, so make one document for each'))
    }
    if ($overrides) { return 'User' }
    if ($keepalive) { return 'System' }
    'Any'
}

function ConvertTo-DravolinRemediationText {
    <#
    .SYNOPSIS
    A baseline document's text as it stands in a generated script: ASCII, CR LF line ends.
    .DESCRIPTION
    Every character beyond ASCII becomes its JSON escape (\u00e4), which is the same JSON
    (outside strings a valid document holds none), so that Windows PowerShell 5.1, which reads
    a script without a byte-order mark in the ANSI code page, and Intune, read the same
    document whatever their encoding. A byte-order mark is left out.
    .PARAMETER Text
    The document's text.
    .OUTPUTS
    System.String
    .EXAMPLE
    ConvertTo-DravolinRemediationText '{"baseline": 1}'
    #>
    [CmdletBinding()]
    [OutputType([string])]
    param([Parameter(Mandatory = $true)][AllowEmptyString()][string]$Text)
    $builder = New-Object System.Text.StringBuilder
    foreach ($character in $Text.TrimStart([char]0xFEFF).ToCharArray()) {
        if ([int]$character -lt 128) {
            [void]$builder.Append($character)
        } else {
            [void]$builder.AppendFormat('\u{0:x4}', [int]$character)
        }
    }
    $lines = $builder.ToString().TrimEnd() -split "`r`n|`n|`r"
    $lines -join "`r`n"
}

function ConvertTo-DravolinRemediationScript {
    <#
    .SYNOPSIS
    The text of the Intune detection or remediation script for a baseline document.
    .DESCRIPTION
    Makes the script without running the tool: the document is taken as it is, so a caller
    checks it first (New-DravolinRemediation does). The script is ASCII with CR LF line ends
    and needs neither the module nor any file beside it.
    .PARAMETER Document
    The baseline document's text.
    .PARAMETER Account
    User, System or Any, as Get-DravolinRemediationAccount says.
    .PARAMETER Source
    The name of the document's file, for the header.
    .PARAMETER Remediate
    Makes the remediation script (the apply); without it the detection script (the check).
    .OUTPUTS
    System.String
    .EXAMPLE
    ConvertTo-DravolinRemediationScript -Document '{"baseline": 1}' -Account Any -Source b.json
    #>
    [CmdletBinding()]
    [OutputType([string])]
    param(
        [Parameter(Mandatory = $true)][string]$Document,
        [Parameter(Mandatory = $true)][ValidateSet('User', 'System', 'Any')][string]$Account,
        [Parameter(Mandatory = $true)][string]$Source,
        [switch]$Remediate
    )
    $sourceText = ConvertTo-DravolinRemediationText $Source
    if ($Remediate) {
        $synopsis = 'Intune remediation script: brings this PC to the dravolin baseline below.'
        $prints = @(
            'Prints one line, which Intune shows for the device: applied: N changes: ... or holds:'
            'nothing to change (exit 0), or error: <id>: <message> (exit 1).'
        )
    } else {
        $synopsis = 'Intune detection script: does this PC hold the dravolin baseline below?'
        $prints = @(
            'Prints one line, which Intune shows for the device: holds (exit 0), drift: N changes: ...'
            '(exit 1, so that Intune runs the remediation), or error: <id>: <message> (exit 1).'
        )
    }
    $header = @('<#', '.SYNOPSIS', $synopsis, '.DESCRIPTION', "Made by New-DravolinRemediation from $sourceText.")
    $header += $script:DravolinRemediationAccounts[$Account]
    $header += ''
    $header += $prints
    $header += @(
        ''
        'The document is inside this script, since Intune runs a script with no file beside it.'
        'The script needs the dravolin tool, not the Dravolin module: DRAVOLIN_EXE when it is set,'
        'else the tool where its MSI installed it, else dravolin on PATH.'
        '#>'
        '[CmdletBinding()]'
        'param()'
        ''
        "`$script:DravolinUpgradeCode = '$script:DravolinUpgradeCode'"
        "`$script:DravolinRemediationLineLimit = $script:DravolinRemediationLineLimit"
        ''
        '# The baseline document (characters beyond ASCII as JSON escapes).'
        "`$DravolinBaseline = @'"
        (ConvertTo-DravolinRemediationText $Document)
        "'@"
        ''
    )
    $functions = foreach ($name in $script:DravolinRemediationFunctions) {
        $body = (Get-Item -LiteralPath "function:$name").ScriptBlock.ToString()
        "function $name {$body}"
        ''
    }
    $runSwitch = if ($Remediate) { '' } else { ' -Check' }
    $outcomeSwitch = if ($Remediate) { ' -Remediate' } else { '' }
    $main = @(
        'try {'
        '    $tool = Find-DravolinRemediationTool'
        '    $bytes = [System.Text.Encoding]::ASCII.GetBytes($DravolinBaseline)'
        "    `$run = Invoke-DravolinRemediationRun -Tool `$tool -Document `$bytes$runSwitch"
        "    `$outcome = Get-DravolinRemediationOutcome -Run `$run$outcomeSwitch"
        '} catch {'
        '    $id = ($_.FullyQualifiedErrorId -split '','')[0]'
        '    if ($id -notmatch ''^[a-z]+(-[a-z]+)+$'') { $id = ''script-failed'' }'
        '    $line = Limit-DravolinRemediationLine -Head "error: ${id}: $($_.Exception.Message)"'
        '    $outcome = New-Object PSObject -Property @{ Line = $line; ExitCode = 1 }'
        '}'
        'Write-Output $outcome.Line'
        'exit $outcome.ExitCode'
    )
    $text = (@($header) + @($functions) + $main) -join "`n"
    ($text -split "`r`n|`n") -join "`r`n"
}
