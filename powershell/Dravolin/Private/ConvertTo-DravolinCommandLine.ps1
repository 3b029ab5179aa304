function ConvertTo-DravolinCommandLine {
    <#
    .SYNOPSIS
    One Windows command line that a program's C runtime splits back into exactly the given arguments.
    .DESCRIPTION
    Windows PowerShell 5.1 runs on .NET Framework, whose ProcessStartInfo takes one command-line
    string, and its own native-command quoting loses embedded quotes. This builds the string by
    the rules that CommandLineToArgvW and the C runtime read: an argument that is empty or holds
    a blank, a tab or a quote is put in quotes; a quote inside is escaped with a backslash, and
    the backslashes right before a quote (or before the closing quote) are doubled.
    .EXAMPLE
    ConvertTo-DravolinCommandLine -Argument '/SVC:4', '/SYS:HOST "A"'
    /SVC:4 "/SYS:HOST \"A\""
    #>
    [CmdletBinding()]
    [OutputType([string])]
    param(
        [Parameter(Mandatory = $true)]
        [AllowEmptyCollection()]
        [AllowEmptyString()]
        [string[]] $Argument
    )
    $quoted = foreach ($text in $Argument) {
        if ($text.Length -gt 0 -and $text -notmatch '[\s"]') {
            $text
            continue
        }
        $builder = New-Object -TypeName System.Text.StringBuilder
        [void] $builder.Append('"')
        $backslashes = 0
        foreach ($character in $text.ToCharArray()) {
            if ($character -eq '\') {
                $backslashes++
                continue
            }
            if ($character -eq '"') {
                [void] $builder.Append('\', 2 * $backslashes + 1)
            } elseif ($backslashes -gt 0) {
                [void] $builder.Append('\', $backslashes)
            }
            $backslashes = 0
            [void] $builder.Append($character)
        }
        # Before the closing quote, each backslash is doubled so that it stays a backslash.
        [void] $builder.Append('\', 2 * $backslashes)
        [void] $builder.Append('"')
        $builder.ToString()
    }
    return (@($quoted) -join ' ')
}
