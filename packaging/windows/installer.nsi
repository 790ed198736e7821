; The Windows installer: a per-user install (no administrator rights) of
; mistlane-desktop.exe into %LOCALAPPDATA%\Programs\Mistlane, a Start-menu
; shortcut, and an uninstaller registered under the current user's Uninstall
; key. Silent with /S, both ways. The WebView2 runtime is not included; the
; finish page says where to get it.
;
; Neither the installer nor the uninstaller changes anything while the
; program runs from the folder: interactively they ask the user to close it
; (Retry/Cancel), silently they end at once with exit code 3 (EXIT_RUNNING).
;
; Built by CMake (packaging/windows/CMakeLists.txt) with makensis and these
; defines: VERSION (x.y.z), EXE (the program), ICON (the program's .ico),
; OUTFILE, IDENTIFIER (the Uninstall key's name and the shortcut's
; AppUserModelID), PRODUCT, PUBLISHER, COPYRIGHT, WEBVIEW2_PAGE (the
; runtime's download address), HOMEPAGE (the product's web address),
; AUMID_BLOCK (the shortcut's property store block as hex digits, see
; installer.cmake);
; optionally SIGN (a command that signs the file named by its last argument,
; see signing.cmake): the uninstaller is signed with it before it is packed,
; and the installer once written.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
!define PROGRAM "mistlane-desktop.exe"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
; The exit code of an installer or uninstaller that found the program running
; and changed nothing.
!define EXIT_RUNNING 3

Name "${PRODUCT}"
OutFile "${OUTFILE}"
; An earlier install's folder wins over the default, so an upgrade replaces it.
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow
BrandingText "${PRODUCT} ${VERSION}"

; The installer's own version block and icon.
VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
; A file that cannot be written stops the install (silently too) instead of
; being skipped.
AllowSkipFiles off

!ifdef SIGN
  !finalize '${SIGN} "%1"' = 0
  !uninstfinalize '${SIGN} "%1"' = 0
!endif

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "${PRODUCT} is installed"
!define MUI_FINISHPAGE_TEXT "${PRODUCT} ${VERSION} has been installed for you and is in the Start menu.$\r$\n$\r$\n\
${PRODUCT} shows its pages with the Microsoft Edge WebView2 Runtime, which this installer does not include. \
Windows 11 and current versions of Windows 10 already have it. If ${PRODUCT} says that the runtime is missing, \
download the Evergreen WebView2 Runtime from:$\r$\n${WEBVIEW2_PAGE}"
!define MUI_FINISHPAGE_LINK "Download the WebView2 Runtime"
!define MUI_FINISHPAGE_LINK_LOCATION "${WEBVIEW2_PAGE}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
!define MUI_FINISHPAGE_RUN_TEXT "Run ${PRODUCT}"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${COPYRIGHT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"

; Returns once the program at $R9 is not running (a running program's file
; cannot be opened for writing); otherwise asks the user to close it, and on
; Cancel (silently: at once) ends with EXIT_RUNNING before anything changed.
!macro MISTLANE_WAIT_UNTIL_CLOSED UN
Function ${UN}wait_until_closed
  check:
  IfFileExists "$R9" 0 closed
  ClearErrors
  FileOpen $R8 "$R9" a
  IfErrors running
  FileClose $R8
  Goto closed
  running:
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
    "${PRODUCT} is running.$\r$\n$\r$\nClose ${PRODUCT}, then choose Retry." /SD IDCANCEL IDRETRY check
  SetErrorLevel ${EXIT_RUNNING}
  Quit
  closed:
FunctionEnd
!macroend
!insertmacro MISTLANE_WAIT_UNTIL_CLOSED ""
!insertmacro MISTLANE_WAIT_UNTIL_CLOSED "un."

; /D= takes the rest of the command line as the folder, and NSIS ignores one
; given in quotes (as for a folder with blanks); that one is read here from
; the process's own command line, without its quotes.
Function .onInit
  System::Call 'kernel32::GetCommandLineW() w.R0'
  StrLen $R1 $R0
  StrCpy $R2 0
  ${DoWhile} $R2 < $R1
    StrCpy $R3 $R0 5 $R2
    ${If} $R3 S== ' /D="'
      IntOp $R2 $R2 + 5
      StrCpy $R4 $R0 "" $R2
      StrCpy $R5 $R4 1 -1
      ${If} $R5 == '"'
        StrCpy $R4 $R4 -1
      ${EndIf}
      ${If} $R4 != ""
        StrCpy $INSTDIR $R4
      ${EndIf}
      ${Break}
    ${EndIf}
    IntOp $R2 $R2 + 1
  ${Loop}
FunctionEnd

; Gives the shortcut its AppUserModelID: the documented property store block
; (System.AppUserModel.ID) written in before the link's terminal block. The
; shell reads it from the file as if set through the link's property store.
Function write_shortcut_identity
  ClearErrors
  FileOpen $R0 "${SHORTCUT}" a
  IfErrors done
  FileSeek $R0 -4 END
  ; Only a link that ends in its terminal block (four zero bytes) is changed.
  StrCpy $R3 0
  ${For} $R1 1 4
    FileReadByte $R0 $R2
    IntOp $R3 $R3 | $R2
  ${Next}
  ${If} $R3 = 0
    FileSeek $R0 -4 END
    StrCpy $R1 0
    StrLen $R4 "${AUMID_BLOCK}"
    ${DoWhile} $R1 < $R4
      StrCpy $R2 "${AUMID_BLOCK}" 2 $R1
      IntOp $R2 0x$R2 + 0
      FileWriteByte $R0 $R2
      IntOp $R1 $R1 + 2
    ${Loop}
    ${For} $R1 1 4
      FileWriteByte $R0 0
    ${Next}
  ${EndIf}
  FileClose $R0
done:
FunctionEnd

Section "Install"
  ; Nothing changes while the program runs, from the earlier install's folder
  ; or from this one.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    StrCpy $R9 "$0\${PROGRAM}"
    Call wait_until_closed
  ${EndIf}
  StrCpy $R9 "$INSTDIR\${PROGRAM}"
  Call wait_until_closed

  ; Upgrade: the earlier install's own uninstaller removes what it installed
  ; (never the user's profile), waited for in place (_?= keeps it from
  ; copying itself away first; /UPGRADE tells it this installer removes it);
  ; then this version is written fresh. When it refuses (the program was
  ; started meanwhile), nothing is written.
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    ClearErrors
    ExecWait '"$0\uninstall.exe" /S /UPGRADE _?=$0' $1
    ${If} ${Errors}
    ${OrIf} $1 <> 0
      MessageBox MB_OK|MB_ICONSTOP "The earlier version of ${PRODUCT} could not be removed." /SD IDOK
      SetErrorLevel ${EXIT_RUNNING}
      Quit
    ${EndIf}
    ; The uninstaller's file can stay locked for a moment after its process
    ; has ended (a virus scanner, or wine releasing the image late); writing
    ; the new one over it then fails. Try again for up to 10 s.
    StrCpy $2 0
    ${Do}
      Delete "$0\uninstall.exe"
      ${IfNot} ${FileExists} "$0\uninstall.exe"
        ${Break}
      ${EndIf}
      IntOp $2 $2 + 1
      ${If} $2 > 100
        ${Break}
      ${EndIf}
      Sleep 100
    ${Loop}
    RMDir "$0"
  ${EndIf}

  SetOutPath "$INSTDIR"
  File "/oname=${PROGRAM}" "${EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0
  Call write_shortcut_identity

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\${PROGRAM}",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${HOMEPAGE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "HelpLink" "${HOMEPAGE}"
  ${GetTime} "" "L" $2 $3 $4 $5 $6 $7 $8
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallDate" "$4$3$2"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  ; Run in place, so it returns when the removal is done.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; EstimatedSize is in KiB.
  ${GetSize} "$INSTDIR" "/S=0K" $1 $2 $3
  IntFmt $1 "0x%08X" $1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $1
SectionEnd

; A copy of the uninstaller started with /CLEANUP=<process id> waits for that
; process (the uninstaller run in place) to end, then removes its file and
; the folder when empty.
Function un.onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/CLEANUP=" $R1
  ${IfNot} ${Errors}
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i R1) p.R2'
    ${If} $R2 != 0
      System::Call 'kernel32::WaitForSingleObject(p R2, i 120000)'
      System::Call 'kernel32::CloseHandle(p R2)'
    ${EndIf}
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete /REBOOTOK "$EXEPATH"
    SetErrorLevel 0
    Quit
  ${EndIf}
FunctionEnd

; Removes exactly what the installer wrote. The profile
; (%LOCALAPPDATA%\${IDENTIFIER}) is the user's and stays; so does anything
; else someone put into the folder (which then stays too). The program goes
; first: while it runs nothing else is removed.
Section "Uninstall"
  StrCpy $R9 "$INSTDIR\${PROGRAM}"
  Call un.wait_until_closed
  Delete "$INSTDIR\${PROGRAM}"
  ${If} ${FileExists} "$INSTDIR\${PROGRAM}"
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} could not be removed: $INSTDIR\${PROGRAM} is in use." /SD IDOK
    SetErrorLevel ${EXIT_RUNNING}
    Quit
  ${EndIf}
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; Run in place (the quiet uninstall, _?=): this file is the running
  ; uninstaller and stays until it ends; a copy of it in the temporary folder
  ; removes it then. An upgrading installer removes it itself.
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/UPGRADE" $R1
  ${If} ${Errors}
  ${AndIf} ${FileExists} "$INSTDIR\uninstall.exe"
    GetTempFileName $R1
    Delete $R1
    StrCpy $R1 "$R1.exe"
    CopyFiles /SILENT "$EXEPATH" "$R1"
    System::Call 'kernel32::GetCurrentProcessId() i.R2'
    Exec '"$R1" /S /CLEANUP=$R2 _?=$INSTDIR'
  ${EndIf}
SectionEnd
