@echo off
rem Applies a list of dravolin runs, one a line, in the tool's JSON format,
rem and stops at the first that fails: a computer startup or logon script
rem (Group Policy) or the install command of an Intune Win32 app.
rem
rem   dravolin-apply.cmd LIST
rem
rem Each line of LIST holds the switches of one run; lines that begin with #
rem are comments. For example:
rem
rem   # the database services, everywhere
rem   /SVC:sqlhost,dbbridge /SC:16384,4096 /NGL:0
rem   /SVC:docstore /SYS:HOSTA /ST:30 /RT:30
rem
rem Each run's JSON document goes to standard output, a log for the
rem deployment tool. The exit code is 0 when every line was applied, else
rem that of the first run that failed (1: its document lists errors; 20: a
rem line the tool cannot read), 2 when LIST cannot be read. The tool beside
rem this script is used (the MSI puts both in %ProgramFiles%\dravolin), else
rem dravolin on PATH.
setlocal
set "list=%~1"
if "%list%"=="" (
  echo usage: dravolin-apply.cmd LIST 1>&2
  exit /b 2
)
if not exist "%list%" (
  echo dravolin-apply: cannot read %list% 1>&2
  exit /b 2
)
set "tool=%~dp0dravolin.exe"
if not exist "%tool%" set "tool=dravolin.exe"
set "failed="
rem Once a run has failed, the lines after it are read but not run: a goto
rem out of the loop does not end it in every cmd (wine's runs on).
for /f "usebackq eol=# delims=" %%L in ("%list%") do (
  if not defined failed call :apply %%L
)
if defined failed exit /b %failed%
echo dravolin-apply: every line applied 1>&2
exit /b 0

rem One run; a run whose exit code is not 0 sets "failed" to it.
:apply
"%tool%" %* /FO:JSON
set "rc=%ERRORLEVEL%"
if not "%rc%"=="0" (
  echo dravolin-apply: exit code %rc% from: %* 1>&2
  set "failed=%rc%"
)
exit /b %rc%
