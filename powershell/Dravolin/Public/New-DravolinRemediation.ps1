function New-DravolinRemediation {
    <#
    .SYNOPSIS
    Writes the Intune detection and remediation scripts that hold a PC to a baseline document.
    .DESCRIPTION
    Writes Detect-Dravolin.ps1 and Remediate-Dravolin.ps1 into the destination folder (made when
    it is missing), for a pair of Intune remediation scripts (Devices > Scripts and
    remediations). Each script holds the document, since Intune runs a script with no file
    beside it, and needs only the dravolin tool on the PC, not this module: it finds the tool as
    the module does (DRAVOLIN_EXE, else the MSI's install folder, else dravolin on PATH) and
    gives it the document on standard input.

    The detection script runs the tool's check (/APPLY:- /WHATIF) and prints one line: holds
    (exit 0), drift: N changes: global sqlhost send_cache 8192 -> 16384; ... (exit 1), or
    error: <id>: <message> (exit 1). The remediation script applies the document and prints
    what changed (exit 0), or the error (exit 1). Lines are cut to the 2,048 characters that
    Intune keeps.

    A document's overrides belong to the logged-on user's store and its keepalive pair to the
    machine, so each script's header says which account it is for, and a document that holds
    both is refused (make one document for each). The tool checks the document first (a dry
    run, which writes nothing): a document it calls invalid is refused with the tool's error
    id (invalid-baseline, baseline-unreadable) and its words, place included.
    .PARAMETER Path
    The baseline document's file.
    .PARAMETER Destination
    The folder the two scripts are written into; made when it is missing.
    .PARAMETER Force
    Replaces scripts that the folder already holds.
    .OUTPUTS
    Dravolin.Remediation: Account (User, System or Any), Detection and Remediation (the two
    files).
    .EXAMPLE
    New-DravolinRemediation -Path .\overrides.json -Destination .\intune\overrides

    Writes the pair for the users' overrides; in Intune, run them with the logged-on
    credentials.
    .EXAMPLE
    New-DravolinRemediation -Path .\machine.json -Destination .\intune\machine -Force

    Writes (again) the pair for the machine's keepalive pair, which runs as SYSTEM.
    .EXAMPLE
    & .\intune\overrides\Detect-Dravolin.ps1; $LASTEXITCODE

    Runs the detection script on this PC, as Intune would.
    .LINK
    Test-DravolinBaseline
    .LINK
    Set-DravolinBaseline
    #>
    [CmdletBinding(SupportsShouldProcess = $true)]
    [OutputType('Dravolin.Remediation')]
    param(
        [Parameter(Mandatory = $true, Position = 0)]
        [ValidateNotNullOrEmpty()]
        [string]$Path,

        [Parameter(Mandatory = $true, Position = 1)]
        [ValidateNotNullOrEmpty()]
        [string]$Destination,

        [switch]$Force
    )
    $file = $PSCmdlet.GetUnresolvedProviderPathFromPSPath($Path)
    if (-not (Test-Path -LiteralPath $file -PathType Leaf)) {
        $PSCmdlet.ThrowTerminatingError((New-DravolinRemediationError -Id 'baseline-unreadable' `
                    -Category ObjectNotFound -Message "$file is not a file"))
    }
    $bytes = [System.IO.File]::ReadAllBytes($file)
    try {
        $tool = Find-DravolinRemediationTool
        $run = Invoke-DravolinRemediationRun -Tool $tool -Document $bytes -Check
    } catch {
        $PSCmdlet.ThrowTerminatingError($_)
    }
    if ($null -eq $run.Document) {
        $outcome = Get-DravolinRemediationOutcome -Run $run
        $PSCmdlet.ThrowTerminatingError((New-DravolinRemediationError -Id 'tool-failed' -Message $outcome.Line))
    }
    # The check ran on this PC's store and machine: only what it says of the
    # document itself stops the scripts, which run on other PCs.
    foreach ($failure in @($run.Document.errors)) {
        if ($failure.id -eq 'invalid-baseline' -or $failure.id -eq 'baseline-unreadable') {
            $PSCmdlet.ThrowTerminatingError((New-DravolinRemediationError -Id $failure.id `
                        -Category InvalidData -Message "${file}: $($failure.message)"))
        }
    }
    # Valid for the tool, the document is UTF-8, with or without its mark.
    $text = (New-Object System.Text.UTF8Encoding $false).GetString($bytes)
    try {
        $account = Get-DravolinRemediationAccount -Document ($text.TrimStart([char]0xFEFF) | ConvertFrom-Json)
    } catch {
        $PSCmdlet.ThrowTerminatingError($_)
    }

    $folder = $PSCmdlet.GetUnresolvedProviderPathFromPSPath($Destination)
    $targets = [ordered]@{
        Detection   = Join-Path $folder 'Detect-Dravolin.ps1'
        Remediation = Join-Path $folder 'Remediate-Dravolin.ps1'
    }
    if (-not $Force) {
        foreach ($target in $targets.Values) {
            if (Test-Path -LiteralPath $target) {
                $PSCmdlet.ThrowTerminatingError((New-DravolinRemediationError -Id 'remediation-exists' `
                            -Category ResourceExists -Message "$target already exists; -Force replaces it"))
            }
        }
    }
    if (-not $PSCmdlet.ShouldProcess($folder, 'Write Detect-Dravolin.ps1 and Remediate-Dravolin.ps1')) { return }
    if (-not (Test-Path -LiteralPath $folder -PathType Container)) {
        New-Item -ItemType Directory -Path $folder -Force -WhatIf:$false -Confirm:$false | Out-Null
    }
    $source = [System.IO.Path]::GetFileName($file)
    $ascii = New-Object System.Text.ASCIIEncoding
    $result = [ordered]@{ Account = $account }
    foreach ($kind in $targets.Keys) {
        $script = ConvertTo-DravolinRemediationScript -Document $text -Account $account -Source $source `
            -Remediate:($kind -eq 'Remediation')
        # Intune takes scripts of at most 200 KB.
        if ($script.Length -gt 200KB) {
            Write-Warning "$($targets[$kind]) is $($script.Length) bytes, more than the 200 KB that Intune takes"
        }
        [System.IO.File]::WriteAllText($targets[$kind], $script + "`r`n", $ascii)
        $result[$kind] = Get-Item -LiteralPath $targets[$kind]
    }
    # Windows PowerShell 5.1 takes a PSTypeName key as the type name only in
    # a literal cast, not in one of a table built step by step.
    $remediation = New-Object PSObject -Property $result
    $remediation.PSObject.TypeNames.Insert(0, 'Dravolin.Remediation')
    $remediation
}
