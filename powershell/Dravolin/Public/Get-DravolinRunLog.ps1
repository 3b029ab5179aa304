function Get-DravolinRunLog {
    <#
    .SYNOPSIS
    Reads the runs that dravolin-apply.cmd logged, one object per run.
    .DESCRIPTION
    dravolin-apply.cmd appends each run to its log (by default
    %ProgramData%\dravolin\apply.log): a header line with the time, the mode (apply, or check
    for dravolin-apply.cmd /CHECK), the exit code, the computer and the user, then the tool's
    JSON document. Get-DravolinRunLog returns each run as a Dravolin.RunLogEntry object, so that
    a share where the PCs' logs are gathered gives the fleet's table with Where-Object,
    Sort-Object and Group-Object.

    Logs written by dravolin 1.2.0, whose header held only the date and time in the PC's
    locale and the exit code, are read too: their ComputerName, UserName and Time are $null.

    A folder is read whole: every *.log file in it and in the folders below it. Logs are read
    while PCs may be appending to them.
    .PARAMETER Path
    A log file or a folder of logs; wildcards are allowed. Takes the FullName of the files and
    folders that Get-ChildItem gives.
    .PARAMETER Filter
    Which files of a folder are logs; *.log unless given.
    .OUTPUTS
    Dravolin.RunLogEntry: ComputerName, UserName, Time (a DateTimeOffset: the time the run
    started, with its offset from UTC), Mode (apply or check), ExitCode (the script's: 0 holds,
    1 errors, 2 drift in check mode, 3010 restart pending, 20 a command line the tool could not
    read), Changed, Changes (Dravolin.BaselineChange objects: Level, System, Service, Change,
    Before, After), Errors (Id, Message, Place), RestartRequired, Path (the log file) and
    Document (the tool's whole document).
    .EXAMPLE
    Get-DravolinRunLog -Path \\fileserver\velocan\logs |
        Group-Object ComputerName | ForEach-Object { $_.Group | Sort-Object Time | Select-Object -Last 1 } |
        Where-Object ExitCode -ne 0 | Format-Table ComputerName, UserName, Time, Mode, ExitCode

    The last run of each PC that did not end in 0: the PCs that drift or fail.
    .EXAMPLE
    Get-DravolinRunLog \\fileserver\velocan\logs | Where-Object { $_.Errors } |
        ForEach-Object { $_.Errors } | Group-Object Id

    Which errors the fleet's runs met, and how often.
    .EXAMPLE
    Get-DravolinRunLog C:\ProgramData\dravolin\apply.log | Select-Object -Last 1 -ExpandProperty Changes

    What the last run on this PC changed.
    .LINK
    New-DravolinRemediation
    #>
    [CmdletBinding()]
    [OutputType('Dravolin.RunLogEntry')]
    param(
        [Parameter(Mandatory = $true, Position = 0, ValueFromPipeline = $true, ValueFromPipelineByPropertyName = $true)]
        [Alias('FullName')]
        [ValidateNotNullOrEmpty()]
        [string[]]$Path,

        [ValidateNotNullOrEmpty()]
        [string]$Filter = '*.log'
    )
    process {
        foreach ($name in $Path) {
            $resolved = @(Resolve-Path -Path $name -ErrorAction Ignore)
            if ($resolved.Count -eq 0) {
                $record = New-DravolinRemediationError -Id 'run-log-not-found' -Category ObjectNotFound `
                    -Message "${name}: no such file or folder"
                $PSCmdlet.WriteError($record)
                continue
            }
            foreach ($item in $resolved) {
                $full = $item.ProviderPath
                $files = if (Test-Path -LiteralPath $full -PathType Container) {
                    Get-ChildItem -LiteralPath $full -Filter $Filter -File -Recurse |
                        Sort-Object -Property FullName | ForEach-Object { $_.FullName }
                } else {
                    $full
                }
                foreach ($file in $files) {
                    try {
                        Read-DravolinRunLogFile -Path $file
                    } catch {
                        $cause = $_.Exception
                        if ($cause -is [System.Management.Automation.MethodInvocationException] -and $cause.InnerException) {
                            $cause = $cause.InnerException
                        }
                        if (-not ($cause -is [System.IO.IOException] -or $cause -is [System.UnauthorizedAccessException])) { throw }
                        $record = New-DravolinRemediationError -Id 'run-log-unreadable' -Category ReadError `
                            -Message "${file}: $($cause.Message)"
                        $PSCmdlet.WriteError($record)
                    }
                }
            }
        }
    }
}
