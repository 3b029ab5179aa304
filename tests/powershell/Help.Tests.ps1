# Every exported function as a user meets it: help with examples, approved
# verbs, and -WhatIf and -Confirm wherever it writes.
BeforeDiscovery {
    Import-Module -Name (Join-Path $PSScriptRoot '../../powershell/Dravolin/Dravolin.psd1') -Force
    $commands = @(Get-Command -Module Dravolin -CommandType Function | ForEach-Object { @{ Name = $_.Name } })
}
BeforeAll {
    Import-Module -Name (Join-Path $PSScriptRoot '../../powershell/Dravolin/Dravolin.psd1') -Force
    $writers = @('Set', 'Remove', 'Clear', 'Export', 'New')
    $common = [System.Management.Automation.PSCmdlet]::CommonParameters + [System.Management.Automation.PSCmdlet]::OptionalCommonParameters
}

Describe 'The module''s commands' {
    It 'exports each function its manifest names that it holds, and no other' {
        $manifest = Import-PowerShellDataFile -LiteralPath (Join-Path $PSScriptRoot '../../powershell/Dravolin/Dravolin.psd1')
        foreach ($command in Get-Command -Module Dravolin) { $command.Name | Should -BeIn $manifest.FunctionsToExport }
        foreach ($file in Get-ChildItem -LiteralPath (Join-Path $PSScriptRoot '../../powershell/Dravolin/Public') -Filter '*.ps1') {
            $file.BaseName | Should -BeIn @(Get-Command -Module Dravolin).Name
        }
    }

    It '<Name> has an approved verb, help with a synopsis, a description and examples, and each parameter described' -ForEach $commands {
        $command = Get-Command -Name $_.Name
        $command.Verb | Should -BeIn (Get-Verb).Verb
        $help = Get-Help -Name $_.Name -Full
        $help.Synopsis | Should -Not -BeLike "*$($_.Name)*[[]*"
        ($help.description | Out-String).Trim() | Should -Not -BeNullOrEmpty
        @($help.examples.example).Count | Should -BeGreaterThan 0
        foreach ($parameter in $command.Parameters.Keys | Where-Object { $common -notcontains $_ }) {
            $described = $help.parameters.parameter | Where-Object Name -eq $parameter
            ($described.description | Out-String).Trim() | Should -Not -BeNullOrEmpty -Because "-$parameter of $($_.Name)"
        }
        (Get-Help -Name $_.Name -Examples | Out-String) | Should -BeLike '*EXAMPLE 1*'
    }

    It '<Name> supports -WhatIf and -Confirm when it writes' -ForEach $commands {
        $command = Get-Command -Name $_.Name
        if ($writers -contains $command.Verb) {
            $command.Parameters.Keys | Should -Contain 'WhatIf'
            $command.Parameters.Keys | Should -Contain 'Confirm'
        } else {
            $command.Parameters.Keys | Should -Not -Contain 'WhatIf'
        }
    }
}
