function Test-DravolinBaseline {
    <#
    .SYNOPSIS
    Tests whether this PC holds a baseline document: $true when it holds, $false when it drifts.

    .DESCRIPTION
    Runs dravolin /APPLY:<baseline> /WHATIF, the check, which writes nothing. Returns $true when
    the store (and the keepalive pair, when the document names one) hold the document and $false
    when the apply would change something. A document that cannot be read or is not a valid
    baseline, or a store that cannot be read, is a terminating error (its id, such as
    invalid-baseline, begins the FullyQualifiedErrorId, and its message gives the place in the
    document): never $false. Each system the document names that this PC's store does not list
    is a warning. With -Detailed, returns the changes that the apply would make as
    Dravolin.BaselineChange objects instead (none when it holds).

    .PARAMETER Path
    The baseline document's file.

    .PARAMETER Content
    The baseline document itself: its JSON text, or an object such as a hashtable or what
    Export-DravolinBaseline returns. Texts piped in one by one, as Get-Content gives a file's
    lines, are one document.

    .PARAMETER Detailed
    Returns the changes instead of $true or $false.

    .EXAMPLE
    Test-DravolinBaseline -Path .\baseline.json
    True when this PC holds the baseline.

    .EXAMPLE
    Test-DravolinBaseline -Path .\baseline.json -Detailed | Format-Table
    Lists what an apply would change.

    .EXAMPLE
    Test-DravolinBaseline -Content @{ baseline = 1; overrides = @{ global = @{ sqlhost = @{ send_cache = 16384 } } } }
    Tests a document built in PowerShell.

    .OUTPUTS
    System.Boolean, or Dravolin.BaselineChange with -Detailed.
    #>
    [CmdletBinding(DefaultParameterSetName = 'Path')]
    [OutputType([bool])]
    [OutputType('Dravolin.BaselineChange')]
    param(
        [Parameter(Mandatory = $true, Position = 0, ParameterSetName = 'Path')]
        [ValidateNotNullOrEmpty()]
        [string] $Path,

        [Parameter(Mandatory = $true, ParameterSetName = 'Content', ValueFromPipeline = $true)]
        [ValidateNotNull()]
        [object] $Content,

        [switch] $Detailed
    )
    begin {
        # Lines piped in one by one (Get-Content without -Raw) are one document.
        $lines = New-Object -TypeName System.Collections.ArrayList
        function Invoke-DravolinBaselineCommand {
            param([object] $Content)
            $source = Get-DravolinBaselineArgument -Cmdlet $PSCmdlet -Path $Path -Content $Content
            $document = Invoke-DravolinApply -Cmdlet $PSCmdlet -Source $source -DryRun -Check
            if ($Detailed) {
                ConvertTo-DravolinBaselineChange -Document $document
            } else {
                -not [bool] $document.changed
            }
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

