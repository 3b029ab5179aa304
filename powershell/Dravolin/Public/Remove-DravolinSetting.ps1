function Remove-DravolinSetting {
    <#
    .SYNOPSIS
    Removes the override of Velocan client services, at the global level or for one system.

    .DESCRIPTION
    Runs dravolin /SVC with /RMV: the named services' override at that level is removed, so
    that they follow the level above (a system's services the global settings, the global
    level the built-in defaults). -WhatIf runs the tool's dry run and says which overrides would
    go; -PassThru returns the settings in force afterwards.

    .PARAMETER Service
    The services, by id (0 to 18) or name; ALL names services 1 to 18. Takes the Id of
    Dravolin.ServiceSetting objects from the pipeline.

    .PARAMETER System
    A system of the active environment; without it, the global level.

    .PARAMETER PassThru
    Returns a Dravolin.ServiceSetting object per service, as the settings are afterwards.

    .EXAMPLE
    Remove-DravolinSetting -Service sqlhost, dbbridge -System HOSTA
    Drops the host-specific overrides, so that HOSTA follows the global settings.

    .EXAMPLE
    Get-DravolinSetting | Where-Object Level -eq 'Global' | Remove-DravolinSetting -WhatIf
    Shows which global overrides would be removed.

    .OUTPUTS
    None, or Dravolin.ServiceSetting with -PassThru.
    #>
    [CmdletBinding(SupportsShouldProcess = $true)]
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

        [switch] $PassThru
    )
    begin { $requests = [ordered] @{} }
    process {
        Add-DravolinServiceRequest -Requests $requests -Service $Service -System $System
    }
    end {
        foreach ($level in $requests.Keys) {
            $words = [string[]] @($requests[$level])
            $scope = Get-DravolinScopeText -System $level
            if ($WhatIfPreference) {
                $document = Invoke-DravolinServices -Cmdlet $PSCmdlet -Service $words -System $level -Switch '/RMV' -DryRun
                foreach ($row in (Select-DravolinServiceRow -Rows @($document.services) -Service $words)) {
                    [void] $PSCmdlet.ShouldProcess("$($row.name) at $scope", 'Remove the override')
                }
                continue
            }
            if (-not $PSCmdlet.ShouldProcess("$($words -join ', ') at $scope", 'Remove the override')) { continue }
            $document = Invoke-DravolinServices -Cmdlet $PSCmdlet -Service $words -System $level -Switch '/RMV'
            if ($PassThru) {
                foreach ($row in (Select-DravolinServiceRow -Rows @($document.services) -Service $words)) {
                    ConvertTo-DravolinServiceSetting -Row $row -Scope $document.scope
                }
            }
        }
    }
}
