# Errors after which a services run did nothing it was asked: the command
# line, the system, or the store itself.
$script:DravolinServicesFailures = @(
    'invalid-syntax', 'no-service-list', 'no-such-system',
    'store-unusable', 'store-read-only', 'store-locked', 'store-write-failed', 'store-unconfirmed'
)

function Invoke-DravolinServices {
    <#
    .SYNOPSIS
    Runs one /SVC command line and returns its document, its errors written as error records.
    .DESCRIPTION
    The run failed as a whole (a terminating error) when it handled no service, showed no report,
    or met an error of the command line, the system or the store; otherwise each error (a name
    that matches no service, a value the tool refused) is a non-terminating error.
    #>
    [CmdletBinding()]
    param(
        [Parameter(Mandatory = $true)] [System.Management.Automation.PSCmdlet] $Cmdlet,
        [Parameter(Mandatory = $true)] [string[]] $Service,
        [AllowEmptyString()] [string] $System,
        [string[]] $Switch = @(),
        [switch] $DryRun
    )
    $arguments = @(('/SVC:' + ($Service -join ',')))
    if ($System) { $arguments += '/SYS:' + $System }
    $arguments += $Switch
    if ($DryRun) { $arguments += '/WHATIF' }
    $document = Invoke-DravolinTool -Cmdlet $Cmdlet -Argument $arguments
    $failed = $null -eq $document.services -or -not $document.handled -or
        @($document.errors | Where-Object { $script:DravolinServicesFailures -contains $_.id }).Count -gt 0
    Write-DravolinToolError -Cmdlet $Cmdlet -Document $document -Failed:$failed
    return $document
}

function Get-DravolinScopeText {
    <#
    .SYNOPSIS
    The level a command addresses, in words, for confirmations.
    #>
    [CmdletBinding()]
    [OutputType([string])]
    param([AllowEmptyString()] [string] $System)
    if ($System) { return "system '$System'" }
    return 'the global level'
}

function Add-DravolinServiceRequest {
    <#
    .SYNOPSIS
    Adds services from one pipeline object to the request of their level.
    .DESCRIPTION
    Services piped in are gathered by level (a system, or '' for the global level) so that each
    level takes one /SVC run, whatever the number of objects piped.
    #>
    [CmdletBinding()]
    param(
        [Parameter(Mandatory = $true)] [System.Collections.IDictionary] $Requests,
        [Parameter(Mandatory = $true)] [string[]] $Service,
        [AllowEmptyString()] [string] $System
    )
    $key = if ($System) { $System } else { '' }
    if (-not $Requests.Contains($key)) { $Requests[$key] = New-Object -TypeName System.Collections.ArrayList }
    foreach ($word in $Service) { [void] $Requests[$key].Add($word) }
}
