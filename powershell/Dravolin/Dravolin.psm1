# The module's functions live one to a file: Private/ holds what they share
# (finding and running the tool, reading its documents, making error
# records), Public/ the exported functions. The manifest's FunctionsToExport
# is the list of what a user sees.
Set-StrictMode -Version 2.0

foreach ($folder in 'Private', 'Public') {
    $path = Join-Path -Path $PSScriptRoot -ChildPath $folder
    if (Test-Path -LiteralPath $path) {
        foreach ($file in Get-ChildItem -LiteralPath $path -Filter '*.ps1' | Sort-Object -Property Name) {
            . $file.FullName
        }
    }
}
