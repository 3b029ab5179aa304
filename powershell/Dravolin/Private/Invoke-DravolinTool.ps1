function ConvertFrom-DravolinJson {
    <#
    .SYNOPSIS
    A JSON text as objects, read alike on Windows PowerShell 5.1 and PowerShell 7.
    .DESCRIPTION
    PowerShell 7 turns ISO 8601 texts into dates and enumerates a top-level array; 5.1 keeps the
    texts and passes an array on as one object. The module keeps texts as texts (a document's
    time stays as the tool wrote it, offset included) and always gives one object back.
    #>
    [CmdletBinding()]
    param([Parameter(Mandatory = $true)] [string] $Json)
    $options = @{ InputObject = $Json }
    $command = Get-Command -Name ConvertFrom-Json
    if ($command.Parameters.ContainsKey('DateKind')) { $options['DateKind'] = 'String' }
    if ($command.Parameters.ContainsKey('NoEnumerate')) { $options['NoEnumerate'] = $true }
    return , (ConvertFrom-Json @options)
}

function Invoke-DravolinTool {
    <#
    .SYNOPSIS
    Runs the tool with /FO:JSON and the given arguments and returns its document.
    .DESCRIPTION
    The arguments go to the tool as a list, never through a shell: on PowerShell 7 through
    ProcessStartInfo.ArgumentList, on Windows PowerShell 5.1 as a command line quoted by
    ConvertTo-DravolinCommandLine. Standard input is always redirected (the given text, or
    nothing), so that a prompt never waits on a terminal. The tool's human lines on standard
    error become verbose messages, its warning lines warnings. Output that is not one JSON
    document is a terminating error.
    #>
    [CmdletBinding()]
    param(
        [Parameter(Mandatory = $true)] [System.Management.Automation.PSCmdlet] $Cmdlet,
        [Parameter(Mandatory = $true)] [string[]] $Argument,
        [string] $InputText
    )
    $tool = Get-DravolinToolPath -Cmdlet $Cmdlet
    $arguments = @($Argument) + '/FO:JSON'
    $start = New-Object -TypeName System.Diagnostics.ProcessStartInfo
    $start.FileName = $tool
    $start.UseShellExecute = $false
    $start.RedirectStandardInput = $true
    $start.RedirectStandardOutput = $true
    $start.RedirectStandardError = $true
    $start.CreateNoWindow = $true
    $start.StandardOutputEncoding = New-Object -TypeName System.Text.UTF8Encoding -ArgumentList $false
    $start.StandardErrorEncoding = [System.Text.Encoding]::Default
    if ($start.PSObject.Properties['ArgumentList']) {
        foreach ($item in $arguments) { $start.ArgumentList.Add($item) }
    } else {
        $start.Arguments = ConvertTo-DravolinCommandLine -Argument $arguments
    }
    Write-Verbose -Message ("dravolin " + (ConvertTo-DravolinCommandLine -Argument $arguments))

    $process = New-Object -TypeName System.Diagnostics.Process
    $process.StartInfo = $start
    try {
        [void] $process.Start()
    } catch {
        $reason = $_.Exception.Message
        if ($_.Exception.InnerException) { $reason = $_.Exception.InnerException.Message }
        $message = "The dravolin tool '$tool' could not be started: $reason"
        $Cmdlet.ThrowTerminatingError((New-DravolinErrorRecord -Id 'tool-failed' -Message $message -Category InvalidResult -Target $tool))
    }
    # Both outputs are read at once: a tool that fills one pipe while the
    # other is read would wait for ever.
    $errorText = $process.StandardError.ReadToEndAsync()
    $outputText = $process.StandardOutput.ReadToEndAsync()
    try {
        if ($InputText) {
            $bytes = (New-Object -TypeName System.Text.UTF8Encoding -ArgumentList $false).GetBytes($InputText)
            $process.StandardInput.BaseStream.Write($bytes, 0, $bytes.Length)
        }
        $process.StandardInput.Close()
    } catch [System.IO.IOException] {
        # A tool that stops before it reads its input closes the pipe; its document says why.
        Write-Verbose -Message "dravolin did not read its standard input: $($_.Exception.Message)"
    }
    $process.WaitForExit()
    $output = $outputText.Result
    $standardError = $errorText.Result
    $exitCode = $process.ExitCode
    $process.Dispose()

    $warned = @{}
    foreach ($line in ($standardError -split "`r?`n")) {
        if ($line -match '^\*WARNING\* (.*)$') {
            $warned[$Matches[1]] = $true
            Write-Warning -Message $Matches[1]
        } elseif ($line) {
            Write-Verbose -Message $line
        }
    }
    $document = $null
    try {
        if ($output.Trim()) { $document = ConvertFrom-DravolinJson -Json $output }
    } catch {
        $document = $null
    }
    if ($null -eq $document -or -not $document.PSObject.Properties['errors']) {
        $message = "The dravolin tool '$tool' exited $exitCode without a JSON document."
        if ($standardError.Trim()) { $message += ' It said: ' + $standardError.Trim() }
        $Cmdlet.ThrowTerminatingError((New-DravolinErrorRecord -Id 'tool-failed' -Message $message -Category InvalidResult -Target $tool))
    }
    # A document's own warnings are texts (a keepalive document's are records,
    # which its object carries); each is said once, as the tool worded it.
    if ($document.PSObject.Properties['warnings'] -and $document.action -ne 'keepalive') {
        foreach ($text in @($document.warnings)) {
            if ($text -is [string] -and -not $warned.ContainsKey($text)) { Write-Warning -Message $text }
        }
    }
    # A command line the tool cannot read gives a document of the common keys
    # alone; its error is the answer, whatever the caller expected.
    if ($null -eq $document.action) { Write-DravolinToolError -Cmdlet $Cmdlet -Document $document -Failed }
    Add-Member -InputObject $document -NotePropertyName 'ExitCode' -NotePropertyValue $exitCode -Force
    return $document
}
