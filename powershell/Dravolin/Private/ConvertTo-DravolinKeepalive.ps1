function ConvertTo-DravolinPair {
    <#
    .SYNOPSIS
    A document's keepalive pair as a Dravolin.KeepalivePair object, or $null for null.
    #>
    [CmdletBinding()]
    param([object] $Pair)
    if ($null -eq $Pair) { return $null }
    return [pscustomobject] @{
        PSTypeName       = 'Dravolin.KeepalivePair'
        FrequencySeconds = $Pair.frequency_s
        StartSeconds     = $Pair.start_s
    }
}

function ConvertTo-DravolinKeepalive {
    <#
    .SYNOPSIS
    A keepalive document (or a baseline's keepalive part) as a Dravolin.Keepalive object.
    .DESCRIPTION
    RestartRequired comes from the tool where its document says it (a baseline's apply); for
    /MKA it holds when the run changed a Windows keepalive value, which the TCP/IP stack reads
    at boot.
    #>
    [CmdletBinding()]
    param(
        [Parameter(Mandatory = $true)] [object] $Keepalive,
        [Nullable[bool]] $RestartRequired,
        [bool] $DryRun
    )
    # The tool says each of these on standard error in its own words, which
    # the module passes on as warnings; here they are data.
    $warnings = @(foreach ($warning in @($Keepalive.warnings)) {
            [pscustomobject] @{ PSTypeName = 'Dravolin.KeepaliveWarning'; File = [string] $warning.file; Key = $warning.key }
        })
    if ($null -eq $RestartRequired) {
        $RestartRequired = [bool] $Keepalive.changed -and (Test-DravolinOnWindows)
    }
    $after = ConvertTo-DravolinPair -Pair $Keepalive.after
    $request = $Keepalive.request
    if ($null -ne $request -and $request -isnot [string]) { $request = ConvertTo-DravolinPair -Pair $request }
    return [pscustomobject] @{
        PSTypeName       = 'Dravolin.Keepalive'
        FrequencySeconds = $after.FrequencySeconds
        StartSeconds     = $after.StartSeconds
        Before           = ConvertTo-DravolinPair -Pair $Keepalive.before
        Persisted        = ConvertTo-DravolinPair -Pair $Keepalive.persisted
        Request          = $request
        Changed          = [bool] $Keepalive.changed
        RestartRequired  = [bool] $RestartRequired
        DryRun           = $DryRun
        Warnings         = $warnings
    }
}
