# The nine settings of a service: the property the module shows, the key of
# the tool's documents, and how a value reaches the tool's command line. The
# command line reads amounts as signed 32-bit numbers and stores their bits,
# so an amount up to Max above 2147483647 goes as the negative number with
# the same bits; a null value (no maximum, the stack's default) is the switch
# value that the tool stores for it. A timeout goes to /ST and /RT by their rule: whole seconds, or 10001 to
# 11000 for 1 to 1000 ms.
$script:DravolinSettings = @(
    @{ Property = 'SendCache';        Key = 'send_cache';         Switch = 'SC';  Kind = 'Pair' }
    @{ Property = 'SendThreshold';    Key = 'send_threshold';     Switch = 'SC';  Kind = 'Pair' }
    @{ Property = 'MaxSend';          Key = 'max_send';           Switch = 'SMX'; Kind = 'Amount';  Null = 2147483647; Max = 2147483647 }
    @{ Property = 'Nagle';            Key = 'nagle';              Switch = 'NGL'; Kind = 'Boolean' }
    @{ Property = 'Keepalive';        Key = 'keepalive';          Switch = 'KA';  Kind = 'Boolean' }
    @{ Property = 'SendBuffer';       Key = 'send_buffer';        Switch = 'WSS'; Kind = 'Amount';  Null = -1; Max = 4294967294 }
    @{ Property = 'ReceiveBuffer';    Key = 'receive_buffer';     Switch = 'WSR'; Kind = 'Amount';  Null = -1; Max = 4294967294 }
    @{ Property = 'SendTimeoutMs';    Key = 'send_timeout_ms';    Switch = 'ST';  Kind = 'Timeout'; Null = 0 }
    @{ Property = 'ReceiveTimeoutMs'; Key = 'receive_timeout_ms'; Switch = 'RT';  Kind = 'Timeout'; Null = 0 }
)
$script:DravolinSignedMax = 2147483647
$script:DravolinWordSize = 4294967296
# The tool multiplies seconds into a 32-bit word of milliseconds.
$script:DravolinTimeoutMaxMs = 4294967000
$script:DravolinTimeoutMsBase = 10000
$script:DravolinLevels = @{ default = 'Default'; global = 'Global'; system = 'System' }
$script:DravolinChanges = @{ added = 'Added'; changed = 'Changed'; removed = 'Removed' }

function New-DravolinObject {
    <#
    .SYNOPSIS
    An object with the given properties, in their order, and the given type name first.
    .DESCRIPTION
    Windows PowerShell 5.1 takes a PSTypeName key as a type name only in a literal
    [pscustomobject] @{ } cast, not in a cast of a table built step by step.
    #>
    [CmdletBinding()]
    param(
        [Parameter(Mandatory = $true)] [string] $TypeName,
        [Parameter(Mandatory = $true)] [System.Collections.IDictionary] $Property
    )
    $object = New-Object -TypeName PSObject -Property $Property
    $object.PSObject.TypeNames.Insert(0, $TypeName)
    return $object
}

function Get-DravolinSettingProperty {
    <#
    .SYNOPSIS
    The property name the module shows for a key of the tool's documents.
    #>
    [CmdletBinding()]
    [OutputType([string])]
    param([Parameter(Mandatory = $true)] [string] $Key)
    foreach ($setting in $script:DravolinSettings) {
        if ($setting.Key -eq $Key) { return $setting.Property }
    }
    return $Key
}

function ConvertTo-DravolinSettingValues {
    <#
    .SYNOPSIS
    A document's settings object as an ordered table of the module's property names.
    #>
    [CmdletBinding()]
    param([object] $Settings)
    $values = [ordered] @{}
    foreach ($setting in $script:DravolinSettings) {
        $value = $null
        if ($null -ne $Settings -and $Settings.PSObject.Properties[$setting.Key]) {
            $value = $Settings.($setting.Key)
        }
        $values[$setting.Property] = $value
    }
    return $values
}

function ConvertTo-DravolinSettings {
    <#
    .SYNOPSIS
    A document's settings object as a Dravolin.Settings object, or $null for null.
    #>
    [CmdletBinding()]
    param([object] $Settings)
    if ($null -eq $Settings) { return $null }
    return New-DravolinObject -TypeName 'Dravolin.Settings' -Property (ConvertTo-DravolinSettingValues -Settings $Settings)
}

function ConvertTo-DravolinServiceSetting {
    <#
    .SYNOPSIS
    One service row of a services document as a Dravolin.ServiceSetting object.
    #>
    [CmdletBinding()]
    param(
        [Parameter(Mandatory = $true)] [object] $Row,
        [object] $Scope
    )
    $values = [ordered] @{ Id = [int] $Row.id; Name = [string] $Row.name }
    $values['Level'] = $script:DravolinLevels[[string] $Row.level]
    $settings = ConvertTo-DravolinSettingValues -Settings $Row.settings
    foreach ($property in $settings.Keys) { $values[$property] = $settings[$property] }
    $system = $null
    $environment = $null
    if ($null -ne $Scope -and $Scope.level -eq 'system') {
        $system = [string] $Scope.system
        $environment = [string] $Scope.environment
    }
    $values['System'] = $system
    $values['Environment'] = $environment
    $values['Changed'] = [string[]] @(foreach ($key in @($Row.changed)) { Get-DravolinSettingProperty -Key $key })
    return New-DravolinObject -TypeName 'Dravolin.ServiceSetting' -Property $values
}

function Select-DravolinServiceRow {
    <#
    .SYNOPSIS
    The rows of a services document that a list of service words names, as the tool resolves them.
    .DESCRIPTION
    A word is a service's id as text or its name (ASCII case); ALL as the first word names
    services 1 to 18. Each service comes once, in the order named; a word that names none is
    skipped (the tool's document has its error).
    #>
    [CmdletBinding()]
    param(
        [Parameter(Mandatory = $true)] [object[]] $Rows,
        [Parameter(Mandatory = $true)] [string[]] $Service
    )
    if ($Service.Count -gt 0 -and $Service[0] -ieq 'ALL') {
        return @($Rows | Where-Object { $_.id -ne 0 })
    }
    $chosen = New-Object -TypeName System.Collections.ArrayList
    foreach ($word in $Service) {
        foreach ($row in $Rows) {
            if (($word -ceq [string] $row.id -or [string]::Equals($word, [string] $row.name, [System.StringComparison]::OrdinalIgnoreCase)) -and
                -not $chosen.Contains($row)) {
                [void] $chosen.Add($row)
            }
        }
    }
    return @($chosen)
}

function Get-DravolinTimeoutSwitchValue {
    <#
    .SYNOPSIS
    The /ST or /RT value that stores a timeout of the given milliseconds, or $null when none does.
    #>
    [CmdletBinding()]
    param([Parameter(Mandatory = $true)] [long] $Milliseconds)
    if ($Milliseconds -eq 0) { return 0 }
    if ($Milliseconds -ge 1 -and $Milliseconds -le 1000) { return $script:DravolinTimeoutMsBase + $Milliseconds }
    if ($Milliseconds % 1000 -eq 0 -and $Milliseconds -le $script:DravolinTimeoutMaxMs) {
        $seconds = $Milliseconds / 1000
        # Seconds from 10001 to 11000 would be read as milliseconds.
        if ($seconds -le $script:DravolinTimeoutMsBase -or $seconds -gt $script:DravolinTimeoutMsBase + 1000) {
            return [long] $seconds
        }
    }
    return $null
}

function Get-DravolinValueSwitch {
    <#
    .SYNOPSIS
    The tool's value switches for the settings a caller asked for, other than the send cache pair.
    .DESCRIPTION
    Values is a table of the module's property names to the values asked for ($null: no maximum
    or the stack's default). A value the command line cannot express is a terminating error,
    before anything runs.
    #>
    [CmdletBinding()]
    [OutputType([string])]
    param(
        [Parameter(Mandatory = $true)] [System.Management.Automation.PSCmdlet] $Cmdlet,
        [Parameter(Mandatory = $true)] [System.Collections.IDictionary] $Values
    )
    foreach ($setting in $script:DravolinSettings) {
        if ($setting.Kind -eq 'Pair' -or -not $Values.Contains($setting.Property)) { continue }
        $value = $Values[$setting.Property]
        $problem = $null
        if ($setting.Kind -eq 'Boolean') {
            $number = [int] [bool] $value
        } elseif ($null -eq $value) {
            $number = $setting.Null
        } elseif ($setting.Kind -eq 'Timeout') {
            $number = $null
            if ([long] $value -ge 0) { $number = Get-DravolinTimeoutSwitchValue -Milliseconds ([long] $value) }
            if ($null -eq $number) {
                $problem = "-$($setting.Property) $value cannot be stored: a timeout is 1 to 1000 ms or whole seconds (a multiple of 1000 ms up to $($script:DravolinTimeoutMaxMs), not 10001000 to 11000000); 0 or `$null is the stack's default."
            }
        } else {
            $number = [long] $value
            if ($number -lt 0 -or $number -gt $setting.Max) {
                $problem = "-$($setting.Property) $value is outside 0 to $($setting.Max)."
            } elseif ($number -gt $script:DravolinSignedMax) {
                $number -= $script:DravolinWordSize
            }
        }
        if ($problem) {
            $Cmdlet.ThrowTerminatingError((New-DravolinErrorRecord -Id 'invalid-setting' -Message $problem -Category InvalidArgument -Target $value))
        }
        '/' + $setting.Switch + ':' + $number
    }
}
