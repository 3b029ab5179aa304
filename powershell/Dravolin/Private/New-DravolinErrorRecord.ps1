# What kind of failure each of the tool's error ids is, for PowerShell's
# error categories; an id not listed is NotSpecified.
$script:DravolinErrorCategories = @{
    'invalid-syntax'           = 'InvalidArgument'
    'no-service-list'          = 'InvalidArgument'
    'no-such-service'          = 'ObjectNotFound'
    'no-such-system'           = 'ObjectNotFound'
    'invalid-nagle'            = 'InvalidArgument'
    'invalid-keepalive'        = 'InvalidArgument'
    'invalid-send-cache'       = 'InvalidArgument'
    'invalid-set-to'           = 'InvalidArgument'
    'store-unusable'           = 'ReadError'
    'store-read-only'          = 'PermissionDenied'
    'store-locked'             = 'ResourceBusy'
    'store-write-failed'       = 'WriteError'
    'store-unconfirmed'        = 'WriteError'
    'clear-failed'             = 'WriteError'
    'enumeration-failed'       = 'ReadError'
    'invalid-keepalive-values' = 'InvalidArgument'
    'keepalive-write-failed'   = 'WriteError'
    'invalid-baseline'         = 'InvalidData'
    'baseline-unreadable'      = 'ReadError'
    'invalid-setting'          = 'InvalidArgument'
    'tool-not-found'           = 'ObjectNotFound'
    'tool-failed'              = 'InvalidResult'
}

function New-DravolinErrorRecord {
    <#
    .SYNOPSIS
    An error record whose FullyQualifiedErrorId begins with the given id.
    #>
    [CmdletBinding()]
    [OutputType([System.Management.Automation.ErrorRecord])]
    param(
        [Parameter(Mandatory = $true)] [string] $Id,
        [Parameter(Mandatory = $true)] [string] $Message,
        [System.Management.Automation.ErrorCategory] $Category = 'NotSpecified',
        [object] $Target
    )
    $exception = New-Object -TypeName System.InvalidOperationException -ArgumentList $Message
    return New-Object -TypeName System.Management.Automation.ErrorRecord -ArgumentList @(
        $exception, $Id, $Category, $Target)
}

function ConvertFrom-DravolinToolError {
    <#
    .SYNOPSIS
    The error record of one entry of a document's errors: the tool's id, its words, its place.
    #>
    [CmdletBinding()]
    [OutputType([System.Management.Automation.ErrorRecord])]
    param([Parameter(Mandatory = $true)] [object] $ToolError)
    $message = [string] $ToolError.id + ': ' + [string] $ToolError.message
    $target = $null
    foreach ($key in 'place', 'system', 'name', 'code') {
        $property = $ToolError.PSObject.Properties[$key]
        if ($property -and $null -ne $property.Value) {
            if ($null -eq $target) { $target = $property.Value }
            # The place is part of what a user must read; the tool's own words usually hold it.
            if ($key -eq 'place' -and $message.IndexOf([string] $property.Value, [System.StringComparison]::Ordinal) -lt 0) {
                $message += " (at $($property.Value))"
            }
        }
    }
    $category = 'NotSpecified'
    if ($script:DravolinErrorCategories.ContainsKey([string] $ToolError.id)) {
        $category = $script:DravolinErrorCategories[[string] $ToolError.id]
    }
    return New-DravolinErrorRecord -Id ([string] $ToolError.id) -Message $message -Category $category -Target $target
}

function Write-DravolinToolError {
    <#
    .SYNOPSIS
    The errors of a document as error records of the calling function.
    .DESCRIPTION
    When the action failed as a whole, the first error terminates the call (the others are
    written first, so none is lost); when the run was partly done, each is a non-terminating
    error and the caller goes on to return what the run did.
    #>
    [CmdletBinding()]
    param(
        [Parameter(Mandatory = $true)] [System.Management.Automation.PSCmdlet] $Cmdlet,
        [Parameter(Mandatory = $true)] [object] $Document,
        [switch] $Failed
    )
    $records = @(foreach ($toolError in @($Document.errors)) { ConvertFrom-DravolinToolError -ToolError $toolError })
    if ($records.Count -eq 0) { return }
    if ($Failed) {
        for ($i = 1; $i -lt $records.Count; $i++) { $Cmdlet.WriteError($records[$i]) }
        $Cmdlet.ThrowTerminatingError($records[0])
    }
    foreach ($record in $records) { $Cmdlet.WriteError($record) }
}
