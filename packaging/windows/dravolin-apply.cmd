@echo off
rem Brings this PC to a baseline document with dravolin /APPLY, or checks it,
rem in the tool's JSON format: a computer startup or logon script (Group
rem Policy), the install command of an Intune Win32 app, or a compliance
rem check.
rem
rem   dravolin-apply.cmd BASELINE [LOG]
rem   dravolin-apply.cmd /CHECK BASELINE [LOG]
rem
rem BASELINE is the document's path (a UNC path works). The first form applies
rem it (dravolin /APPLY:BASELINE /FO:JSON); /CHECK only checks it (the same
rem with /WHATIF) and changes nothing. The run's JSON document goes to
rem standard output and is appended to LOG (default
rem %ProgramData%\dravolin\apply.log; its folder is created) after a header
rem line of exactly this form, which readers of the log rely on:
rem
rem   ---- <time> <mode> exit <code> on <computer> as <user>
rem
rem <time> is the document's "time", when the run started, in ISO 8601 with
rem the offset from UTC (2027-01-04T10:15:30+01:00) whatever the locale, or -
rem when the run gave no document; <mode> is apply or check; <code> is this
rem script's exit code; <computer> and <user> are %COMPUTERNAME% and
rem %USERNAME%, which runs to the end of the line and may hold spaces. Runs
rem started together each append their whole entry, one at a time.
rem
rem Exit codes. Apply: the tool's, 0 when the PC holds the document, 1 when
rem the document lists errors (a fault in the baseline, a store that cannot be
rem written; nothing was changed for a fault in the baseline), 20 when the
rem command line cannot be read; and 3010 (a restart is pending) when the tool
rem exited 0 and a value changed that Windows reads at boot. Check: 0 when the
rem PC holds the document, 2 when it drifts, 1 when an error stops the check.
rem Both: 1, too, when no folder can be made in %TEMP% for the run's document,
rem and when the log cannot be written, which is said on standard error; 20
rem without a BASELINE.
rem
rem The document itself never passes through cmd: the tool reads it, and the
rem script only copies the tool's output with type and looks into it with
rem find and for /f, whose tokens cmd does not parse again. The tool beside
rem this script is used (the MSI puts both in %ProgramFiles%\dravolin), else
rem dravolin on PATH.
setlocal DisableDelayedExpansion
set "mode=apply"
set "whatif="
if /i not "%~1"=="/CHECK" goto :arguments
set "mode=check"
set "whatif=/WHATIF"
shift
:arguments
set "baseline=%~1"
set "log=%~2"
if not defined baseline (
  >&2 echo usage: dravolin-apply.cmd [/CHECK] BASELINE [LOG]
  exit /b 20
)
if not defined log set "log=%ProgramData%\dravolin\apply.log"
for %%F in ("%log%") do set "logfolder=%%~dpF"
if not exist "%logfolder%" mkdir "%logfolder%" 2>nul
set "tool=%~dp0dravolin.exe"
if not exist "%tool%" set "tool=dravolin.exe"

rem The run's document waits in a folder of this run's own. cmd seeds
rem %RANDOM% from the time in seconds, so scripts started in the same second
rem draw the same numbers, and only one of them can make a given folder: of
rem N such scripts one more has its folder at each try, and N need N tries.
rem The bound is far above what starts at once on one PC; it ends only a TEMP
rem that cannot be written. (call ) clears ERRORLEVEL, which wine's mkdir
rem leaves as it was when it succeeds.
set "tries=0"
:folder
set /a tries+=1
set "work=%TEMP%\dravolin-apply-%RANDOM%%RANDOM%"
(call )
mkdir "%work%" 2>nul
if not errorlevel 1 goto :run
if %tries% lss 1000 goto :folder
>&2 echo dravolin-apply: cannot make a folder in %TEMP%
exit /b 1
:run
set "out=%work%\apply.json"
"%tool%" "/APPLY:%baseline%" %whatif% /FO:JSON >"%out%"
set "rc=%ERRORLEVEL%"

rem The document is compact JSON, so the key and its value stand side by
rem side. find, whose doubled quote is one quote, reads the same in every
rem cmd (wine's findstr matches any line; its && runs on after a failure).
rem A check restarts nothing.
if not "%mode%"=="apply" goto :log
if not "%rc%"=="0" goto :log
"%SystemRoot%\System32\find.exe" "restart_required"":true" "%out%" >nul
if not errorlevel 1 set "rc=3010"
:log
type "%out%"

rem The entry: its header, then the document. The header's parts reach it as
rem for's tokens alone, which cmd does not parse again, each from a file of
rem lines whose last valid one counts: first the part's default, then its
rem value. The time is the sixth field between commas of the document,
rem "time":"2027-01-04T10:15:30+01:00": the tool writes it after five fields of
rem its own and before any text of the baseline's, and none of them holds a
rem comma. The names are as set prints them.
set "entry=%work%\entry.txt"
set "parts=%work%\parts.txt"
call :parts 2>nul
for /f "usebackq tokens=1* delims=:" %%A in ("%parts%") do if "%%~A"=="time" for /f "usebackq tokens=1* delims==" %%C in ("%parts%") do if /i "%%C"=="COMPUTERNAME" for /f "usebackq tokens=1* delims==" %%G in ("%parts%") do if /i "%%G"=="USERNAME" >"%entry%" echo ---- %%~B %mode% exit %rc% on %%D as %%H
type "%out%" >>"%entry%"
call :append >nul 2>nul
set "logged=%ERRORLEVEL%"
rmdir /s /q "%work%" 2>nul
if "%logged%"=="0" exit /b %rc%
if "%logged%"=="2" goto :held
setlocal EnableDelayedExpansion
>&2 echo dravolin-apply: the log !log! cannot be written
exit /b 1
:held
setlocal EnableDelayedExpansion
>&2 echo dravolin-apply: the log !log! cannot be written: !log!.lock is held by another run,
>&2 echo or was left by one that was stopped; remove it if no run holds it
exit /b 1

rem The header's parts, each its default and then its value, into %parts%.
:parts
>"%parts%" echo "time":"-"
for /f "usebackq tokens=6 delims=," %%F in ("%out%") do >>"%parts%" echo %%F
>>"%parts%" echo COMPUTERNAME=
set COMPUTERNAME>>"%parts%"
>>"%parts%" echo USERNAME=
set USERNAME>>"%parts%"
exit /b 0

rem Appends the entry to the log while holding the folder "LOG.lock", which
rem only one run at a time can make: runs started together would otherwise
rem lose entries to each other's open log, or mix them. A run that finds it
rem held tries again, soon at first, then once a second, for about half a
rem minute.
rem The log must have grown by the entry: cmd's own word for a failed write
rem is not to be trusted (wine's || and ERRORLEVEL say nothing of it). Exit
rem code 0 written, 1 not written, 2 the lock stayed held.
:append
set "lock=%log%.lock"
set "waits=0"
set "misses=0"
:lock
(call )
mkdir "%lock%" 2>nul
if not errorlevel 1 goto :locked
if exist "%lock%\" goto :wait
rem No lock is there, and none could be made: the log's folder cannot be
rem written, or the holder took it away just now, which among many runs at
rem once happens a few times in a row.
if not exist "%logfolder%" exit /b 1
set /a misses+=1
if %misses% geq 100 exit /b 1
goto :lock
:wait
set /a waits+=1
if %waits% geq 130 exit /b 2
if %waits% gtr 100 "%SystemRoot%\System32\ping.exe" -n 2 127.0.0.1 >nul
goto :lock
:locked
set "before=0"
if exist "%log%" for %%F in ("%log%") do set "before=%%~zF"
for %%F in ("%entry%") do set "size=%%~zF"
type "%entry%" >>"%log%"
set "after=0"
if exist "%log%" for %%F in ("%log%") do set "after=%%~zF"
rmdir "%lock%" 2>nul
set /a expected=before+size
if not "%after%"=="%expected%" exit /b 1
exit /b 0
