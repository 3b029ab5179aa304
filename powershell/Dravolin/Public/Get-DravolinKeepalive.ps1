function Get-DravolinKeepalive {
    <#
    .SYNOPSIS
    Gets the machine's TCP keepalive timing: the values in force and the pair persisted for boot.

    .DESCRIPTION
    Runs dravolin /MKA /WHATIF, the look, which writes nothing. Returns a Dravolin.Keepalive
    object: FrequencySeconds and StartSeconds in force, Persisted (the pair kept for the next
    boot, Linux: the sysctl.d file, Windows: the registry values; a key not set is $null, and
    Persisted is $null when nothing is kept), and Warnings: each configuration file that wins
    over the persisted pair at boot, also written as a warning.

    .EXAMPLE
    Get-DravolinKeepalive
    Shows the keepalive frequency and start in force.

    .EXAMPLE
    (Get-DravolinKeepalive).Persisted
    Shows the pair the next boot will use.

    .OUTPUTS
    Dravolin.Keepalive
    #>
    [CmdletBinding()]
    [OutputType('Dravolin.Keepalive')]
    param()
    $document = Invoke-DravolinTool -Cmdlet $PSCmdlet -Argument @('/MKA', '/WHATIF')
    Write-DravolinToolError -Cmdlet $PSCmdlet -Document $document -Failed
    ConvertTo-DravolinKeepalive -Keepalive $document -RestartRequired $false
}
