# What the module's suites share: the module imported fresh, and a place of
# their own for each test: a store in a temporary folder (the Windows build:
# a key of its own under HKCU) and a keepalive stand-in (VELOCAN_SYSROOT), so
# that no test reads or writes the machine's own.
$script:RepositoryRoot = (Resolve-Path -LiteralPath (Join-Path $PSScriptRoot '../..')).Path
$script:ModuleManifest = Join-Path $script:RepositoryRoot 'powershell/Dravolin/Dravolin.psd1'
$script:OnRegistry = [bool] $env:DRAVOLIN_TEST_REGISTRY

Import-Module -Name $script:ModuleManifest -Force

function Invoke-TestTool {
    # The tool run directly, for what the module's objects are compared with.
    param([string[]] $Argument, [string] $InputText)
    $output = if ($InputText) { $InputText | & $env:DRAVOLIN_EXE @Argument '/FO:JSON' 2>$null } else { & $env:DRAVOLIN_EXE @Argument '/FO:JSON' 2>$null }
    return (($output -join "`n") | ConvertFrom-Json)
}

function Invoke-TestReg {
    # reg.exe under wine, on the registry stand-ins.
    param([string[]] $Argument)
    $output = & $env:DRAVOLIN_TEST_EMULATOR reg @Argument 2>&1
    if ($LASTEXITCODE -ne 0 -and $Argument[0] -ne 'query' -and $Argument[0] -ne 'delete') {
        throw "reg $($Argument -join ' ') failed: $output"
    }
    return $output
}

function New-TestPlace {
    $root = Join-Path ([System.IO.Path]::GetTempPath()) ('dravolin-ps-' + [guid]::NewGuid().ToString('n'))
    New-Item -ItemType Directory -Path $root | Out-Null
    $place = [pscustomobject] @{ Root = $root; Store = Join-Path $root 'velocan/store.db'; Sysroot = Join-Path $root 'sysroot'; Key = $null }
    if ($script:OnRegistry) {
        $place.Key = 'Software\dravolin-tests\' + (Split-Path -Leaf $root)
        $place.Store = $place.Key + '\store'
        $place.Sysroot = $place.Key + '\sysroot'
    } else {
        $ipv4 = Join-Path $place.Sysroot 'proc/sys/net/ipv4'
        New-Item -ItemType Directory -Path $ipv4, (Join-Path $place.Sysroot 'etc/sysctl.d') | Out-Null
        Set-Content -LiteralPath (Join-Path $ipv4 'tcp_keepalive_time') -Value '7200'
        Set-Content -LiteralPath (Join-Path $ipv4 'tcp_keepalive_intvl') -Value '75'
    }
    $env:VELOCAN_STORE = $place.Store
    $env:VELOCAN_SYSROOT = $place.Sysroot
    $env:VELOCAN_STORE_WAIT = '2'
    return $place
}

function Remove-TestPlace {
    param($Place)
    if ($Place.Key) { Invoke-TestReg -Argument @('delete', "HKCU\$($Place.Key)", '/f') | Out-Null }
    Remove-Item -LiteralPath $Place.Root -Recurse -Force -ErrorAction SilentlyContinue
    Remove-Item Env:VELOCAN_STORE, Env:VELOCAN_SYSROOT, Env:VELOCAN_STORE_WAIT -ErrorAction SilentlyContinue
}

function Add-TestSystem {
    # Environments and their systems, as an administrator provisions them.
    param($Place, [string] $Environment, [string[]] $System, [switch] $Active)
    if ($script:OnRegistry) {
        $root = "HKCU\$($Place.Store)\Environments"
        foreach ($name in $System) { Invoke-TestReg -Argument @('add', "$root\$Environment\$name", '/f') | Out-Null }
        if ($Active) { Invoke-TestReg -Argument @('add', $root, '/v', 'Active', '/t', 'REG_SZ', '/d', $Environment, '/f') | Out-Null }
        return
    }
    # The tool's first run makes the store and its tables.
    Invoke-TestTool -Argument @('/SVC:0') | Out-Null
    $quote = { param($text) "'" + $text.Replace("'", "''") + "'" }
    $sql = "INSERT OR IGNORE INTO environments(position, name, active) VALUES((SELECT count(*) FROM environments), $(& $quote $Environment), $([int] [bool] $Active));"
    foreach ($name in $System) { $sql += "INSERT INTO systems VALUES($(& $quote $Environment), $(& $quote $name));" }
    $sql | & sqlite3 $Place.Store
    if ($LASTEXITCODE -ne 0) { throw "sqlite3 could not seed $($Place.Store)" }
}

function Get-TestStoreState {
    # Everything the place holds, byte for byte: its files, and on Windows its keys.
    param($Place)
    $state = @()
    if ($Place.Key) { $state += (Invoke-TestReg -Argument @('query', "HKCU\$($Place.Key)", '/s')) -join "`n" }
    # SQLite's shared index (-shm) is rewritten by every reader; it holds nothing of the store.
    $files = Get-ChildItem -LiteralPath $Place.Root -Recurse -File -Force | Where-Object Name -NotLike '*-shm'
    foreach ($file in $files | Sort-Object -Property FullName) {
        $state += $file.FullName + ' ' + (Get-FileHash -LiteralPath $file.FullName -Algorithm SHA256).Hash
    }
    return ($state -join "`n")
}

function ConvertTo-TestSettings {
    # A document's settings in the module's property names, as JSON text to compare.
    param($Settings)
    $names = @{
        send_cache = 'SendCache'; send_threshold = 'SendThreshold'; max_send = 'MaxSend'; nagle = 'Nagle'
        keepalive = 'Keepalive'; send_buffer = 'SendBuffer'; receive_buffer = 'ReceiveBuffer'
        send_timeout_ms = 'SendTimeoutMs'; receive_timeout_ms = 'ReceiveTimeoutMs'
    }
    $values = [ordered] @{}
    foreach ($property in $Settings.PSObject.Properties) { $values[$names[$property.Name]] = $property.Value }
    return (ConvertTo-Json -InputObject $values -Compress)
}

function Get-TestSettings {
    # An object's nine settings, in the same form.
    # The same list as the module's, written out: a setting the module drops shows here.
    param($Object)
    $values = [ordered] @{}
    foreach ($name in 'SendCache', 'SendThreshold', 'MaxSend', 'Nagle', 'Keepalive', 'SendBuffer', 'ReceiveBuffer', 'SendTimeoutMs', 'ReceiveTimeoutMs') {
        $values[$name] = $Object.$name
    }
    return (ConvertTo-Json -InputObject $values -Compress)
}
