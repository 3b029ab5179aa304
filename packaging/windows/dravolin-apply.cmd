@echo off
rem Brings this PC to a baseline document with dravolin /APPLY, in the tool's
rem JSON format: a computer startup or logon script (Group Policy) or the
rem install command of an Intune Win32 app.
rem
rem   dravolin-apply.cmd BASELINE [LOG]
rem
rem BASELINE is the document's path (a UNC path works). The run's JSON
rem document goes to standard output and is appended, after a line with the
rem date, the time and the exit code, to LOG (default
rem %ProgramData%\dravolin\apply.log; its folder is created).
rem
rem The exit code is the tool's: 0 when the PC holds the document, 1 when the
rem document lists errors (a fault in the baseline, a store that cannot be
rem written; nothing was changed for a fault in the baseline), 20 when the
rem command line cannot be read; and 3010 (a restart is pending) when the
rem tool exited 0 and a value changed that Windows reads at boot. It is 1,
rem too, when no folder can be made in %TEMP% for the run's document, and
rem when the log cannot be written, which is said on standard error. Runs
rem started together each append their whole entry, one at a time.
rem
rem The document itself never passes through cmd: the tool reads it, and the
rem script only copies the tool's output with type and looks into it with
rem find. The tool beside this script is used (the MSI puts both in
rem %ProgramFiles%\dravolin), else dravolin on PATH.
setlocal
set "baseline=%~1"
set "log=%~2"
if not defined baseline (
  echo usage: dravolin-apply.cmd BASELINE [LOG] 1>&2
  exit /b 20
)
if not defined log set "log=%ProgramData%\dravolin\apply.log"
for %%F in ("%log%") do set "logfolder=%%~dpF"
if not exist "%logfolder%" mkdir "%logfolder%" 2>nul
set "tool=%~dp0dravolin.exe"
if not exist "%tool%" set "tool=dravolin.exe"

rem The run's document waits in a folder of this run's own: scripts started
rem together draw the same %RANDOM% numbers, and only one of them can make a
rem given folder.
set "tries=0"
:folder
set /a tries+=1
set "work=%TEMP%\dravolin-apply-%RANDOM%%RANDOM%"
mkdir "%work%" 2>nul
if not errorlevel 1 goto :run
if %tries% lss 50 goto :folder
echo dravolin-apply: cannot make a folder in %TEMP% 1>&2
exit /b 1
:run
set "out=%work%\apply.json"
"%tool%" "/APPLY:%baseline%" /FO:JSON >"%out%"
set "rc=%ERRORLEVEL%"

rem The document is compact JSON, so the key and its value stand side by
rem side. find, whose doubled quote is one quote, reads the same in every
rem cmd (wine's findstr matches any line; its && runs on after a failure).
if not "%rc%"=="0" goto :log
"%SystemRoot%\System32\find.exe" "restart_required"":true" "%out%" >nul
if not errorlevel 1 set "rc=3010"
:log
type "%out%"
set "entry=%work%\entry.txt"
>"%entry%" echo ---- %DATE% %TIME% exit code %rc%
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
rem written (or the holder went away just now: so try again, twice).
set /a misses+=1
if %misses% geq 3 exit /b 1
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
