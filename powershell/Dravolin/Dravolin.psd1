@{
    RootModule           = 'Dravolin.psm1'
    ModuleVersion        = '1.2.0'
    GUID                 = '5b0f8f1e-3c2a-4d8e-9a51-7e2c6d4b9f03'
    Author               = 'The dravolin developers'
    CompanyName          = 'dravolin'
    Copyright            = '(c) The dravolin developers. MIT License.'
    Description          = 'Velocan client TCP overrides, machine keepalive and baselines as PowerShell objects, through the dravolin tool.'
    PowerShellVersion    = '5.1'
    CompatiblePSEditions = @('Desktop', 'Core')
    FormatsToProcess     = @('Dravolin.Format.ps1xml')
    FunctionsToExport    = @(
        'Get-DravolinSetting'
        'Set-DravolinSetting'
        'Remove-DravolinSetting'
        'Clear-DravolinSetting'
        'Get-DravolinKeepalive'
        'Set-DravolinKeepalive'
        'Export-DravolinBaseline'
        'Test-DravolinBaseline'
        'Set-DravolinBaseline'
        'New-DravolinRemediation'
        'Get-DravolinRunLog'
    )
    CmdletsToExport      = @()
    VariablesToExport    = @()
    AliasesToExport      = @()
    PrivateData          = @{
        PSData = @{
            Tags       = @('Velocan', 'TCP', 'Keepalive', 'Baseline', 'Intune')
            LicenseUri = 'https://opensource.org/licenses/MIT'
        }
    }
}
