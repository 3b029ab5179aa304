# Export-, Test- and Set-DravolinBaseline against the built tool on a store
# of the test's own.
BeforeAll {
    . (Join-Path $PSScriptRoot 'Support.ps1')
    $wanted = @{
        baseline  = 1
        overrides = @{
            global  = @{ sqlhost = @{ send_cache = 16384; send_threshold = 4096 } }
            systems = @{ 'HOST "B" 2' = @{ jobexec = @{ nagle = $false; receive_timeout_ms = 500 } }; ELSEWHERE = @{ sqlhost = @{ nagle = $true } } }
        }
    }
}

Describe 'Baselines' -Tag 'Store' {
    BeforeEach {
        $place = New-TestPlace
        Add-TestSystem -Place $place -Environment 'Production' -System 'HOSTA', 'HOST "B" 2' -Active
        Set-DravolinSetting -Service mailgw -SendCache 9000 | Out-Null
        $file = Join-Path $place.Root 'base line.json'
        [System.IO.File]::WriteAllText($file, (ConvertTo-Json -InputObject $wanted -Depth 8))
    }
    AfterEach { Remove-TestPlace -Place $place }

    It 'exports the document the tool exports, as an object and into a file named relative to the current location' {
        $direct = Invoke-TestTool -Argument '/EXPORT'
        $exported = Export-DravolinBaseline
        ConvertTo-Json -InputObject $exported -Depth 8 -Compress | Should -Be (ConvertTo-Json -InputObject $direct.baseline -Depth 8 -Compress)
        $exported.overrides.global.mailgw.send_cache | Should -Be 9000
        Push-Location -LiteralPath $place.Root
        try { $item = Export-DravolinBaseline -Path 'out put.json' } finally { Pop-Location }
        $item | Should -BeOfType [System.IO.FileInfo]
        $item.FullName | Should -Be (Join-Path $place.Root 'out put.json')
        ConvertTo-Json -InputObject (Get-Content -LiteralPath $item.FullName -Raw | ConvertFrom-Json) -Depth 8 -Compress |
            Should -Be (ConvertTo-Json -InputObject $direct.baseline -Depth 8 -Compress)
    }

    It 'says each record the export leaves out as a warning, in the tool''s words' -Skip:([bool] $env:DRAVOLIN_TEST_REGISTRY) {
        "INSERT INTO overrides SELECT system, '25', record FROM overrides WHERE service = '10';" | & sqlite3 $place.Store
        $exported = Export-DravolinBaseline -WarningVariable warned -WarningAction SilentlyContinue
        @($exported.overrides.global.PSObject.Properties.Name) | Should -Be @('mailgw')
        @($warned).Count | Should -Be 1
        "$($warned[0])" | Should -BeLike '*"25"*'
    }

    It 'tests a PC that drifts as $false and lists the changes the apply would make' {
        Test-DravolinBaseline -Path $file -WarningAction SilentlyContinue | Should -BeFalse
        $check = Invoke-TestTool -Argument "/APPLY:$file", '/WHATIF'
        $changes = @(Test-DravolinBaseline -Path $file -Detailed -WarningAction SilentlyContinue)
        $changes.Count | Should -Be @($check.changes).Count
        for ($i = 0; $i -lt $changes.Count; $i++) {
            $changes[$i].PSObject.TypeNames[0] | Should -Be 'Dravolin.BaselineChange'
            $changes[$i].Level | Should -Be ((Get-Culture).TextInfo.ToTitleCase($check.changes[$i].level))
            $changes[$i].System | Should -Be $check.changes[$i].system
            $changes[$i].Service | Should -Be $check.changes[$i].service.name
            $changes[$i].Change | Should -Be ((Get-Culture).TextInfo.ToTitleCase($check.changes[$i].change))
            if ($null -eq $check.changes[$i].before) { $changes[$i].Before | Should -BeNullOrEmpty }
            else { Get-TestSettings $changes[$i].Before | Should -Be (ConvertTo-TestSettings $check.changes[$i].before) }
            if ($null -eq $check.changes[$i].after) { $changes[$i].After | Should -BeNullOrEmpty }
            else { Get-TestSettings $changes[$i].After | Should -Be (ConvertTo-TestSettings $check.changes[$i].after) }
        }
        ($changes | Where-Object System -eq 'HOST "B" 2').Service | Should -Be 'jobexec'
        ($changes | Where-Object Service -eq 'mailgw').Change | Should -Be 'Removed'
    }

    It 'applies, names each absent system as a warning, and then holds: <Name>' -ForEach @(
        @{ Name = 'from a file'; Source = { @{ Path = $file } } }
        @{ Name = 'from a hashtable'; Source = { @{ Content = $wanted } } }
        @{ Name = 'from JSON text'; Source = { @{ Content = (Get-Content -LiteralPath $file -Raw) } } }
    ) {
        $source = & $_.Source
        $result = Set-DravolinBaseline @source -Confirm:$false -WarningVariable warned -WarningAction SilentlyContinue
        $result.PSObject.TypeNames[0] | Should -Be 'Dravolin.BaselineResult'
        $result.Changed | Should -BeTrue
        $result.AbsentSystems | Should -Be @('ELSEWHERE')
        $result.RestartRequired | Should -BeFalse
        @($result.Changes).Count | Should -Be 3
        @($warned | Where-Object { "$_" -like '*ELSEWHERE*' }).Count | Should -Be 1
        (Get-DravolinSetting -Service jobexec -System 'HOST "B" 2').ReceiveTimeoutMs | Should -Be 500
        Test-DravolinBaseline @source -WarningAction SilentlyContinue | Should -BeTrue
        @(Test-DravolinBaseline @source -Detailed -WarningAction SilentlyContinue).Count | Should -Be 0
        (Set-DravolinBaseline @source -WarningAction SilentlyContinue).Changed | Should -BeFalse
    }

    It 'takes from the pipeline what Export-DravolinBaseline returns, and a file''s lines as one document' {
        Export-DravolinBaseline | Test-DravolinBaseline | Should -BeTrue
        (Get-Content -LiteralPath $file).Count | Should -BeGreaterThan 1
        $answers = @(Get-Content -LiteralPath $file | Test-DravolinBaseline -WarningAction SilentlyContinue)
        $answers | Should -Be @($false)
        (Get-Content -LiteralPath $file | Set-DravolinBaseline -Confirm:$false -WarningAction SilentlyContinue).Changed | Should -BeTrue
        Test-DravolinBaseline -Path $file -WarningAction SilentlyContinue | Should -BeTrue
    }

    It '-WhatIf says each change and leaves the store byte for byte' {
        $before = Get-TestStoreState -Place $place
        Set-DravolinBaseline -Path $file -WhatIf -WarningAction SilentlyContinue | Should -BeNullOrEmpty
        Get-TestStoreState -Place $place | Should -Be $before
    }

    It 'is an error, never $false, when the document is wrong: <Name>' -ForEach @(
        @{ Name = 'a value out of range'; Text = '{"baseline": 1, "overrides": {"global": {"sqlhost": {"send_threshold": 99999}}}}'
           Id = 'invalid-baseline'; Place = 'overrides.global.sqlhost.send_threshold' }
        @{ Name = 'an unknown key'; Text = '{"baseline": 1, "overrides": {"systems": {"HOSTA": {"sqlhost": {"sendcache": 1}}}}}'
           Id = 'invalid-baseline'; Place = 'overrides.systems.HOSTA.sqlhost.sendcache' }
        @{ Name = 'not JSON'; Text = '{"baseline": 1,'; Id = 'invalid-baseline'; Place = '$' }
    ) {
        $case = $_
        $before = Get-TestStoreState -Place $place
        foreach ($command in 'Test-DravolinBaseline', 'Set-DravolinBaseline') {
            $failure = $null
            $options = @{ Content = $case.Text }
            if ($command -like 'Set-*') { $options['Confirm'] = $false }
            try { & $command @options | Out-Null } catch { $failure = $_ }
            $failure | Should -Not -BeNullOrEmpty -Because $command
            $failure.FullyQualifiedErrorId | Should -Be "$($case.Id),$command"
            $failure.Exception.Message | Should -BeLike "*$($case.Place)*"
            $failure.TargetObject | Should -Be $case.Place
        }
        Get-TestStoreState -Place $place | Should -Be $before
    }

    It 'is an error when the document cannot be read, naming it' {
        $missing = Join-Path $place.Root 'no such.json'
        $failure = $null
        try { Test-DravolinBaseline -Path $missing } catch { $failure = $_ }
        $failure.FullyQualifiedErrorId | Should -Be 'baseline-unreadable,Test-DravolinBaseline'
        $failure.Exception.Message | Should -BeLike "*`$: $missing cannot be read: *"
    }
}
