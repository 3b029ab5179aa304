function Set-DravolinKeepalive {
    <#
    .SYNOPSIS
    Sets the machine's TCP keepalive timing, or puts it back to the platform's default.

    .DESCRIPTION
    Runs dravolin /MKA:<frequency>,<start> (or /MKA /DFLT with -Default), which sets the values
    in force and the pair persisted for boot. Needs an administrator (root on Linux). Returns a
    Dravolin.Keepalive object: the values in force afterwards, Before, Persisted (the persisted
    pair before the run), Changed, RestartRequired (Windows reads the TCP/IP parameters at boot)
    and Warnings, each configuration file that wins over the persisted pair at boot, also
    written as a warning. -WhatIf runs the tool's dry run and says what would change.

    .PARAMETER FrequencySeconds
    Seconds between keepalive probes.

    .PARAMETER StartSeconds
    Seconds of idleness before the first probe.

    .PARAMETER Default
    Puts the platform's default pair back (Linux 75 and 7200 seconds, Windows 1 and 7200).

    .EXAMPLE
    Set-DravolinKeepalive -FrequencySeconds 5 -StartSeconds 600
    Probes after ten idle minutes, every five seconds.

    .EXAMPLE
    Set-DravolinKeepalive -Default -WhatIf
    Shows what going back to the default would change.

    .OUTPUTS
    Dravolin.Keepalive
    #>
    [CmdletBinding(SupportsShouldProcess = $true, DefaultParameterSetName = 'Pair')]
    [OutputType('Dravolin.Keepalive')]
    param(
        [Parameter(Mandatory = $true, Position = 0, ParameterSetName = 'Pair')]
        [ValidateRange(1, 2147483647)]
        [int] $FrequencySeconds,

        [Parameter(Mandatory = $true, Position = 1, ParameterSetName = 'Pair')]
        [ValidateRange(1, 2147483647)]
        [int] $StartSeconds,

        [Parameter(Mandatory = $true, ParameterSetName = 'Default')]
        [switch] $Default
    )
    if ($Default) {
        $arguments = @('/MKA', '/DFLT')
        $operation = 'Set the default keepalive pair'
    } else {
        $arguments = @("/MKA:$FrequencySeconds,$StartSeconds")
        $operation = "Set keepalive frequency $FrequencySeconds s, start $StartSeconds s"
    }
    $target = 'the machine''s TCP keepalive timing'
    if ($WhatIfPreference) {
        $document = Invoke-DravolinTool -Cmdlet $PSCmdlet -Argument ($arguments + '/WHATIF')
        Write-DravolinToolError -Cmdlet $PSCmdlet -Document $document -Failed
        $text = if ($document.changed) {
            "$operation (now $($document.before.frequency_s) s and $($document.before.start_s) s)"
        } else {
            "$operation (changes nothing)"
        }
        [void] $PSCmdlet.ShouldProcess($target, $text)
        return
    }
    if (-not $PSCmdlet.ShouldProcess($target, $operation)) { return }
    $document = Invoke-DravolinTool -Cmdlet $PSCmdlet -Argument $arguments
    Write-DravolinToolError -Cmdlet $PSCmdlet -Document $document -Failed
    ConvertTo-DravolinKeepalive -Keepalive $document
}
