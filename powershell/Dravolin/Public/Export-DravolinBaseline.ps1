function Export-DravolinBaseline {
    <#
    .SYNOPSIS
    Exports the store's overrides as a baseline document: as an object, or into a file.

    .DESCRIPTION
    Runs dravolin /EXPORT. Without -Path, returns the document as an object (baseline and
    overrides, with the global level and every system some environment lists), which
    ConvertTo-Json writes back as JSON and Test-DravolinBaseline and Set-DravolinBaseline take as
    -Content. With -Path, the tool writes the document into the file (a temporary file beside
    it, renamed over it) and the file is returned. Records the export leaves out (unknown
    services, systems no environment lists) are warnings. The keepalive pair belongs to the
    machine and is never exported.

    .PARAMETER Path
    The file to write.

    .EXAMPLE
    Export-DravolinBaseline -Path .\baseline.json
    Captures this PC's overrides as the fleet's baseline.

    .EXAMPLE
    (Export-DravolinBaseline).overrides.global
    Shows the global overrides as the document holds them.

    .OUTPUTS
    System.Management.Automation.PSCustomObject, or System.IO.FileInfo with -Path.
    #>
    [CmdletBinding(SupportsShouldProcess = $true)]
    [OutputType([System.Management.Automation.PSCustomObject], [System.IO.FileInfo])]
    param(
        [Parameter(Position = 0)]
        [ValidateNotNullOrEmpty()]
        [string] $Path
    )
    if (-not $Path) {
        $document = Invoke-DravolinTool -Cmdlet $PSCmdlet -Argument @('/EXPORT')
        Write-DravolinToolError -Cmdlet $PSCmdlet -Document $document -Failed
        return $document.baseline
    }
    $full = $PSCmdlet.SessionState.Path.GetUnresolvedProviderPathFromPSPath($Path)
    if (-not $PSCmdlet.ShouldProcess($full, 'Write the baseline')) { return }
    $document = Invoke-DravolinTool -Cmdlet $PSCmdlet -Argument @("/EXPORT:$full")
    Write-DravolinToolError -Cmdlet $PSCmdlet -Document $document -Failed
    Get-Item -LiteralPath $full
}
