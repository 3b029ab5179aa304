# New-DravolinRemediation and the Intune scripts it writes, each run as Intune
# runs it (powershell -File) against the built tool and a store in a temporary
# folder. Keepalive documents run with a keepalive stand-in (VELOCAN_SYSROOT)
# inside private network and mount namespaces, with a tmpfs over
# /etc/sysctl.d, so that no run can reach the machine's own values.
BeforeDiscovery {
    # Keepalive documents run only where the private namespaces can be had.
    $privateMachine = $false
    if ($IsLinux -and (Get-Command -Name unshare -ErrorAction SilentlyContinue)) {
        & unshare --net --mount sh -c 'mount -t tmpfs tmpfs /etc/sysctl.d' 2>$null
        $privateMachine = $LASTEXITCODE -eq 0
    }
}

BeforeAll {
    $root = Resolve-Path -LiteralPath (Join-Path $PSScriptRoot '../..')
    Import-Module (Join-Path $root 'powershell/Dravolin/Dravolin.psd1') -Force
    $tool = $env:DRAVOLIN_EXE
    # PowerShell itself, by full paths, so that a script's PATH can hold only
    # what the script may find: the .NET global tool's pwsh is a shim that
    # looks for dotnet on PATH, so its pwsh.dll is run by dotnet directly.
    $pwsh = @(Join-Path $PSHOME 'pwsh')
    if (-not (Test-Path -LiteralPath $pwsh[0] -PathType Leaf)) {
        $pwsh = @((Get-Process -Id $PID).Path, (Join-Path $PSHOME 'pwsh.dll'))
    }

    function Write-Baseline([string]$Name, [string]$Text) {
        $file = Join-Path $TestDrive $Name
        [System.IO.File]::WriteAllText($file, $Text, (New-Object System.Text.UTF8Encoding $false))
        $file
    }

    # Runs the tool or a script with these variables set (a $null value
    # removes one), and gives back its exit code and output lines.
    function Invoke-WithEnvironment([hashtable]$Environment, [scriptblock]$Run) {
        $saved = @{}
        foreach ($name in $Environment.Keys) {
            $saved[$name] = [System.Environment]::GetEnvironmentVariable($name)
            [System.Environment]::SetEnvironmentVariable($name, $Environment[$name])
        }
        try {
            $lines = @(& $Run 2>$null)
            [pscustomobject]@{ ExitCode = $LASTEXITCODE; Lines = $lines }
        } finally {
            foreach ($name in $saved.Keys) { [System.Environment]::SetEnvironmentVariable($name, $saved[$name]) }
        }
    }

    function Invoke-Script([string]$Script, [hashtable]$Environment = @{}, [switch]$PrivateMachine) {
        Invoke-WithEnvironment $Environment {
            if ($PrivateMachine) {
                & unshare --net --mount sh -c 'mount -t tmpfs tmpfs /etc/sysctl.d && exec "$@"' sh `
                    @pwsh -NoProfile -NonInteractive -File $Script
            } else {
                & $pwsh[0] @($pwsh | Select-Object -Skip 1) -NoProfile -NonInteractive -File $Script
            }
        }
    }

    # A run of the tool in JSON format, whose exit code is 0 when it did all
    # it was asked; -Table gives the table format's lines.
    function Invoke-Tool([string]$Store, [string[]]$Arguments, [switch]$Table) {
        if (-not $Table) { $Arguments += '/FO:JSON' }
        Invoke-WithEnvironment @{ VELOCAN_STORE = $Store } { & $tool @Arguments }
    }

    # A keepalive stand-in as the tool reads it: the live values under
    # proc/ and an empty sysctl.d.
    function New-Sysroot {
        $sysroot = Join-Path $TestDrive ([guid]::NewGuid())
        $ipv4 = Join-Path $sysroot 'proc/sys/net/ipv4'
        New-Item -ItemType Directory -Path $ipv4, (Join-Path $sysroot 'etc/sysctl.d') -Force | Out-Null
        Set-Content -LiteralPath (Join-Path $ipv4 'tcp_keepalive_time') -Value '7200'
        Set-Content -LiteralPath (Join-Path $ipv4 'tcp_keepalive_intvl') -Value '75'
        $sysroot
    }

    $overrides = Write-Baseline 'overrides.json' @'
{
  "baseline": 1,
  "overrides": {
    "global": { "sqlhost": { "send_cache": 16384, "send_threshold": 4096 } }
  }
}
'@
    $pair = New-DravolinRemediation -Path $overrides -Destination (Join-Path $TestDrive 'pair')
    $detect = $pair.Detection.FullName
    $remediate = $pair.Remediation.FullName
}

Describe 'The detection script' {
    BeforeEach {
        $store = Join-Path $TestDrive "$([guid]::NewGuid()).db"
    }

    It '<Name>' -ForEach @(
        @{
            Name     = 'says holds and exits 0 on a PC that holds the document'
            Prepare  = @(, @('/SVC:sqlhost', '/SC:16384,4096'))
            ExitCode = 0
            Line     = 'holds'
        }
        @{
            Name     = 'names each setting that differs, with its value before and after, and exits 1'
            Prepare  = @(, @('/SVC:sqlhost', '/SC:8192,1024'))
            ExitCode = 1
            Line     = 'drift: 1 changes: global sqlhost send_cache 8192 -> 16384, send_threshold 1024 -> 4096'
        }
        @{
            Name     = 'names a record the document adds and one it removes, in the tool''s order'
            Prepare  = @(, @('/SVC:docstore', '/NGL:0'))
            ExitCode = 1
            Line     = 'drift: 2 changes: global docstore removed; global sqlhost added'
        }
        @{
            Name     = 'reports a store the tool cannot use as the tool''s error, and exits 1'
            Damaged  = 'not SQLite'
            ExitCode = 1
            Pattern  = '^error: store-unusable: .+'
        }
    ) {
        foreach ($arguments in $Prepare) { (Invoke-Tool $store $arguments).ExitCode | Should -Be 0 }
        if ($Damaged) { Set-Content -LiteralPath $store -Value $Damaged }
        $run = Invoke-Script $detect @{ VELOCAN_STORE = $store }
        $run.Lines.Count | Should -Be 1
        if ($Line) { $run.Lines[0] | Should -BeExactly $Line } else { $run.Lines[0] | Should -Match $Pattern }
        $run.ExitCode | Should -Be $ExitCode
    }

    It 'changes nothing in the store it checks' {
        (Invoke-Tool $store @('/SVC:sqlhost', '/SC:8192,1024')).ExitCode | Should -Be 0
        $before = [System.IO.File]::ReadAllBytes($store)
        (Invoke-Script $detect @{ VELOCAN_STORE = $store }).ExitCode | Should -Be 1
        [System.IO.File]::ReadAllBytes($store) | Should -Be $before
    }

    It '<Name>' -ForEach @(
        @{
            Name = 'finds the tool on PATH when DRAVOLIN_EXE is not set'
            Exe  = $null
            Path = 'tool'
            Line = '^holds$'
        }
        @{
            Name = 'says so when DRAVOLIN_EXE names no file'
            Exe  = '/nonexistent/dravolin'
            Path = 'tool'
            Line = '^error: tool-not-found: DRAVOLIN_EXE names no file: /nonexistent/dravolin$'
        }
        @{
            Name = 'says so when there is no tool at all'
            Exe  = $null
            Path = 'empty'
            Line = '^error: tool-not-found: dravolin was not found'
        }
    ) {
        $folder = Join-Path $TestDrive ([guid]::NewGuid())
        New-Item -ItemType Directory -Path $folder | Out-Null
        if ($Path -eq 'tool') { & ln -s $tool (Join-Path $folder 'dravolin') }
        (Invoke-Tool $store @('/SVC:sqlhost', '/SC:16384,4096')).ExitCode | Should -Be 0
        $run = Invoke-Script $detect @{ VELOCAN_STORE = $store; DRAVOLIN_EXE = $Exe; PATH = $folder }
        $run.Lines.Count | Should -Be 1
        $run.Lines[0] | Should -Match $Line
    }

    It 'cuts a long drift line to the 2,048 characters Intune keeps, after the last whole change' {
        $services = (& $tool /SVC:ALL /FO:JSON | ConvertFrom-Json).services |
            Where-Object { $_.id -ne 0 } | ForEach-Object { $_.name }
        $settings = '{ "send_cache": 20000, "send_threshold": 200, "max_send": 6000, "nagle": true, ' +
            '"keepalive": false, "send_buffer": 2000, "receive_buffer": 2000, ' +
            '"send_timeout_ms": 20000, "receive_timeout_ms": 20000 }'
        $entries = ($services | ForEach-Object { "`"$_`": $settings" }) -join ",`n"
        $long = Write-Baseline 'long.json' "{ `"baseline`": 1, `"overrides`": { `"global`": {`n$entries`n} } }"
        $longPair = New-DravolinRemediation -Path $long -Destination (Join-Path $TestDrive 'long')
        (Invoke-Tool $store @('/SVC:ALL', '/SC:9000,100', '/SMX:5000', '/NGL:0', '/KA:1', '/WSS:1000',
                '/WSR:1000', '/ST:10', '/RT:10')).ExitCode | Should -Be 0
        # The tool's own change lines, in the drift line's words.
        $expected = (Invoke-Tool $store @("/APPLY:$long", '/WHATIF') -Table).Lines |
            Where-Object { $_ -match '^global +\d+ +(\S+) +changed: (.*)$' } |
            ForEach-Object { "global $($Matches[1]) $($Matches[2])" }
        $expected.Count | Should -Be $services.Count

        $run = Invoke-Script $longPair.Detection.FullName @{ VELOCAN_STORE = $store }
        $run.ExitCode | Should -Be 1
        $line = $run.Lines[0]
        $line.Length | Should -BeLessOrEqual 2048
        $line | Should -Match '; \.\.\.$'
        $head = "drift: $($services.Count) changes: "
        $line.StartsWith($head) | Should -BeTrue
        $kept = $line.Substring($head.Length, $line.Length - $head.Length - '; ...'.Length) -split '; '
        $kept | Should -Be $expected[0..($kept.Count - 1)]
        # Whole changes, as many as fit.
        ($head + (($expected[0..$kept.Count]) -join '; ') + '; ...').Length | Should -BeGreaterThan 2048
    }
}

Describe 'The cut of a line to what Intune keeps' {
    It '<Name>' -ForEach @(
        @{ Name = 'keeps a line of exactly the limit whole'; Part = @('aaaa', 'bbbb'); Expected = 'drift: aaaa; bbbb' }
        @{ Name = 'cuts a line one character longer after the last whole part that fits with "; ..."'; Part = @('aaaa', 'bbbbb'); Expected = 'drift: aaaa; ...' }
        @{ Name = 'keeps no part that leaves no room for "; ..." after it'; Part = @('aaaaaaa', 'b', 'c'); Expected = 'drift: aaaaaaa...' }
        @{ Name = 'cuts a first part longer than the limit to the limit, ending in "..."'; Part = @('a' * 30); Expected = 'drift: aaaaaaa...' }
        @{ Name = 'puts a message''s line ends on the one line'; Part = @("aa`r`n  bb"); Expected = 'drift: aa bb' }
    ) {
        $line = InModuleScope Dravolin -Parameters @{ Part = $Part } {
            param($Part)
            Limit-DravolinRemediationLine -Head 'drift: ' -Part $Part -Limit 17
        }
        $line | Should -BeExactly $Expected
        $line.Length | Should -BeLessOrEqual 17
    }
}

Describe 'The install folder the scripts read' {
    # Windows Installer keeps the product codes of an upgrade code under a
    # key of the packed upgrade code (as the packages' check finds it after
    # an install under wine), and the scripts read it so.
    It 'packs the upgrade code as Windows Installer names its key, and unpacks it again' {
        InModuleScope Dravolin {
            ConvertTo-DravolinRemediationPackedCode $script:DravolinUpgradeCode | Should -BeExactly '458A610011D071D4288985E12F52EA0E'
            ConvertTo-DravolinRemediationPackedCode '458A610011D071D4288985E12F52EA0E' | Should -BeExactly '0016A8540D114D178298581EF225AEE0'
        }
    }
}

Describe 'The remediation script' {
    BeforeEach {
        $store = Join-Path $TestDrive "$([guid]::NewGuid()).db"
    }

    It 'applies the document, says what changed and exits 0; the detection then says holds' {
        (Invoke-Tool $store @('/SVC:sqlhost', '/SC:8192,1024')).ExitCode | Should -Be 0
        $run = Invoke-Script $remediate @{ VELOCAN_STORE = $store }
        $run.Lines | Should -BeExactly @('applied: 1 changes: global sqlhost send_cache 8192 -> 16384, send_threshold 1024 -> 4096')
        $run.ExitCode | Should -Be 0
        $check = Invoke-Script $detect @{ VELOCAN_STORE = $store }
        $check.Lines | Should -BeExactly @('holds')
        $check.ExitCode | Should -Be 0
    }

    It '<Name>' -ForEach @(
        @{ Name = 'says so when there is nothing to change'; Folder = $false; ExitCode = 0; Line = '^holds: nothing to change$' }
        @{ Name = 'exits 1 with the tool''s error when the store cannot be written'; Folder = $true; ExitCode = 1; Line = '^error: store-unusable: ' }
    ) {
        if ($Folder) { New-Item -ItemType Directory -Path $store | Out-Null }
        else { (Invoke-Tool $store @('/SVC:sqlhost', '/SC:16384,4096')).ExitCode | Should -Be 0 }
        $run = Invoke-Script $remediate @{ VELOCAN_STORE = $store }
        $run.Lines.Count | Should -Be 1
        $run.Lines[0] | Should -Match $Line
        $run.ExitCode | Should -Be $ExitCode
    }
}

Describe 'The scripts of a machine document' {
    It 'check and then set the keepalive pair, as SYSTEM' -Skip:(-not $privateMachine) {
        $machine = Write-Baseline 'machine.json' '{ "baseline": 1, "keepalive": { "frequency_s": 5, "start_s": 600 } }'
        $machinePair = New-DravolinRemediation -Path $machine -Destination (Join-Path $TestDrive 'machine')
        $machinePair.Account | Should -Be 'System'
        $variables = @{ VELOCAN_STORE = (Join-Path $TestDrive 'machine.db'); VELOCAN_SYSROOT = (New-Sysroot) }
        $drift = Invoke-Script $machinePair.Detection.FullName $variables -PrivateMachine
        $drift.Lines | Should -BeExactly @('drift: 1 changes: keepalive 75,7200 -> 5,600')
        $drift.ExitCode | Should -Be 1
        $applied = Invoke-Script $machinePair.Remediation.FullName $variables -PrivateMachine
        $applied.Lines | Should -BeExactly @('applied: 1 changes: keepalive 75,7200 -> 5,600')
        $applied.ExitCode | Should -Be 0
        $holds = Invoke-Script $machinePair.Detection.FullName $variables -PrivateMachine
        $holds.Lines | Should -BeExactly @('holds')
    }
}

Describe 'New-DravolinRemediation' {
    It 'says in the header of both scripts of a <Account> document which account they are for' -ForEach @(
        @{ Document = '{ "baseline": 1, "overrides": {} }'; Account = 'User'; Header = 'Run as: the logged-on user' }
        @{ Document = '{ "baseline": 1, "keepalive": "defaults" }'; Account = 'System'; Header = 'Run as: the machine, SYSTEM' }
    ) {
        $file = Write-Baseline "$Account.json" $Document
        $made = New-DravolinRemediation -Path $file -Destination (Join-Path $TestDrive $Account)
        $made.PSObject.TypeNames[0] | Should -Be 'Dravolin.Remediation'
        $made.Account | Should -Be $Account
        foreach ($script in $made.Detection, $made.Remediation) {
            $text = Get-Content -LiteralPath $script.FullName -Raw
            $text.Substring(0, $text.IndexOf('#>')) | Should -Match ([regex]::Escape($Header))
        }
    }

    It 'refuses <Name>, with the id <Id>, and writes nothing' -ForEach @(
        @{
            Name     = 'a document that mixes overrides and keepalive'
            Document = '{ "baseline": 1, "overrides": {}, "keepalive": "defaults" }'
            Id       = 'mixed-baseline'
            Message  = 'both overrides and keepalive'
        }
        @{
            Name     = 'a document with an unknown key, naming its place'
            Document = '{ "baseline": 1, "overrides": { "global": { "sqlhost": { "sendcache": 1 } } } }'
            Id       = 'invalid-baseline'
            Message  = 'overrides.global.sqlhost.sendcache'
        }
        @{
            Name     = 'a text that is not JSON'
            Document = '{ "baseline": 1, '
            Id       = 'invalid-baseline'
            Message  = '\$'
        }
        @{
            Name     = 'a document in UTF-16'
            Document = 'utf-16'
            Id       = 'invalid-baseline'
            Message  = 'UTF-16'
        }
    ) {
        $file = Join-Path $TestDrive 'refused.json'
        if ($Document -eq 'utf-16') {
            [System.IO.File]::WriteAllText($file, '{ "baseline": 1 }', [System.Text.Encoding]::Unicode)
        } else {
            [System.IO.File]::WriteAllText($file, $Document)
        }
        $destination = Join-Path $TestDrive ([guid]::NewGuid())
        $thrown = $null
        try { New-DravolinRemediation -Path $file -Destination $destination -ErrorAction Stop } catch { $thrown = $_ }
        $thrown | Should -Not -BeNullOrEmpty
        $thrown.FullyQualifiedErrorId | Should -BeLike "$Id,*"
        $thrown.Exception.Message | Should -Match $Message
        Test-Path -LiteralPath $destination | Should -BeFalse
    }

    It 'makes the destination folder, and with -WhatIf writes nothing' {
        $nested = Join-Path $TestDrive 'a/b/c'
        New-DravolinRemediation -Path $overrides -Destination $nested -WhatIf | Should -BeNullOrEmpty
        Test-Path -LiteralPath (Join-Path $TestDrive 'a') | Should -BeFalse
        $made = New-DravolinRemediation -Path $overrides -Destination $nested
        @(Get-ChildItem -LiteralPath $nested | ForEach-Object { $_.Name } | Sort-Object) |
            Should -Be @('Detect-Dravolin.ps1', 'Remediate-Dravolin.ps1')
        $made.Detection.FullName | Should -Be (Join-Path $nested 'Detect-Dravolin.ps1')
    }

    It 'replaces scripts already there only with -Force' {
        $folder = Join-Path $TestDrive 'again'
        New-DravolinRemediation -Path $overrides -Destination $folder | Out-Null
        { New-DravolinRemediation -Path $overrides -Destination $folder -ErrorAction Stop } |
            Should -Throw -ErrorId 'remediation-exists,New-DravolinRemediation'
        { New-DravolinRemediation -Path $overrides -Destination $folder -Force } | Should -Not -Throw
    }

    It 'writes ASCII scripts that carry the document, texts beyond ASCII included, as the same JSON' {
        $text = '{ "baseline": 1, "overrides": { "systems": { "BÜRO-ŁÓDŹ": { "jobexec": { "nagle": false } } } } }'
        $file = Write-Baseline 'names.json' ([char]0xFEFF + $text)
        $made = New-DravolinRemediation -Path $file -Destination (Join-Path $TestDrive 'names')
        $bytes = [System.IO.File]::ReadAllBytes($made.Detection.FullName)
        @($bytes | Where-Object { $_ -ge 128 }).Count | Should -Be 0
        $script = [System.Text.Encoding]::ASCII.GetString($bytes)
        $inside = [regex]::Match($script, "(?s)@'\r\n(.*?)\r\n'@").Groups[1].Value
        ($inside | ConvertFrom-Json | ConvertTo-Json -Depth 10 -Compress) |
            Should -BeExactly ($text | ConvertFrom-Json | ConvertTo-Json -Depth 10 -Compress)
        # The system is absent from this PC's store: the document holds, and
        # the tool read it whole.
        (Invoke-Script $made.Detection.FullName @{ VELOCAN_STORE = (Join-Path $TestDrive 'names.db') }).Lines |
            Should -BeExactly @('holds')
    }
}

# The pair against this platform's store: on the Windows build under wine
# (DRAVOLIN_EXE naming its wrapper), the registry store.
Describe 'The remediation pair on the store' -Tag 'Store' {
    BeforeAll {
        . (Join-Path $PSScriptRoot 'Support.ps1')
    }
    BeforeEach {
        $place = New-TestPlace
    }
    AfterEach {
        Remove-TestPlace -Place $place
    }

    It 'finds the drift, mends it, and then finds that the store holds the document' {
        (Invoke-TestTool -Argument @('/SVC:sqlhost', '/SC:8192,1024')).errors | Should -BeNullOrEmpty
        $variables = @{ VELOCAN_STORE = $place.Store }
        $drift = Invoke-Script $detect $variables
        $drift.Lines | Should -BeExactly @('drift: 1 changes: global sqlhost send_cache 8192 -> 16384, send_threshold 1024 -> 4096')
        $drift.ExitCode | Should -Be 1
        $applied = Invoke-Script $remediate $variables
        $applied.Lines | Should -BeExactly @('applied: 1 changes: global sqlhost send_cache 8192 -> 16384, send_threshold 1024 -> 4096')
        $applied.ExitCode | Should -Be 0
        (Invoke-Script $detect $variables).Lines | Should -BeExactly @('holds')
    }

    It 'sets the machine''s keepalive pair and says when Windows needs a restart for it' -Skip:(-not ($privateMachine -or $env:DRAVOLIN_TEST_REGISTRY)) {
        $machine = Write-Baseline 'store-machine.json' '{ "baseline": 1, "keepalive": { "frequency_s": 5, "start_s": 600 } }'
        $machinePair = New-DravolinRemediation -Path $machine -Destination (Join-Path $TestDrive 'store-machine') -Force
        $look = Invoke-TestTool -Argument @('/MKA', '/WHATIF')
        $before = "$($look.before.frequency_s),$($look.before.start_s)"
        $variables = @{ VELOCAN_STORE = $place.Store; VELOCAN_SYSROOT = $place.Sysroot }
        # Windows reads the pair at boot; Linux puts it in force at once.
        $restart = if ($env:DRAVOLIN_TEST_REGISTRY) { '; restart required' } else { '' }
        $private = -not $env:DRAVOLIN_TEST_REGISTRY
        $applied = Invoke-Script $machinePair.Remediation.FullName $variables -PrivateMachine:$private
        $applied.Lines | Should -BeExactly @("applied: 1 changes: keepalive $before -> 5,600$restart")
        $applied.ExitCode | Should -Be 0
        (Invoke-Script $machinePair.Detection.FullName $variables -PrivateMachine:$private).Lines | Should -BeExactly @('holds')
    }
}
