# Get- and Set-DravolinKeepalive against the built tool. The tool writes the
# keepalive values only under VELOCAN_SYSROOT, a folder of the test's own
# that stands for the machine's /proc/sys and /etc.
BeforeAll {
    . (Join-Path $PSScriptRoot 'Support.ps1')
    function Get-TestKernelPair {
        param($Place)
        $ipv4 = Join-Path $Place.Sysroot 'proc/sys/net/ipv4'
        return '{0},{1}' -f (Get-Content -LiteralPath (Join-Path $ipv4 'tcp_keepalive_intvl')).Trim(), (Get-Content -LiteralPath (Join-Path $ipv4 'tcp_keepalive_time')).Trim()
    }
}

Describe 'Machine keepalive' -Skip:([bool] $env:DRAVOLIN_TEST_REGISTRY) {
    BeforeEach { $place = New-TestPlace }
    AfterEach { Remove-TestPlace -Place $place }

    It 'gets the values in force and no persisted pair, writing nothing' {
        $before = Get-TestStoreState -Place $place
        $look = Get-DravolinKeepalive
        $look.PSObject.TypeNames[0] | Should -Be 'Dravolin.Keepalive'
        $look.FrequencySeconds | Should -Be 75
        $look.StartSeconds | Should -Be 7200
        $look.Persisted | Should -BeNullOrEmpty
        $look.RestartRequired | Should -BeFalse
        Get-TestStoreState -Place $place | Should -Be $before
    }

    It 'sets the pair in force and persisted, and goes back to the default' {
        $set = Set-DravolinKeepalive -FrequencySeconds 5 -StartSeconds 600
        $set.FrequencySeconds | Should -Be 5
        $set.StartSeconds | Should -Be 600
        $set.Before.FrequencySeconds | Should -Be 75
        $set.Changed | Should -BeTrue
        $set.RestartRequired | Should -BeFalse -Because 'Linux takes the values at once'
        Get-TestKernelPair -Place $place | Should -Be '5,600'
        $look = Get-DravolinKeepalive
        $look.Persisted.FrequencySeconds | Should -Be 5
        $look.Persisted.StartSeconds | Should -Be 600
        $back = Set-DravolinKeepalive -Default
        $back.FrequencySeconds | Should -Be 75
        $back.Persisted.StartSeconds | Should -Be 600 -Because 'Persisted is the pair before the run'
        Get-TestKernelPair -Place $place | Should -Be '75,7200'
    }

    It 'asks for a restart on Windows, which reads the values at boot, only when they change' {
        Mock -ModuleName Dravolin Test-DravolinOnWindows { $true }
        (Set-DravolinKeepalive 5 600).RestartRequired | Should -BeTrue
        (Set-DravolinKeepalive 5 600).RestartRequired | Should -BeFalse
    }

    It '-WhatIf leaves the values and their file byte for byte' {
        Set-DravolinKeepalive 5 600 | Out-Null
        $before = Get-TestStoreState -Place $place
        Set-DravolinKeepalive -FrequencySeconds 9 -StartSeconds 900 -WhatIf | Should -BeNullOrEmpty
        Set-DravolinKeepalive -Default -WhatIf | Should -BeNullOrEmpty
        Get-TestStoreState -Place $place | Should -Be $before
    }

    It 'gives each file that wins over the persisted pair at boot as a warning' {
        $later = Join-Path $place.Sysroot 'etc/sysctl.d/99-site.conf'
        Set-Content -LiteralPath $later -Value 'net.ipv4.tcp_keepalive_time = 300'
        $set = Set-DravolinKeepalive 5 600 -WarningVariable warned -WarningAction SilentlyContinue
        @($set.Warnings).Count | Should -Be 1
        $set.Warnings[0].Key | Should -Be 'net.ipv4.tcp_keepalive_time'
        $set.Warnings[0].File | Should -BeLike '*99-site.conf'
        @($warned | Where-Object { "$_" -like '*99-site.conf*tcp_keepalive_time*' }).Count | Should -Be 1
    }

    It 'comes with a baseline that names the pair: a change of its own, and the pair in the result' {
        $document = '{"baseline": 1, "keepalive": {"frequency_s": 5, "start_s": 600}}'
        $changes = @(Test-DravolinBaseline -Content $document -Detailed)
        $changes.Count | Should -Be 1
        $changes[0].Level | Should -Be 'Keepalive'
        $changes[0].Before.FrequencySeconds | Should -Be 75
        $changes[0].After.StartSeconds | Should -Be 600
        $result = Set-DravolinBaseline -Content $document
        $result.Changed | Should -BeTrue
        $result.Keepalive.FrequencySeconds | Should -Be 5
        $result.Keepalive.RestartRequired | Should -BeFalse
        $result.RestartRequired | Should -BeFalse
        Get-TestKernelPair -Place $place | Should -Be '5,600'
        Test-DravolinBaseline -Content $document | Should -BeTrue
    }

    It 'fails as a whole, with the tool''s id, for values the tool refuses' {
        $before = Get-TestStoreState -Place $place
        { Set-DravolinKeepalive -FrequencySeconds 99999999 -StartSeconds 600 } |
            Should -Throw -ErrorId 'invalid-keepalive-values,Set-DravolinKeepalive'
        Get-TestStoreState -Place $place | Should -Be $before
    }
}
