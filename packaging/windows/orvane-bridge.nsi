; The Windows installer, built by scripts/package-windows with Debian's NSIS:
;   makensis -DVERSION=1.2.3 -DBIN=<folder of the .exe files> -DDOCS=<folder of README.txt>
;            -DOUT=<installer file> orvane-bridge.nsi
; Installs the headless bridge and the paper gateway under Program Files, a Start-menu folder
; (the self-check, the README, the settings and log folder), and an uninstaller listed in Apps &
; features; optionally the bridge starts at log-on for the user who installs.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "x64.nsh"

!ifndef VERSION
  !error "VERSION is the project's version: -DVERSION=..."
!endif

!define PRODUCT "Orvane Bridge"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\OrvaneBridge"
; The per-user Run key: the bridge starts when this user logs on, with no service account, no
; task scheduler entry and no administrator rights needed to switch it off (Task Manager's
; Startup tab lists it). A scheduled task could start it before log-on, but the bridge talks to
; TWS or IB Gateway, which run in the user's session anyway.
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUT}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
RequestExecutionLevel admin
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "LegalCopyright" "Orvane"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Orvane Bridge (required)" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${BIN}\orvane-bridge.exe"
  File "${BIN}\paper-gateway.exe"
  File "${DOCS}\README.txt"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; The Start menu: the self-check in a console that stays open, the README, and the folder
  ; that holds bridge.json (the token) and the app's log.
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Self-check.lnk" "$SYSDIR\cmd.exe" \
    '/k ""$INSTDIR\orvane-bridge.exe" --check"' "$INSTDIR\orvane-bridge.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\README.lnk" "$INSTDIR\README.txt"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Settings and log folder.lnk" "$APPDATA\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Uninstall.lnk" "$INSTDIR\Uninstall.exe"
  CreateDirectory "$APPDATA\${PRODUCT}"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Orvane"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\orvane-bridge.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section /o "Start the bridge when I log on" SecLogon
  WriteRegStr HKCU "${RUN_KEY}" "${PRODUCT}" '"$INSTDIR\orvane-bridge.exe"'
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecMain} \
    "The headless bridge, its self-check and the paper gateway."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecLogon} \
    "Starts the headless bridge (bridge.json in %APPDATA%\Orvane Bridge) each time you log on."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; The user's own settings, token and state stay: they are the user's, not the program's (the
; settings folder goes only when it is empty, as the installer made it).
Section "Uninstall"
  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  Delete "$SMPROGRAMS\${PRODUCT}\Self-check.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\README.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Settings and log folder.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Uninstall.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  Delete "$INSTDIR\orvane-bridge.exe"
  Delete "$INSTDIR\paper-gateway.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  RMDir "$APPDATA\${PRODUCT}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
