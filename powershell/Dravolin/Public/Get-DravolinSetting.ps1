function Get-DravolinSetting {
    <#
    .SYNOPSIS
    Gets the Velocan client's TCP performance settings in force for each service.

    .DESCRIPTION
    Runs dravolin /SVC as a dry run, which reads the override store and writes nothing (a store
    that does not exist is not created), and returns one Dravolin.ServiceSetting object per
    service: its Id and Name, the Level its settings come from (Default, Global or System), the
    nine settings, and the System and Environment read (both $null at the global level). A
    setting that the store leaves to the TCP/IP stack (buffers, timeouts) or that has no limit
    (MaxSend) is $null.

    .PARAMETER Service
    The services to get, by id (0 to 18) or name; ALL names services 1 to 18. Without it, all 19
    services. A name that matches no service is a non-terminating error.

    .PARAMETER System
    A system of the active environment: the settings in force for that system. Without it, the
    global level.

    .EXAMPLE
    Get-DravolinSetting
    Shows all services' settings at the global level as a table.

    .EXAMPLE
    Get-DravolinSetting -Service sqlhost, jobexec -System HOSTA
    Gets the two services' settings in force for system HOSTA.

    .EXAMPLE
    Get-DravolinSetting | Where-Object Level -ne 'Default'
    Lists the services that have an override.

    .OUTPUTS
    Dravolin.ServiceSetting
    #>
    [CmdletBinding()]
    [OutputType('Dravolin.ServiceSetting')]
    param(
        [Parameter(Position = 0)]
        [ValidateNotNullOrEmpty()]
        [ValidatePattern('^[^,]+$')]
        [string[]] $Service,

        [ValidateNotNullOrEmpty()]
        [string] $System
    )
    $words = if ($Service) { $Service } else { @('ALL') }
    $arguments = @(('/SVC:' + ($words -join ',')), '/WHATIF')
    if ($System) { $arguments += '/SYS:' + $System }
    $document = Invoke-DravolinTool -Cmdlet $PSCmdlet -Argument $arguments
    $failed = $null -eq $document.services -or
        @($document.errors | Where-Object { $_.id -eq 'no-such-system' }).Count -gt 0
    Write-DravolinToolError -Cmdlet $PSCmdlet -Document $document -Failed:$failed
    $rows = @($document.services)
    if ($Service) { $rows = Select-DravolinServiceRow -Rows $rows -Service $Service }
    foreach ($row in $rows) { ConvertTo-DravolinServiceSetting -Row $row -Scope $document.scope }
}
