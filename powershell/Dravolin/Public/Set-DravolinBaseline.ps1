function Set-DravolinBaseline {
    <#
    .SYNOPSIS
    Brings this PC to a baseline document: the store's overrides, and the keepalive pair when the document names one.

    .DESCRIPTION
    Runs dravolin /APPLY:<baseline>. The document is checked whole before anything is written;
    the store's changes are made together or not at all. Returns a Dravolin.BaselineResult
    object: Changes (Dravolin.BaselineChange objects), Changed, AbsentSystems (the systems the
    document names that this PC's store does not list, each also a warning: their overrides are
    skipped), Keepalive and RestartRequired (a Windows keepalive value changed: it takes effect
    at the next boot). A document that is not valid, or a store that cannot be written, is a
    terminating error whose message gives the place in the document; an error after some
    changes were kept is a non-terminating error beside the result. -WhatIf runs the tool's
    check and says what would change, writing nothing.

    Overrides belong to the user (run it as the user whose store it is); the keepalive pair to
    the machine (run it as an administrator).

    .PARAMETER Path
    The baseline document's file.

    .PARAMETER Content
    The baseline document itself: its JSON text, or an object such as a hashtable or what
    Export-DravolinBaseline returns. Texts piped in one by one, as Get-Content gives a file's
    lines, are one document.

    .EXAMPLE
    Set-DravolinBaseline -Path \\server\share\baseline.json
    Applies the fleet's baseline.

    .EXAMPLE
    Set-DravolinBaseline -Path .\baseline.json -WhatIf
    Says what the apply would change, one line per change.

    .EXAMPLE
    Export-DravolinBaseline | Set-DravolinBaseline -Confirm:$false
    Applies this PC's own export: removes what the export leaves out, nothing else.

    .EXAMPLE
    $result = Set-DravolinBaseline -Path .\keepalive.json
    if ($result.RestartRequired) { Restart-Computer -Confirm }

    .OUTPUTS
    Dravolin.BaselineResult
    #>
    [CmdletBinding(SupportsShouldProcess = $true, DefaultParameterSetName = 'Path')]
    [OutputType('Dravolin.BaselineResult')]
    param(
        [Parameter(Mandatory = $true, Position = 0, ParameterSetName = 'Path')]
        [ValidateNotNullOrEmpty()]
        [string] $Path,

        [Parameter(Mandatory = $true, ParameterSetName = 'Content', ValueFromPipeline = $true)]
        [ValidateNotNull()]
        [object] $Content
    )
    begin {
        # Lines piped in one by one (Get-Content without -Raw) are one document.
        $lines = New-Object -TypeName System.Collections.ArrayList
        function Invoke-DravolinBaselineCommand {
            param([object] $Content)
            $source = Get-DravolinBaselineArgument -Cmdlet $PSCmdlet -Path $Path -Content $Content
            if ($WhatIfPreference) {
                $document = Invoke-DravolinApply -Cmdlet $PSCmdlet -Source $source -DryRun
                $changes = @(ConvertTo-DravolinBaselineChange -Document $document)
                foreach ($change in $changes) {
                    [void] $PSCmdlet.ShouldProcess((Get-DravolinChangeText -Change $change), 'Apply the baseline')
                }
                if ($changes.Count -eq 0) { [void] $PSCmdlet.ShouldProcess($source.Target, 'Apply the baseline (it already holds)') }
                return
            }
            if (-not $PSCmdlet.ShouldProcess($source.Target, 'Apply the baseline')) { return }
            $document = Invoke-DravolinApply -Cmdlet $PSCmdlet -Source $source
            ConvertTo-DravolinBaselineResult -Document $document
        }
    }
    process {
        if (Add-DravolinBaselineLine -Cmdlet $PSCmdlet -Lines $lines -Content $Content) { return }
        Invoke-DravolinBaselineCommand -Content $Content
    }
    end {
        if ($lines.Count -gt 0) { Invoke-DravolinBaselineCommand -Content ($lines -join "`n") }
    }
}

