# The module's manifest as PowerShell and a gallery read it.
BeforeAll {
    $root = Resolve-Path -LiteralPath (Join-Path $PSScriptRoot '../..')
    $manifestPath = Join-Path $root 'powershell/Dravolin/Dravolin.psd1'
    $manifest = Import-PowerShellDataFile -LiteralPath $manifestPath
}

Describe 'The module manifest' {
    It 'passes Test-ModuleManifest' {
        { Test-ModuleManifest -Path $manifestPath -ErrorAction Stop } | Should -Not -Throw
    }

    It 'has the version the tool is built with' {
        $cmake = Get-Content -LiteralPath (Join-Path $root 'CMakeLists.txt') -Raw
        $version = [regex]::Match($cmake, 'project\(dravolin VERSION (\d+\.\d+\.\d+)').Groups[1].Value
        $version | Should -Not -BeNullOrEmpty
        $manifest.ModuleVersion | Should -Be $version
    }

    It 'is for both editions from Windows PowerShell 5.1 on' {
        $manifest.PowerShellVersion | Should -Be '5.1'
        @($manifest.CompatiblePSEditions) | Should -Be @('Desktop', 'Core')
    }
}
