function Get-DravolinBaselineArgument {
    <#
    .SYNOPSIS
    The /APPLY switch and standard input for a baseline given as a file or as content.
    .DESCRIPTION
    A path is resolved as PowerShell resolves it (the current location is PowerShell's, not the
    process's) and passed whole; content is sent on standard input (/APPLY:-): a string as it
    stands, anything else (a hashtable, an exported document) as JSON.
    #>
    [CmdletBinding()]
    param(
        [Parameter(Mandatory = $true)] [System.Management.Automation.PSCmdlet] $Cmdlet,
        [string] $Path,
        [object] $Content
    )
    if ($Cmdlet.ParameterSetName -eq 'Path') {
        $full = $Cmdlet.SessionState.Path.GetUnresolvedProviderPathFromPSPath($Path)
        return [pscustomobject] @{ Argument = "/APPLY:$full"; InputText = $null; Target = $full }
    }
    $text = if ($Content -is [string]) { $Content } else { ConvertTo-Json -InputObject $Content -Depth 64 -Compress }
    return [pscustomobject] @{ Argument = '/APPLY:-'; InputText = $text; Target = 'the baseline given as content' }
}

function ConvertTo-DravolinBaselineChange {
    <#
    .SYNOPSIS
    The changes of an apply document as Dravolin.BaselineChange objects, the keepalive pair's
    change last (Level Keepalive).
    #>
    [CmdletBinding()]
    param([Parameter(Mandatory = $true)] [object] $Document)
    foreach ($change in @($Document.changes)) {
        $service = $change.service
        [pscustomobject] @{
            PSTypeName = 'Dravolin.BaselineChange'
            Level      = $script:DravolinLevels[[string] $change.level]
            System     = $change.system
            ServiceId  = $service.id
            Service    = if ($null -ne $service.name) { [string] $service.name } else { [string] $service.id }
            Change     = $script:DravolinChanges[[string] $change.change]
            Before     = ConvertTo-DravolinSettings -Settings $change.before
            After      = ConvertTo-DravolinSettings -Settings $change.after
        }
    }
    $keepalive = $Document.keepalive
    if ($null -ne $keepalive -and $keepalive.changed) {
        [pscustomobject] @{
            PSTypeName = 'Dravolin.BaselineChange'
            Level      = 'Keepalive'
            System     = $null
            ServiceId  = $null
            Service    = $null
            Change     = 'Changed'
            Before     = ConvertTo-DravolinPair -Pair $keepalive.before
            After      = ConvertTo-DravolinPair -Pair $keepalive.after
        }
    }
}

function Get-DravolinChangeText {
    <#
    .SYNOPSIS
    One change in a line, for confirmations: its level, system, service and what it does.
    #>
    [CmdletBinding()]
    [OutputType([string])]
    param([Parameter(Mandatory = $true)] [object] $Change)
    $where = @($Change.Level, $Change.System, $Change.Service) | Where-Object { $null -ne $_ -and $_ -ne '' }
    return "$($Change.Change) $($where -join ' ')"
}

function Invoke-DravolinApply {
    <#
    .SYNOPSIS
    Runs /APPLY (or its check) and returns the document; its absent systems are warnings.
    .DESCRIPTION
    A run that made no change and has errors failed as a whole (terminating); with changes made
    (the registry keeps what was done before a failure) each error is non-terminating.
    With -Check, any error terminates: a check that cannot tell is never an answer.
    #>
    [CmdletBinding()]
    param(
        [Parameter(Mandatory = $true)] [System.Management.Automation.PSCmdlet] $Cmdlet,
        [Parameter(Mandatory = $true)] [object] $Source,
        [switch] $DryRun,
        [switch] $Check
    )
    $arguments = @($Source.Argument)
    if ($DryRun) { $arguments += '/WHATIF' }
    $document = Invoke-DravolinTool -Cmdlet $Cmdlet -Argument $arguments -InputText $Source.InputText
    $failed = $Check -or $DryRun -or @($document.changes).Count -eq 0
    Write-DravolinToolError -Cmdlet $Cmdlet -Document $document -Failed:$failed
    foreach ($system in @($document.absent_systems)) {
        Write-Warning -Message "This PC's store lists no system '$system': the baseline's overrides for it were skipped."
    }
    return $document
}

function ConvertTo-DravolinBaselineResult {
    <#
    .SYNOPSIS
    An apply document as a Dravolin.BaselineResult object.
    #>
    [CmdletBinding()]
    param([Parameter(Mandatory = $true)] [object] $Document)
    $keepalive = $null
    if ($null -ne $Document.keepalive) {
        $keepalive = ConvertTo-DravolinKeepalive -Keepalive $Document.keepalive -RestartRequired ([bool] $Document.restart_required) -DryRun ([bool] $Document.dry_run)
    }
    $time = $null
    if ($Document.PSObject.Properties['time']) { $time = [string] $Document.time }
    return [pscustomobject] @{
        PSTypeName      = 'Dravolin.BaselineResult'
        Changes         = @(ConvertTo-DravolinBaselineChange -Document $Document)
        Changed         = [bool] $Document.changed
        AbsentSystems   = [string[]] @($Document.absent_systems)
        Keepalive       = $keepalive
        RestartRequired = [bool] $Document.restart_required
        DryRun          = [bool] $Document.dry_run
        Time            = $time
    }
}

function Add-DravolinBaselineLine {
    <#
    .SYNOPSIS
    Keeps a line of a document piped in line by line, and says whether it kept it.
    .DESCRIPTION
    Get-Content without -Raw pipes a baseline file as one string per line; those lines are one
    document, applied once the pipeline ends. Content given as an argument, or piped as one
    object, is a document of its own and is not kept.
    #>
    [CmdletBinding()]
    [OutputType([bool])]
    param(
        [Parameter(Mandatory = $true)] [System.Management.Automation.PSCmdlet] $Cmdlet,
        [Parameter(Mandatory = $true)] [System.Collections.IList] $Lines,
        [object] $Content
    )
    if ($Cmdlet.ParameterSetName -ne 'Content' -or $Content -isnot [string] -or -not $Cmdlet.MyInvocation.ExpectingInput) {
        return $false
    }
    [void] $Lines.Add($Content)
    return $true
}
