function Set-DravolinSetting {
    <#
    .SYNOPSIS
    Sets TCP performance settings of Velocan client services, or copies one service's settings onto others.

    .DESCRIPTION
    Runs dravolin /SVC with the value switches of the settings given (or /SETTO for -CopyFrom)
    and returns, for each service named, a Dravolin.ServiceSetting object with the settings in
    force afterwards; its Changed property names the settings that the run changed. Settings not
    given keep their values. -WhatIf runs the tool's dry run and says what would change;
    nothing is written.

    The send cache and threshold are one switch of the tool, /SC:<cache>,<thresh>: the client's
    send cache size and send threshold, in bytes, where the cache must not be smaller than the
    threshold. Given alone, -SendCache keeps each service's threshold in force and
    -SendThreshold each service's cache in force, and a pair that breaks that rule is refused by
    the tool for that service.

    .PARAMETER Service
    The services to set, by id (0 to 18) or name; ALL names services 1 to 18. Takes the Id of
    Dravolin.ServiceSetting objects from the pipeline.

    .PARAMETER System
    A system of the active environment; without it, the global level. Takes the System of
    objects from the pipeline.

    .PARAMETER SendCache
    The client's send cache size, in bytes (0 sends every piece at once).

    .PARAMETER SendThreshold
    The client's send threshold, in bytes; not above the send cache.

    .PARAMETER MaxSend
    The largest amount sent in one piece, in bytes; $null or 2147483647 for no maximum.

    .PARAMETER Nagle
    Whether TCP/IP nagling is on.

    .PARAMETER Keepalive
    Whether TCP/IP keepalives are on.

    .PARAMETER SendBuffer
    The socket send buffer, in bytes; $null for the TCP/IP stack's default.

    .PARAMETER ReceiveBuffer
    The socket receive buffer, in bytes; $null for the TCP/IP stack's default.

    .PARAMETER SendTimeoutMs
    The send timeout in milliseconds: 1 to 1000, or whole seconds (a multiple of 1000); 0 or
    $null for the stack's default.

    .PARAMETER ReceiveTimeoutMs
    The receive timeout, as -SendTimeoutMs.

    .PARAMETER CopyFrom
    A service (id or name) whose settings in force become the named services' override.

    .EXAMPLE
    Set-DravolinSetting -Service sqlhost -SendCache 16384 -SendThreshold 4096
    Gives the database service a larger send cache at the global level.

    .EXAMPLE
    Set-DravolinSetting -Service 4, 5 -System HOSTA -Nagle $false -Keepalive $true
    Turns nagling off and keepalives on for two services, for system HOSTA only.

    .EXAMPLE
    Set-DravolinSetting -Service docstore -CopyFrom sqlhost
    Gives the file service the settings the database service has now.

    .EXAMPLE
    Get-DravolinSetting -Service sqlhost -System HOSTA | Set-DravolinSetting -ReceiveTimeoutMs 500 -WhatIf
    Shows what the change would do, without writing.

    .OUTPUTS
    Dravolin.ServiceSetting
    #>
    [CmdletBinding(SupportsShouldProcess = $true, DefaultParameterSetName = 'Values')]
    [OutputType('Dravolin.ServiceSetting')]
    param(
        [Parameter(Mandatory = $true, Position = 0, ValueFromPipelineByPropertyName = $true)]
        [Alias('Id')]
        [ValidateNotNullOrEmpty()]
        [ValidatePattern('^[^,]+$')]
        [string[]] $Service,

        [Parameter(ValueFromPipelineByPropertyName = $true)]
        [AllowNull()]
        [AllowEmptyString()]
        [string] $System,

        [Parameter(ParameterSetName = 'Values')]
        [ValidateRange(0, 2147483647)]
        [long] $SendCache,

        [Parameter(ParameterSetName = 'Values')]
        [ValidateRange(0, 2147483647)]
        [long] $SendThreshold,

        [Parameter(ParameterSetName = 'Values')]
        [AllowNull()]
        [Nullable[long]] $MaxSend,

        [Parameter(ParameterSetName = 'Values')]
        [bool] $Nagle,

        [Parameter(ParameterSetName = 'Values')]
        [bool] $Keepalive,

        [Parameter(ParameterSetName = 'Values')]
        [AllowNull()]
        [Nullable[long]] $SendBuffer,

        [Parameter(ParameterSetName = 'Values')]
        [AllowNull()]
        [Nullable[long]] $ReceiveBuffer,

        [Parameter(ParameterSetName = 'Values')]
        [AllowNull()]
        [Nullable[long]] $SendTimeoutMs,

        [Parameter(ParameterSetName = 'Values')]
        [AllowNull()]
        [Nullable[long]] $ReceiveTimeoutMs,

        [Parameter(Mandatory = $true, ParameterSetName = 'CopyFrom')]
        [ValidateNotNullOrEmpty()]
        [ValidatePattern('^[^,]+$')]
        [string] $CopyFrom
    )
    begin {
        # Services from the pipeline are set in one run per system.
        $requests = [ordered] @{}
        $values = [ordered] @{}
        foreach ($setting in $script:DravolinSettings) {
            if ($PSBoundParameters.ContainsKey($setting.Property)) { $values[$setting.Property] = $PSBoundParameters[$setting.Property] }
        }
        if ($PSCmdlet.ParameterSetName -eq 'Values' -and $values.Count -eq 0) {
            $names = @(foreach ($setting in $script:DravolinSettings) { "-$($setting.Property)" }) -join ', '
            $PSCmdlet.ThrowTerminatingError((New-DravolinErrorRecord -Id 'invalid-setting' -Category InvalidArgument -Message "No setting to set: give at least one of $names, or -CopyFrom."))
        }
        $switches = @(Get-DravolinValueSwitch -Cmdlet $PSCmdlet -Values $values)
        $operation = if ($CopyFrom) {
            "Copy the settings in force of $CopyFrom"
        } else {
            'Set ' + (@(foreach ($name in $values.Keys) {
                        $shown = if ($null -eq $values[$name]) { '$null' } else { [string] $values[$name] }
                        "$name $shown"
                    }) -join ', ')
        }
    }
    process {
        Add-DravolinServiceRequest -Requests $requests -Service $Service -System $System
    }
    end {
        foreach ($level in $requests.Keys) {
            $words = [string[]] @($requests[$level])
            $scope = Get-DravolinScopeText -System $level
            $runs = @(Get-DravolinSettingRun -Cmdlet $PSCmdlet -Service $words -System $level -Values $values -Switch $switches -CopyFrom $CopyFrom)
            foreach ($run in $runs) {
                if ($WhatIfPreference) {
                    $document = Invoke-DravolinServices -Cmdlet $PSCmdlet -Service $run.Service -System $level -Switch $run.Switch -DryRun
                    foreach ($row in (Select-DravolinServiceRow -Rows @($document.services) -Service $run.Service)) {
                        $changed = @(foreach ($key in @($row.changed)) { Get-DravolinSettingProperty -Key $key })
                        $text = if ($changed.Count) { 'changes ' + ($changed -join ', ') } else { 'changes nothing' }
                        [void] $PSCmdlet.ShouldProcess("$($row.name) at $scope", "$operation ($text)")
                    }
                    continue
                }
                if (-not $PSCmdlet.ShouldProcess("$($run.Service -join ', ') at $scope", $operation)) { continue }
                $document = Invoke-DravolinServices -Cmdlet $PSCmdlet -Service $run.Service -System $level -Switch $run.Switch
                foreach ($row in (Select-DravolinServiceRow -Rows @($document.services) -Service $run.Service)) {
                    ConvertTo-DravolinServiceSetting -Row $row -Scope $document.scope
                }
            }
        }
    }
}

