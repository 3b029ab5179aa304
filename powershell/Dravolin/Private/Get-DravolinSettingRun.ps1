function Get-DravolinSettingRun {
    <#
    .SYNOPSIS
    The /SVC runs that set the asked values on the named services: one run, or one per distinct
    send cache pair when only one of the pair is given.
    #>
    [CmdletBinding()]
    param(
        [Parameter(Mandatory = $true)] [System.Management.Automation.PSCmdlet] $Cmdlet,
        [Parameter(Mandatory = $true)] [string[]] $Service,
        [AllowEmptyString()] [string] $System,
        [System.Collections.IDictionary] $Values,
        [string[]] $Switch = @(),
        [string] $CopyFrom
    )
    $needsPair = $Values.Contains('SendCache') -xor $Values.Contains('SendThreshold')
    if (-not $CopyFrom -and -not $needsPair) {
        if ($Values.Contains('SendCache')) { $Switch = @("/SC:$($Values['SendCache']),$($Values['SendThreshold'])") + $Switch }
        return [pscustomobject] @{ Service = $Service; Switch = $Switch }
    }
    # The values in force, read without writing, for the half of the pair not given or
    # the id of the service to copy from.
    $words = @($Service)
    if ($CopyFrom) { $words += $CopyFrom }
    $document = Invoke-DravolinServices -Cmdlet $Cmdlet -Service $words -System $System -DryRun
    $rows = @(Select-DravolinServiceRow -Rows @($document.services) -Service $Service)
    if ($CopyFrom) {
        $source = @(Select-DravolinServiceRow -Rows @($document.services) -Service @($CopyFrom))
        if ($source.Count -eq 0) {
            $Cmdlet.ThrowTerminatingError((New-DravolinErrorRecord -Id 'no-such-service' -Category ObjectNotFound -Target $CopyFrom -Message "no-such-service: -CopyFrom names no service: $CopyFrom"))
        }
        return [pscustomobject] @{ Service = [string[]] @($rows | ForEach-Object { [string] $_.id }); Switch = @("/SETTO:$($source[0].id)") }
    }
    $groups = [ordered] @{}
    foreach ($row in $rows) {
        $cache = if ($Values.Contains('SendCache')) { $Values['SendCache'] } else { $row.settings.send_cache }
        $threshold = if ($Values.Contains('SendThreshold')) { $Values['SendThreshold'] } else { $row.settings.send_threshold }
        $pair = "/SC:$cache,$threshold"
        if (-not $groups.Contains($pair)) { $groups[$pair] = New-Object -TypeName System.Collections.ArrayList }
        [void] $groups[$pair].Add([string] $row.id)
    }
    foreach ($pair in $groups.Keys) {
        [pscustomobject] @{ Service = [string[]] @($groups[$pair]); Switch = @($pair) + $Switch }
    }
}
