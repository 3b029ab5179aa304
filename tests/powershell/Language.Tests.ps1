# Windows PowerShell 5.1 cannot run here, so the module is held to its
# language by reading it: every file is parsed with PowerShell's own parser,
# and what 5.1 lacks (syntax, automatic variables, cmdlet parameters) is
# refused. The checker is itself tested on a table of snippets, each of which
# it must refuse.
BeforeAll {
    Import-Module -Name (Join-Path $PSScriptRoot '../../powershell/Dravolin/Dravolin.psd1') -Force

    # Parameters that 5.1's cmdlets do not have.
    $missingParameters = @{
        'ConvertFrom-Json' = @('AsHashtable', 'Depth', 'NoEnumerate', 'DateKind')
        'ConvertTo-Json'   = @('AsArray', 'EscapeHandling')
        'ForEach-Object'   = @('Parallel', 'ThrottleLimit', 'TimeoutSeconds', 'AsJob')
        'Get-Content'      = @('AsByteStream')
        'Set-Content'      = @('AsByteStream')
        'Add-Content'      = @('AsByteStream')
        'Import-Csv'       = @('Encoding')
        'Invoke-WebRequest' = @('SkipCertificateCheck', 'Authentication', 'Token', 'SslProtocol', 'StatusCodeVariable')
        'Invoke-RestMethod' = @('SkipCertificateCheck', 'Authentication', 'Token', 'SslProtocol', 'StatusCodeVariable')
        'Select-String'    = @('Raw', 'NoEmphasis')
        'Test-Connection'  = @('TargetName', 'Ping', 'TcpPort')
        'Get-ChildItem'    = @('FollowSymlink')
        'Start-Process'    = @('Environment')
        'Split-Path'       = @('Extension', 'LeafBase')
        'Join-Path'        = @('AdditionalChildPath')
        'Get-Date'         = @('AsUTC', 'UnixTimeSeconds')
        'Sort-Object'      = @('Top', 'Bottom', 'Stable')
    }
    # Commands that 5.1 does not have.
    $missingCommands = @('Join-String', 'Test-Json', 'Get-Error', 'ConvertFrom-Markdown', 'Show-Markdown',
        'Get-Uptime', 'Remove-Alias', 'Remove-Service', 'Clear-RecycleBin', 'ConvertTo-CliXml', 'ConvertFrom-CliXml',
        'Get-PSSubsystem', 'Enable-ExperimentalFeature')
    # Encodings that 5.1's -Encoding does not know.
    $missingEncodings = @('utf8NoBOM', 'utf8BOM', 'ansi', 'latin1')
    # Automatic variables that 5.1 does not set; under strict mode they are errors there.
    $missingVariables = @('IsWindows', 'IsLinux', 'IsMacOS', 'IsCoreCLR', 'PSStyle')

    function Get-Windows51Problem {
        param([System.Management.Automation.Language.ScriptBlockAst] $Ast, [System.Management.Automation.Language.ParseError[]] $Errors)
        foreach ($parseError in $Errors) { "does not parse: $($parseError.Message)" }
        $kinds = @{
            'TernaryExpressionAst' = 'the ternary operator'
            'PipelineChainAst'     = '&& or || between pipelines'
        }
        $nodes = $Ast.FindAll({ $true }, $true)
        foreach ($node in $nodes) {
            $kind = $node.GetType().Name
            if ($kinds.ContainsKey($kind)) { "$($kinds[$kind]) at line $($node.Extent.StartLineNumber)" }
            if ($node -is [System.Management.Automation.Language.BinaryExpressionAst] -and "$($node.Operator)" -eq 'QuestionQuestion') {
                "?? at line $($node.Extent.StartLineNumber)"
            }
            if ($node -is [System.Management.Automation.Language.AssignmentStatementAst] -and "$($node.Operator)" -eq 'QuestionQuestionEquals') {
                "??= at line $($node.Extent.StartLineNumber)"
            }
            if ($node -is [System.Management.Automation.Language.MemberExpressionAst] -and $node.NullConditional) {
                "?. or ?[] at line $($node.Extent.StartLineNumber)"
            }
            if ($node -is [System.Management.Automation.Language.IndexExpressionAst] -and $node.NullConditional) {
                "?[] at line $($node.Extent.StartLineNumber)"
            }
            if ($node -is [System.Management.Automation.Language.ScriptBlockAst] -and $node.CleanBlock) {
                "a clean block at line $($node.Extent.StartLineNumber)"
            }
            if ($node -is [System.Management.Automation.Language.VariableExpressionAst] -and
                $missingVariables -contains $node.VariablePath.UserPath) {
                "`$$($node.VariablePath.UserPath) at line $($node.Extent.StartLineNumber)"
            }
            if ($node -is [System.Management.Automation.Language.CommandAst]) {
                $name = $node.GetCommandName()
                if (-not $name) { continue }
                $resolved = Get-Alias -Name $name -ErrorAction SilentlyContinue
                if ($resolved) { $name = $resolved.Definition }
                if ($missingCommands -contains $name) { "$name at line $($node.Extent.StartLineNumber)" }
                $elements = $node.CommandElements
                for ($i = 1; $i -lt $elements.Count; $i++) {
                    $element = $elements[$i]
                    if ($element -isnot [System.Management.Automation.Language.CommandParameterAst]) { continue }
                    foreach ($entry in $missingParameters.GetEnumerator()) {
                        if ($name -ne $entry.Key) { continue }
                        foreach ($parameter in $entry.Value) {
                            if ($parameter -like "$($element.ParameterName)*" -and $element.ParameterName.Length -ge 2) {
                                "$name -$parameter at line $($node.Extent.StartLineNumber)"
                            }
                        }
                    }
                    if ($element.ParameterName -eq 'Encoding') {
                        $value = if ($element.Argument) { $element.Argument } elseif ($i + 1 -lt $elements.Count) { $elements[$i + 1] } else { $null }
                        if ($value -and $missingEncodings -contains $value.Extent.Text.Trim("'", '"')) {
                            "-Encoding $($value.Extent.Text) at line $($node.Extent.StartLineNumber)"
                        }
                    }
                }
            }
        }
    }

    function Get-FileProblem {
        param([string] $Path)
        $tokens = $null
        $errors = $null
        $ast = [System.Management.Automation.Language.Parser]::ParseFile($Path, [ref] $tokens, [ref] $errors)
        Get-Windows51Problem -Ast $ast -Errors $errors
    }

    function Get-TextProblem {
        param([string] $Text)
        $tokens = $null
        $errors = $null
        $ast = [System.Management.Automation.Language.Parser]::ParseInput($Text, [ref] $tokens, [ref] $errors)
        Get-Windows51Problem -Ast $ast -Errors $errors
    }
}

Describe 'The Windows PowerShell 5.1 language check' {
    It 'refuses <Name>' -ForEach @(
        @{ Name = 'the ternary operator'; Text = '$a = $b ? 1 : 2' }
        @{ Name = 'the null-coalescing operator'; Text = '$a = $b ?? 2' }
        @{ Name = 'null-coalescing assignment'; Text = '$a ??= 2' }
        @{ Name = 'null-conditional member access'; Text = '${a}?.Length' }
        @{ Name = '&& between pipelines'; Text = 'Get-Item x && Get-Item y' }
        @{ Name = '|| between pipelines'; Text = 'Get-Item x || Get-Item y' }
        @{ Name = 'ForEach-Object -Parallel'; Text = '1..3 | ForEach-Object -Parallel { $_ }' }
        @{ Name = 'ForEach-Object -Parallel through its alias'; Text = '1..3 | % -Parallel { $_ }' }
        @{ Name = 'a clean block'; Text = 'function f { process { 1 } clean { 2 } }' }
        @{ Name = 'ConvertFrom-Json -AsHashtable'; Text = '$t | ConvertFrom-Json -AsHashtable' }
        @{ Name = 'ConvertFrom-Json -Depth'; Text = 'ConvertFrom-Json -InputObject $t -Depth 64' }
        @{ Name = '-Encoding utf8NoBOM'; Text = 'Set-Content -Path x -Value 1 -Encoding utf8NoBOM' }
        @{ Name = '-Encoding:utf8NoBOM'; Text = 'Out-File -FilePath x -Encoding:utf8NoBOM' }
        @{ Name = '-AsByteStream'; Text = 'Get-Content -Path x -AsByteStream' }
        @{ Name = 'Join-String'; Text = '1, 2 | Join-String -Separator ,' }
        @{ Name = 'Join-Path with more than one child'; Text = 'Join-Path -Path a -ChildPath b -AdditionalChildPath c' }
        @{ Name = '$IsWindows, which 5.1 does not set'; Text = 'if ($IsWindows) { 1 }' }
        @{ Name = 'a file that does not parse'; Text = 'function f {' }
    ) {
        @(Get-TextProblem -Text $_.Text).Count | Should -BeGreaterThan 0
    }

    It 'accepts what 5.1 has: <Name>' -ForEach @(
        @{ Name = 'ConvertTo-Json -Depth'; Text = 'ConvertTo-Json -InputObject $x -Depth 64' }
        @{ Name = 'ForEach-Object with a script block'; Text = '1..3 | ForEach-Object -Process { $_ }' }
        @{ Name = '-Encoding UTF8'; Text = 'Set-Content -Path x -Value 1 -Encoding UTF8' }
        @{ Name = 'splatting, whose keys are read at run time'; Text = '$o = @{ InputObject = $t }; ConvertFrom-Json @o' }
    ) {
        @(Get-TextProblem -Text $_.Text) | Should -BeNullOrEmpty
    }
}

Describe 'The module''s files in Windows PowerShell 5.1''s language' {
    It '<Name> uses only what 5.1 has' -ForEach @(
        Get-ChildItem -LiteralPath (Join-Path $PSScriptRoot '../../powershell/Dravolin') -Recurse -File -Include '*.ps1', '*.psm1', '*.psd1' |
            Sort-Object -Property FullName |
            ForEach-Object { @{ Name = $_.Name; Path = $_.FullName } }
    ) {
        @(Get-FileProblem -Path $_.Path) | Should -BeNullOrEmpty
        # 5.1 reads a file without a byte-order mark in the ANSI code page, so
        # anything beyond ASCII needs UTF-8's mark to read as written.
        $bytes = [System.IO.File]::ReadAllBytes($_.Path)
        $marked = $bytes.Length -ge 3 -and $bytes[0] -eq 0xEF -and $bytes[1] -eq 0xBB -and $bytes[2] -eq 0xBF
        if (-not $marked) { @($bytes | Where-Object { $_ -gt 0x7F }).Count | Should -Be 0 -Because 'a file beyond ASCII needs a UTF-8 byte-order mark' }
    }

    It 'the remediation pair that New-DravolinRemediation writes uses only what 5.1 has' {
        if (-not (Get-Command -Name New-DravolinRemediation -ErrorAction SilentlyContinue)) {
            Set-ItResult -Skipped -Because 'New-DravolinRemediation is not in this module yet'
            return
        }
        $folder = Join-Path ([System.IO.Path]::GetTempPath()) ('dravolin-ps-' + [guid]::NewGuid().ToString('n'))
        try {
            $baseline = Join-Path $folder 'baseline.json'
            New-Item -ItemType Directory -Path $folder | Out-Null
            [System.IO.File]::WriteAllText($baseline, '{"baseline": 1, "overrides": {"global": {"sqlhost": {"send_cache": 16384}}}}')
            New-DravolinRemediation -Path $baseline -Destination (Join-Path $folder 'out') | Out-Null
            $scripts = @(Get-ChildItem -LiteralPath (Join-Path $folder 'out') -Filter '*.ps1')
            $scripts.Count | Should -Be 2
            foreach ($script in $scripts) { @(Get-FileProblem -Path $script.FullName) | Should -BeNullOrEmpty -Because $script.Name }
        } finally {
            Remove-Item -LiteralPath $folder -Recurse -Force -ErrorAction SilentlyContinue
        }
    }
}
