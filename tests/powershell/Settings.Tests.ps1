# Get-, Set-, Remove- and Clear-DravolinSetting against the built tool on a
# store of the test's own.
BeforeAll { . (Join-Path $PSScriptRoot 'Support.ps1') }

Describe 'Service settings' -Tag 'Store' {
    BeforeEach {
        $place = New-TestPlace
        Add-TestSystem -Place $place -Environment 'Production' -System 'HOSTA', 'HOST "B" 2' -Active
    }
    AfterEach { Remove-TestPlace -Place $place }

    It 'gets one object per service, equal to the tool''s document' {
        Set-DravolinSetting -Service sqlhost -SendCache 16384 -SendThreshold 4096 -MaxSend 65536 -SendBuffer 8192 -ReceiveTimeoutMs 500 | Out-Null
        $document = Invoke-TestTool -Argument '/SVC:ALL', '/WHATIF'
        $objects = @(Get-DravolinSetting)
        $objects.Count | Should -Be 19
        for ($i = 0; $i -lt 19; $i++) {
            $row = $document.services[$i]
            $objects[$i].PSObject.TypeNames[0] | Should -Be 'Dravolin.ServiceSetting'
            $objects[$i].Id | Should -Be $row.id
            $objects[$i].Name | Should -Be $row.name
            $objects[$i].Level | Should -Be ((Get-Culture).TextInfo.ToTitleCase($row.level))
            Get-TestSettings $objects[$i] | Should -Be (ConvertTo-TestSettings $row.settings) -Because $row.name
            $objects[$i].Changed | Should -BeNullOrEmpty
        }
        $objects[4].MaxSend | Should -Be 65536
        $objects[5].MaxSend | Should -BeNullOrEmpty -Because 'JSON null (no maximum) is $null'
        $null -eq $objects[5].SendTimeoutMs | Should -BeTrue
    }

    It 'sets values and says which changed: <Name>' -ForEach @(
        @{ Name = 'a send cache given alone keeps each service''s threshold in force'
           Set = @{ Service = 'sqlhost', 'docstore'; SendCache = 40000 }
           Want = @{ sqlhost = @{ SendCache = 40000; SendThreshold = 1024 }; docstore = @{ SendCache = 40000; SendThreshold = 8192 } } }
        @{ Name = 'a send threshold given alone keeps each service''s cache in force'
           Set = @{ Service = 'sqlhost', 'docstore'; SendThreshold = 512 }
           Want = @{ sqlhost = @{ SendCache = 8192; SendThreshold = 512 }; docstore = @{ SendCache = 32768; SendThreshold = 512 } } }
        @{ Name = 'a pair sets both'
           Set = @{ Service = 'sqlhost'; SendCache = 16384; SendThreshold = 4096 }
           Want = @{ sqlhost = @{ SendCache = 16384; SendThreshold = 4096 } } }
        @{ Name = 'nagling and keepalives are booleans'
           Set = @{ Service = '4'; Nagle = $true; Keepalive = $false }
           Want = @{ sqlhost = @{ Nagle = $true; Keepalive = $false } } }
        @{ Name = 'timeouts of 1 to 1000 ms and of whole seconds reach the store as milliseconds'
           Set = @{ Service = 'sqlhost'; SendTimeoutMs = 250; ReceiveTimeoutMs = 30000 }
           Want = @{ sqlhost = @{ SendTimeoutMs = 250; ReceiveTimeoutMs = 30000 } } }
        @{ Name = 'buffers above the command line''s signed numbers reach the store whole'
           Set = @{ Service = 'sqlhost'; SendBuffer = 4294967294; ReceiveBuffer = 2147483648 }
           Want = @{ sqlhost = @{ SendBuffer = 4294967294; ReceiveBuffer = 2147483648 } } }
        @{ Name = 'null asks for no maximum and the stack''s default'
           Set = @{ Service = 'sqlhost'; MaxSend = $null; SendBuffer = $null; ReceiveTimeoutMs = $null }
           Want = @{ sqlhost = @{ MaxSend = $null; SendBuffer = $null; ReceiveTimeoutMs = $null } } }
    ) {
        $set = $_.Set
        $result = @(Set-DravolinSetting @set)
        $result.Count | Should -Be $_.Want.Count
        foreach ($object in $result) {
            $object.Level | Should -Be 'Global'
            foreach ($entry in $_.Want[$object.Name].GetEnumerator()) {
                $object.($entry.Key) | Should -Be $entry.Value -Because "$($object.Name) $($entry.Key)"
            }
            $stored = Get-DravolinSetting -Service $object.Name
            Get-TestSettings $stored | Should -Be (Get-TestSettings $object)
        }
        $result[0].Changed | Should -Not -BeNullOrEmpty
        $asked = @($_.Want[$result[0].Name].Keys)
        foreach ($name in $result[0].Changed) { $name | Should -BeIn $asked }
    }

    It 'reaches a system whose name has blanks and quotes, whole' {
        $result = Set-DravolinSetting -Service jobexec -System 'HOST "B" 2' -Nagle $false
        $result.System | Should -Be 'HOST "B" 2'
        $result.Environment | Should -Be 'Production'
        $result.Level | Should -Be 'System'
        (Get-DravolinSetting -Service jobexec -System 'HOST "B" 2').Nagle | Should -BeFalse
        (Get-DravolinSetting -Service jobexec).Level | Should -Be 'Default'
    }

    It 'sets each piped object at its own level' {
        Set-DravolinSetting -Service sqlhost -System HOSTA -Nagle $true | Out-Null
        Get-DravolinSetting -Service sqlhost -System HOSTA | Set-DravolinSetting -SendCache 9000 | Out-Null
        (Get-DravolinSetting -Service sqlhost -System HOSTA).SendCache | Should -Be 9000
        (Get-DravolinSetting -Service sqlhost).Level | Should -Be 'Default'
    }

    It 'copies the settings in force of a service named by name' {
        Set-DravolinSetting -Service sqlhost -SendCache 16384 -SendThreshold 4096 -Nagle $false | Out-Null
        $copy = Set-DravolinSetting -Service docstore, mailgw -CopyFrom SQLHOST
        $copy.Count | Should -Be 2
        foreach ($object in $copy) {
            Get-TestSettings $object | Should -Be (Get-TestSettings (Get-DravolinSetting -Service sqlhost))
            $object.SendCache | Should -Be 16384
        }
    }

    It 'removes an override, so that the service follows the level above' {
        Set-DravolinSetting -Service sqlhost -System HOSTA -SendCache 9000 | Out-Null
        Remove-DravolinSetting -Service sqlhost -System HOSTA | Should -BeNullOrEmpty
        (Get-DravolinSetting -Service sqlhost -System HOSTA).Level | Should -Be 'Default'
        Set-DravolinSetting -Service sqlhost -SendCache 9000 | Out-Null
        (Remove-DravolinSetting -Service sqlhost -PassThru).Level | Should -Be 'Default'
    }

    It 'clears every override once confirmed, answering the tool''s prompt: <Name>' -ForEach @(
        @{ Name = 'with -Force'; Options = @{ Force = $true } }
        @{ Name = 'with -Confirm:$false'; Options = @{ Confirm = $false } }
    ) {
        Set-DravolinSetting -Service sqlhost -SendCache 9000 | Out-Null
        Set-DravolinSetting -Service jobexec -System HOSTA -SendCache 9000 | Out-Null
        $options = $_.Options
        $result = Clear-DravolinSetting @options -PassThru
        $result.OverridesRemoved | Should -Be 2
        $result.Global | Should -BeTrue
        @(Get-DravolinSetting | Where-Object Level -ne 'Default').Count | Should -Be 0
        @(Get-DravolinSetting -System HOSTA | Where-Object Level -ne 'Default').Count | Should -Be 0
    }

    It 'asks before clearing, and without a terminal to ask on refuses rather than waits' {
        Set-DravolinSetting -Service sqlhost -SendCache 9000 | Out-Null
        $before = Get-TestStoreState -Place $place
        $start = New-Object -TypeName System.Diagnostics.ProcessStartInfo
        # This same PowerShell; as a .NET tool it is dotnet running pwsh.dll.
        $start.FileName = [System.Environment]::ProcessPath
        $self = [System.Environment]::GetCommandLineArgs()[0]
        if ($self -like '*.dll') { $start.ArgumentList.Add($self) }
        foreach ($item in '-NoProfile', '-NonInteractive', '-Command', "Import-Module '$ModuleManifest'; Clear-DravolinSetting -ErrorAction Stop") { $start.ArgumentList.Add($item) }
        $start.RedirectStandardInput = $true
        $start.RedirectStandardOutput = $true
        $start.RedirectStandardError = $true
        $start.UseShellExecute = $false
        $process = [System.Diagnostics.Process]::Start($start)
        $process.StandardInput.Close()
        $errors = $process.StandardError.ReadToEndAsync()
        [void] $process.StandardOutput.ReadToEnd()
        # A guard against a hang, far above the few seconds the refusal takes.
        $process.WaitForExit(120000) | Should -BeTrue
        $process.ExitCode | Should -Not -Be 0
        $errors.Result | Should -BeLike '*NonInteractive*'
        Get-TestStoreState -Place $place | Should -Be $before
    }

    It '-WhatIf leaves the store byte for byte: <Name>' -ForEach @(
        @{ Name = 'Set-DravolinSetting'; Run = { Set-DravolinSetting -Service sqlhost, 5 -SendCache 20000 -Nagle $false -WhatIf } }
        @{ Name = 'Set-DravolinSetting -CopyFrom'; Run = { Set-DravolinSetting -Service 5 -CopyFrom jobexec -System HOSTA -WhatIf } }
        @{ Name = 'Remove-DravolinSetting'; Run = { Remove-DravolinSetting -Service ALL -WhatIf } }
        @{ Name = 'Clear-DravolinSetting'; Run = { Clear-DravolinSetting -Force -WhatIf } }
    ) {
        Set-DravolinSetting -Service sqlhost, jobexec -SendCache 9000 | Out-Null
        Set-DravolinSetting -Service jobexec -System HOSTA -SendCache 9000 | Out-Null
        $before = Get-TestStoreState -Place $place
        & $_.Run | Should -BeNullOrEmpty
        Get-TestStoreState -Place $place | Should -Be $before
    }

    It 'fails as a whole with the tool''s error for a system that does not exist' {
        $failure = $null
        $global:LASTEXITCODE = 7
        try { Set-DravolinSetting -Service sqlhost -System 'NO SUCH' -SendCache 9000 } catch { $failure = $_ }
        $global:LASTEXITCODE | Should -Be 7 -Because 'the tool''s exit code is in the error, not in $LASTEXITCODE'
        $failure | Should -Not -BeNullOrEmpty
        $failure.FullyQualifiedErrorId | Should -BeLike 'no-such-system,*'
        $failure.Exception.Message | Should -BeLike '*System named does not exist*'
        $failure.TargetObject | Should -Be 'NO SUCH'
        (Get-DravolinSetting -Service sqlhost).Level | Should -Be 'Default'
    }

    It 'sets the services it knows and gives a non-terminating error for a name it does not' {
        $result = @(Set-DravolinSetting -Service sqlhost, 'no such', jobexec -SendCache 9000 -ErrorVariable problems -ErrorAction SilentlyContinue)
        $result.Name | Should -Be @('sqlhost', 'jobexec')
        $problems.Count | Should -Be 1
        $problems[0].FullyQualifiedErrorId | Should -BeLike 'no-such-service,*'
        $problems[0].Exception.Message | Should -BeLike '*no such*'
    }

    It 'refuses a value the tool cannot store before anything runs: <Name>' -ForEach @(
        @{ Name = 'a timeout that is neither 1 to 1000 ms nor whole seconds'; Set = @{ SendTimeoutMs = 1500 } }
        @{ Name = 'whole seconds that the tool would read as milliseconds'; Set = @{ ReceiveTimeoutMs = 10500000 } }
        @{ Name = 'a buffer of the word that stands for the stack''s default'; Set = @{ SendBuffer = 4294967295 } }
        @{ Name = 'a negative buffer'; Set = @{ ReceiveBuffer = -2 } }
    ) {
        $before = Get-TestStoreState -Place $place
        $set = $_.Set
        { Set-DravolinSetting -Service sqlhost @set } | Should -Throw -ErrorId 'invalid-setting*'
        Get-TestStoreState -Place $place | Should -Be $before
    }

    It 'reports a pair whose threshold exceeds the cache with the tool''s words' {
        Set-DravolinSetting -Service sqlhost -SendThreshold 9000 -ErrorVariable problems -ErrorAction SilentlyContinue | Out-Null
        $problems[0].FullyQualifiedErrorId | Should -BeLike 'invalid-send-cache,*'
        $problems[0].Exception.Message | Should -BeLike '*Invalid Send Cache/Threshold Value*'
        (Get-DravolinSetting -Service sqlhost).SendThreshold | Should -Be 1024
    }
}

Describe 'A store that cannot be used' {
    BeforeEach { $place = New-TestPlace }
    AfterEach { Remove-TestPlace -Place $place }

    It 'is a terminating error with the tool''s id and words' -Skip:([bool] $env:DRAVOLIN_TEST_REGISTRY) {
        New-Item -ItemType Directory -Path $place.Store -Force | Out-Null
        $failure = $null
        try { Set-DravolinSetting -Service sqlhost -SendCache 9000 } catch { $failure = $_ }
        $failure.FullyQualifiedErrorId | Should -BeLike 'store-unusable,*'
        $failure.Exception.Message | Should -BeLike "*$($place.Store)*"
    }

    It 'is a terminating error with the tool''s id when another program holds the store''s lock' -Skip:([bool] $env:DRAVOLIN_TEST_REGISTRY) {
        Set-DravolinSetting -Service sqlhost -SendCache 9000 | Out-Null
        $before = Get-TestStoreState -Place $place
        # The holder's signal files lie outside the place, whose bytes are compared.
        $held = Join-Path ([System.IO.Path]::GetTempPath()) ('dravolin-held-' + [guid]::NewGuid().ToString('n'))
        $writer = Join-Path (Split-Path -Parent $env:DRAVOLIN_EXE) 'store_writer'
        $holder = Start-Process -FilePath $writer -ArgumentList '--hold', $held -PassThru
        try {
            $deadline = (Get-Date).AddSeconds(120)
            while (-not (Test-Path -LiteralPath $held)) {
                if ($holder.HasExited -or (Get-Date) -gt $deadline) { throw 'store_writer took no lock' }
                Start-Sleep -Milliseconds 10
            }
            $failure = $null
            try { Set-DravolinSetting -Service sqlhost -SendCache 12000 } catch { $failure = $_ }
            $failure.FullyQualifiedErrorId | Should -Be 'store-locked,Set-DravolinSetting'
            $failure.CategoryInfo.Category | Should -Be 'ResourceBusy'
        } finally {
            New-Item -ItemType File -Path "$held.release" | Out-Null
            $holder.WaitForExit(120000) | Out-Null
            Remove-Item -LiteralPath $held, "$held.release" -ErrorAction SilentlyContinue
        }
        Get-TestStoreState -Place $place | Should -Be $before
    }
}
