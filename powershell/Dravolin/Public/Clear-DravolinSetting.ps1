function Clear-DravolinSetting {
    <#
    .SYNOPSIS
    Removes every Velocan client override: the global level and every system of every environment.

    .DESCRIPTION
    Runs dravolin /CLR. PowerShell asks first (ConfirmImpact High); once the answer is yes
    (-Confirm:$false and -Force included), the module answers the tool's own prompt, so the
    command never waits on a terminal. -WhatIf runs the tool's dry run and says what would be
    removed. -PassThru returns a Dravolin.ClearResult object: the Environments and their
    Systems cleared, whether the Global level was, and the number of OverridesRemoved.

    .PARAMETER Force
    Clears without asking.

    .PARAMETER PassThru
    Returns what was cleared.

    .EXAMPLE
    Clear-DravolinSetting
    Asks, then removes every override.

    .EXAMPLE
    Clear-DravolinSetting -Force -PassThru
    Removes every override without asking and says how many there were.

    .OUTPUTS
    None, or Dravolin.ClearResult with -PassThru.
    #>
    [CmdletBinding(SupportsShouldProcess = $true, ConfirmImpact = 'High')]
    [OutputType('Dravolin.ClearResult')]
    param(
        [switch] $Force,
        [switch] $PassThru
    )
    if ($Force -and -not $PSBoundParameters.ContainsKey('Confirm')) { $ConfirmPreference = 'None' }
    $target = 'every override of the global level and of every system'
    if ($WhatIfPreference) {
        $document = Invoke-DravolinTool -Cmdlet $PSCmdlet -Argument @('/CLR', '/WHATIF')
        Write-DravolinToolError -Cmdlet $PSCmdlet -Document $document -Failed
        [void] $PSCmdlet.ShouldProcess($target, "Remove $($document.overrides_removed) overrides")
        return
    }
    if (-not $PSCmdlet.ShouldProcess($target, 'Remove')) { return }
    $document = Invoke-DravolinTool -Cmdlet $PSCmdlet -Argument @('/CLR') -InputText "Y`n"
    Write-DravolinToolError -Cmdlet $PSCmdlet -Document $document -Failed:(-not $document.overrides_removed)
    if (-not $document.confirmed -and @($document.errors).Count -eq 0) {
        $PSCmdlet.ThrowTerminatingError((New-DravolinErrorRecord -Id 'tool-failed' -Category InvalidResult -Message 'dravolin /CLR did not take the answer yes; nothing was removed.'))
    }
    if ($PassThru) {
        [pscustomobject] @{
            PSTypeName       = 'Dravolin.ClearResult'
            Environments     = @(foreach ($environment in @($document.environments)) {
                    [pscustomobject] @{ Name = [string] $environment.name; Systems = [string[]] @($environment.systems) } })
            Global           = [bool] $document.global
            OverridesRemoved = [long] $document.overrides_removed
        }
    }
}
