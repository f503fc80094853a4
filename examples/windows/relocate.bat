@echo off
rem relocate.bat: moves ROM.HEX to the segments that VELNOR.DAT names and
rem writes ROM_MOVED.HEX, all three in the folder of this file; VELNOR.exe is
rem in the folder above. Copy it and change the names for your own files.
rem --move-start moves the start address (type 03) with the code it points
rem into, so that the moved program starts where its code now is.
setlocal
set here=%~dp0
"%here%..\VELNOR.exe" --move-start "%here%ROM.HEX" "%here%ROM_MOVED.HEX" "%here%VELNOR.DAT"
rem VELNOR returns 0 after Complete and -1 after any other message.
rem "if errorlevel 1" means 1 or more and misses -1: compare with 0.
if %ERRORLEVEL% neq 0 goto failed
echo relocate.bat: ROM_MOVED.HEX written
exit /b 0

:failed
rem A failed run leaves an earlier ROM_MOVED.HEX as it was, made from an
rem older ROM.HEX or table: remove it, so that nobody takes it for this run's.
if exist "%here%ROM_MOVED.HEX" del "%here%ROM_MOVED.HEX"
echo relocate.bat: VELNOR failed, ROM_MOVED.HEX removed
exit /b 1
