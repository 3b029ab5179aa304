# Get-DravolinRunLog on logs of dravolin-apply.cmd: logs laid out by hand from
# documents the built tool wrote, and logs that dravolin-apply.cmd itself wrote
# under wine with the Windows build. That part runs with the Windows build's
# suites, which name its folder, so that it always runs the script and tool
# of the same build.
BeforeDiscovery {
    $windowsBin = $env:DRAVOLIN_TEST_WINDOWS_BIN
    $wineReady = [bool] $windowsBin -and
        (Test-Path -LiteralPath (Join-Path "$windowsBin" 'dravolin.exe')) -and
        (Test-Path -LiteralPath (Join-Path "$windowsBin" 'dravolin-apply.cmd'))
}

BeforeAll {
    $root = Resolve-Path -LiteralPath (Join-Path $PSScriptRoot '../..')
    Import-Module (Join-Path $root 'powershell/Dravolin/Dravolin.psd1') -Force
    $tool = $env:DRAVOLIN_EXE

    # The JSON document of a tool run on a store of its own.
    function Get-ToolDocument([string]$Store, [string[]]$Arguments) {
        $saved = $env:VELOCAN_STORE
        $env:VELOCAN_STORE = $Store
        try { (& $tool @Arguments '/FO:JSON' 2>$null) -join '' } finally { $env:VELOCAN_STORE = $saved }
    }

    $store = Join-Path $TestDrive 'store.db'
    $baseline = Join-Path $TestDrive 'baseline.json'
    Set-Content -LiteralPath $baseline -Value '{ "baseline": 1, "overrides": { "global": { "sqlhost": { "send_cache": 16384, "send_threshold": 4096 } } } }'
    $null = Get-ToolDocument $store @('/SVC:sqlhost', '/SC:8192,1024')
    $drift = Get-ToolDocument $store @("/APPLY:$baseline", '/WHATIF')
    $applied = Get-ToolDocument $store @("/APPLY:$baseline")
    $holds = Get-ToolDocument $store @("/APPLY:$baseline", '/WHATIF')
    $bad = Join-Path $TestDrive 'bad.json'
    Set-Content -LiteralPath $bad -Value '{ "baseline": 2 }'
    $refused = Get-ToolDocument $store @("/APPLY:$bad")

    function Write-Log([string]$Path, [string[]]$Lines, [string]$LineEnd = "`n") {
        New-Item -ItemType Directory -Path (Split-Path $Path) -Force | Out-Null
        [System.IO.File]::WriteAllText($Path, ($Lines -join $LineEnd) + $LineEnd, (New-Object System.Text.UTF8Encoding $false))
    }
    $pc042 = @(
        '---- 2027-01-04T10:15:30+01:00 check exit 2 on PC042 as jane', $drift
        '---- 2027-01-04T10:16:02+01:00 apply exit 0 on PC042 as jane', $applied
    )
    $pc043 = @(
        '---- 2027-01-04T11:00:00-05:00 apply exit 1 on PC043 as Jörg Q. Admin', $refused
        '---- - apply exit 20 on PC043 as svc intune'
        '---- 2027-01-05T08:00:00Z check exit 0 on PC043 as jane', $holds
    )
    $share = Join-Path $TestDrive 'share'
    Write-Log (Join-Path $share 'PC042/apply.log') $pc042
    Write-Log (Join-Path $share 'PC043/apply.log') $pc043 "`r`n"
    Write-Log (Join-Path $share 'PC043/notes.txt') @('---- 2027-01-04T10:15:30+01:00 apply exit 0 on NOTALOG as x', $applied)
    $entries = @(Get-DravolinRunLog -Path $share)
}

Describe 'Get-DravolinRunLog' {
    It 'reads every run of every *.log in a folder and the folders below it, in order' {
        $entries.Count | Should -Be 5
        $entries | ForEach-Object { $_.PSObject.TypeNames[0] } | Sort-Object -Unique | Should -Be 'Dravolin.RunLogEntry'
        ($entries | ForEach-Object { "$($_.ComputerName) $($_.Mode) $($_.ExitCode)" }) |
            Should -Be @('PC042 check 2', 'PC042 apply 0', 'PC043 apply 1', 'PC043 apply 20', 'PC043 check 0')
    }

    It 'reads <Name>' -ForEach @(
        @{ Name = 'a check that found drift'; Index = 0; User = 'jane'; Time = '2027-01-04T10:15:30+01:00'; Changed = $true; Changes = 1; Errors = @() }
        @{ Name = 'an apply that changed the store'; Index = 1; User = 'jane'; Time = '2027-01-04T10:16:02+01:00'; Changed = $true; Changes = 1; Errors = @() }
        @{ Name = 'a refused document, with a user name of several words beyond ASCII, from a CR LF log'; Index = 2; User = 'Jörg Q. Admin'; Time = '2027-01-04T11:00:00-05:00'; Changed = $false; Changes = 0; Errors = @('invalid-baseline') }
        @{ Name = 'a run that gave no document'; Index = 3; User = 'svc intune'; Time = $null; Changed = $null; Changes = 0; Errors = @() }
        @{ Name = 'a time in UTC'; Index = 4; User = 'jane'; Time = '2027-01-05T08:00:00+00:00'; Changed = $false; Changes = 0; Errors = @() }
    ) {
        $entry = $entries[$Index]
        $entry.UserName | Should -BeExactly $User
        if ($null -eq $Time) {
            $entry.Time | Should -BeNullOrEmpty
        } else {
            $entry.Time | Should -BeOfType [System.DateTimeOffset]
            $entry.Time.ToString('yyyy-MM-ddTHH:mm:sszzz', [System.Globalization.CultureInfo]::InvariantCulture) | Should -Be $Time
        }
        $entry.Changed | Should -Be $Changed
        @($entry.Changes).Count | Should -Be $Changes
        @($entry.Errors | ForEach-Object { $_.Id }) | Should -Be $Errors
    }

    It 'gives each change as a Dravolin.BaselineChange with the settings before and after' {
        $change = $entries[1].Changes[0]
        $change.PSObject.TypeNames[0] | Should -Be 'Dravolin.BaselineChange'
        "$($change.Level) $($change.System) $($change.Service) $($change.Change)" | Should -Be 'Global  sqlhost Changed'
        "$($change.Before.SendCache) -> $($change.After.SendCache)" | Should -Be '8192 -> 16384'
        $entries[2].Errors[0].Place | Should -Be 'baseline'
    }

    It 'makes a fleet''s table with Group-Object and Where-Object' {
        $last = $entries | Group-Object ComputerName | ForEach-Object { $_.Group | Sort-Object Time | Select-Object -Last 1 }
        ($last | ForEach-Object { "$($_.ComputerName) $($_.ExitCode)" }) | Should -Be @('PC042 0', 'PC043 0')
        @($entries | Where-Object { $_.Errors } | ForEach-Object { $_.ComputerName }) | Should -Be @('PC043')
    }

    It 'reads the logs of dravolin 1.2.0, with no names and no time' {
        $old = Join-Path $TestDrive 'old.log'
        Write-Log $old @('---- Mon 01/04/2027 10:15:30.12 exit code 3010', $applied, '---- 04.01.2027 10:20:01,55 exit code 1', $refused) "`r`n"
        $read = @(Get-DravolinRunLog -Path $old)
        ($read | ForEach-Object { "$($_.ExitCode) $($_.Mode) $($_.Changed) [$($_.ComputerName)][$($_.UserName)][$($_.Time)]" }) |
            Should -Be @('3010 apply True [][][]', '1 apply False [][][]')
    }

    It 'takes files from the pipeline, and names a path that does not exist without stopping' {
        $files = Get-ChildItem -LiteralPath $share -Recurse -Filter *.log
        @($files | Get-DravolinRunLog).Count | Should -Be 5
        $read = @(Get-DravolinRunLog -Path (Join-Path $TestDrive 'nowhere.log'), (Join-Path $share 'PC042/apply.log') -ErrorVariable failed -ErrorAction SilentlyContinue)
        $read.Count | Should -Be 2
        $failed.Count | Should -Be 1
        $failed[0].FullyQualifiedErrorId | Should -BeLike 'run-log-not-found,*'
    }

    It 'warns of a run whose document is damaged and still gives its header' {
        $damaged = Join-Path $TestDrive 'damaged.log'
        Write-Log $damaged @('---- 2027-01-04T10:15:30+01:00 apply exit 0 on PC050 as jane', '{"tool":"dravolin",')
        $read = @(Get-DravolinRunLog -Path $damaged -WarningVariable warned -WarningAction SilentlyContinue)
        "$($read.ComputerName) $($read.ExitCode) [$($read.Changed)]" | Should -Be 'PC050 0 []'
        $warned | Should -Match 'damaged.log:2: .*not JSON'
    }
}

Describe 'Get-DravolinRunLog on the logs dravolin-apply.cmd writes under wine' -Tag 'Store' -Skip:(-not $wineReady) {
    BeforeAll {
        $windowsBin = $env:DRAVOLIN_TEST_WINDOWS_BIN
        $work = Join-Path $TestDrive 'wine'
        New-Item -ItemType Directory -Path $work | Out-Null
        Copy-Item -LiteralPath (Join-Path $windowsBin 'dravolin.exe'), (Join-Path $windowsBin 'dravolin-apply.cmd') -Destination $work
        # The registry store of a key of this run's own in the build's prefix.
        $key = "Software\dravolin-runlog-test-$([guid]::NewGuid())"
        $wineVariables = @{ WINEPREFIX = $env:WINEPREFIX; VELOCAN_STORE = $key; WINEDEBUG = '-all' }
        # A program under wine in the work folder: its output lines, then its exit code.
        function Invoke-WineOutput([string[]]$Arguments) {
            $saved = @{}
            foreach ($name in $wineVariables.Keys) { $saved[$name] = [System.Environment]::GetEnvironmentVariable($name); [System.Environment]::SetEnvironmentVariable($name, $wineVariables[$name]) }
            Push-Location -LiteralPath $work
            try {
                & (Join-Path $root 'cmake/wine-run') @Arguments 2>$null | ForEach-Object { $_.TrimEnd() }
                $LASTEXITCODE
            } finally {
                Pop-Location
                foreach ($name in $saved.Keys) { [System.Environment]::SetEnvironmentVariable($name, $saved[$name]) }
            }
        }
        function Invoke-Wine([string[]]$Arguments) { @(Invoke-WineOutput $Arguments)[-1] }
        Set-Content -LiteralPath (Join-Path $work 'baseline.json') -Value '{ "baseline": 1, "overrides": { "global": { "sqlhost": { "send_cache": 16384, "send_threshold": 4096 } } } }'
        Set-Content -LiteralPath (Join-Path $work 'bad.json') -Value '{ "baseline": 2 }'
        $started = [System.DateTimeOffset]::Now.AddSeconds(-1)
        $codes = @(
            Invoke-Wine @('cmd', '/c', 'dravolin-apply.cmd', '/CHECK', 'baseline.json', 'logs\apply.log')
            Invoke-Wine @('cmd', '/c', 'dravolin-apply.cmd', 'baseline.json', 'logs\apply.log')
            Invoke-Wine @('cmd', '/c', 'dravolin-apply.cmd', '/CHECK', 'baseline.json', 'logs\apply.log')
            Invoke-Wine @('cmd', '/c', 'dravolin-apply.cmd', 'bad.json', 'logs\apply.log')
        )
        $ended = [System.DateTimeOffset]::Now.AddSeconds(1)
        # The names as cmd under wine has them.
        $names = @(Invoke-WineOutput @('cmd', '/c', 'echo %COMPUTERNAME%/%USERNAME%'))
        $logged = @(Get-DravolinRunLog -Path (Join-Path $work 'logs'))
    }
    AfterAll {
        Invoke-Wine @('reg', 'delete', "HKCU\$key", '/f') | Out-Null
    }

    It 'reads each run the script logged, check mode included, with its exit code, changes and errors' {
        $codes | Should -Be @(2, 0, 0, 1)
        ($logged | ForEach-Object { "$($_.Mode) $($_.ExitCode) $($_.Changed) $(@($_.Changes).Count) $(@($_.Errors | ForEach-Object { $_.Id }) -join ',')" }) |
            Should -Be @('check 2 True 1 ', 'apply 0 True 1 ', 'check 0 False 0 ', 'apply 1 False 0 invalid-baseline')
    }

    It 'takes the computer, the user and the time from each entry''s header' {
        $names[0] | Should -Match '^[^%/]+/[^%/]+$'
        $logged | ForEach-Object { "$($_.ComputerName)/$($_.UserName)" } | Sort-Object -Unique | Should -BeExactly $names[0]
        foreach ($entry in $logged) {
            $entry.Time | Should -BeOfType [System.DateTimeOffset]
            $entry.Time | Should -BeGreaterOrEqual $started.AddSeconds(-1)
            $entry.Time | Should -BeLessOrEqual $ended
        }
    }
}
