# How the module hands the tool its arguments: as a list on PowerShell 7, and
# on Windows PowerShell 5.1 as one command line that the module quotes itself.
BeforeAll {
    . (Join-Path $PSScriptRoot 'Support.ps1')
    $module = Get-Module -Name Dravolin
    function ConvertTo-TestCommandLine { param([string[]] $Argument) & $module { param($a) ConvertTo-DravolinCommandLine -Argument $a } $Argument }
}

Describe 'The Windows command line built for Windows PowerShell 5.1' {
    It 'quotes <Name>' -ForEach @(
        @{ Name = 'nothing that needs no quotes'; Argument = @('/SVC:4', '/SC:16384,4096'); Line = '/SVC:4 /SC:16384,4096' }
        @{ Name = 'a value with a blank'; Argument = @('/SYS:HOST A'); Line = '"/SYS:HOST A"' }
        @{ Name = 'an empty argument'; Argument = @('/SVC:4', ''); Line = '/SVC:4 ""' }
        @{ Name = 'a quote, escaped inside quotes'; Argument = @('/SYS:HOST "B" 2'); Line = '"/SYS:HOST \"B\" 2"' }
        @{ Name = 'a lone quote without blanks'; Argument = @('/SYS:a"b'); Line = '"/SYS:a\"b"' }
        @{ Name = 'backslashes before a quote, doubled'; Argument = @('/SYS:a\"b'); Line = '"/SYS:a\\\"b"' }
        @{ Name = 'backslashes at the end of a quoted argument, doubled'; Argument = @('/APPLY:C:\base line\'); Line = '"/APPLY:C:\base line\\"' }
        @{ Name = 'backslashes elsewhere, as they are'; Argument = @('/APPLY:\\server\share\b.json'); Line = '/APPLY:\\server\share\b.json' }
        @{ Name = 'a tab'; Argument = @("/SYS:a`tb"); Line = "`"/SYS:a`tb`"" }
    ) {
        ConvertTo-TestCommandLine -Argument $_.Argument | Should -BeExactly $_.Line
    }

    It 'is split back into the same arguments by the Windows rules' {
        # .NET splits ProcessStartInfo.Arguments by the rules of Windows'
        # C runtime on every platform; a program that prints its arguments
        # shows what a Windows program would receive.
        $arguments = @('/SYS:HOST "B" 2', 'a\\"b', 'C:\x y\', '', 'tail\', '"', '\\server\share', "tab`there")
        $printer = @('-c', 'printf "%s\0" "$@"', 'sh')
        $start = New-Object -TypeName System.Diagnostics.ProcessStartInfo
        $start.FileName = '/bin/sh'
        $start.Arguments = ConvertTo-TestCommandLine -Argument ($printer + $arguments)
        $start.RedirectStandardOutput = $true
        $start.UseShellExecute = $false
        $process = [System.Diagnostics.Process]::Start($start)
        $output = $process.StandardOutput.ReadToEnd()
        $process.WaitForExit()
        $received = $output.Split([char] 0)
        $received[0..($received.Count - 2)] | Should -BeExactly $arguments
    }
}

Describe 'Finding the tool' {
    BeforeEach {
        $saved = @{ Exe = $env:DRAVOLIN_EXE; Path = $env:PATH }
        $place = New-TestPlace
    }
    AfterEach {
        $env:DRAVOLIN_EXE = $saved.Exe
        $env:PATH = $saved.Path
        Remove-TestPlace -Place $place
    }

    It 'is one clear error when DRAVOLIN_EXE names no file' {
        $env:DRAVOLIN_EXE = Join-Path $place.Root 'no such dravolin'
        $failure = $null
        try { Get-DravolinSetting -ErrorVariable all } catch { $failure = $_ }
        $failure.FullyQualifiedErrorId | Should -Be 'tool-not-found,Get-DravolinSetting'
        $failure.Exception.Message | Should -BeLike '*DRAVOLIN_EXE*no such dravolin*'
    }

    It 'takes dravolin on PATH when DRAVOLIN_EXE is not set, and says so when PATH has none' -Skip:([bool] $env:DRAVOLIN_TEST_REGISTRY) {
        $folder = Join-Path $place.Root 'bin'
        New-Item -ItemType Directory -Path $folder | Out-Null
        New-Item -ItemType SymbolicLink -Path (Join-Path $folder 'dravolin') -Target $saved.Exe | Out-Null
        Remove-Item Env:DRAVOLIN_EXE
        $env:PATH = $folder + [System.IO.Path]::PathSeparator + $saved.Path
        @(Get-DravolinSetting).Count | Should -Be 19
        $env:PATH = Join-Path $place.Root 'empty'
        { Get-DravolinSetting } | Should -Throw -ErrorId 'tool-not-found,Get-DravolinSetting'
    }

    It 'takes on Windows the install folder that the MSI records in its uninstall entry' -Skip:([bool] $env:DRAVOLIN_TEST_REGISTRY) {
        $folder = Join-Path $place.Root 'Program Files/dravolin'
        New-Item -ItemType Directory -Path $folder | Out-Null
        Copy-Item -LiteralPath $saved.Exe -Destination (Join-Path $folder 'dravolin.exe')
        Remove-Item Env:DRAVOLIN_EXE
        $env:PATH = Join-Path $place.Root 'empty'
        Mock -ModuleName Dravolin Test-DravolinOnWindows { $true }
        Mock -ModuleName Dravolin Get-DravolinUninstallEntry {
            # Another product first, and one of another publisher with the same name.
            [pscustomobject] @{ DisplayName = 'Velocan Client'; Publisher = 'Velocan'; InstallLocation = 'C:\Velocan\' }
            [pscustomobject] @{ DisplayName = 'dravolin'; Publisher = 'someone else'; InstallLocation = 'C:\elsewhere\' }
            [pscustomobject] @{ DisplayName = 'dravolin'; Publisher = 'the dravolin authors'; InstallLocation = $folder }
        }
        @(Get-DravolinSetting).Count | Should -Be 19
        Remove-Item -LiteralPath (Join-Path $folder 'dravolin.exe')
        $failure = $null
        try { Get-DravolinSetting } catch { $failure = $_ }
        $failure.FullyQualifiedErrorId | Should -Be 'tool-not-found,Get-DravolinSetting'
        $failure.Exception.Message | Should -BeLike "*$folder*PATH*"
    }

    It 'is an error, not an empty answer, when the program gives no JSON document' -Skip:([bool] $env:DRAVOLIN_TEST_REGISTRY) {
        $env:DRAVOLIN_EXE = (Get-Command -Name true -CommandType Application | Select-Object -First 1).Source
        { Get-DravolinSetting } | Should -Throw -ErrorId 'tool-failed,Get-DravolinSetting'
    }
}
