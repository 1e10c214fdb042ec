; The Tarvolo installer. Built with makensis (Windows, or Debian's nsis):
;
;   makensis /DSTAGE=FOLDER /DOUTFILE=Tarvolo-setup.exe /DVERSION=TEXT Tarvolo.nsi
;
; VERSION is the build's version text ("1.2.3+4"), which the build writes
; to version.txt in its folder.
; STAGE holds what is installed: Tarvolo.exe with what windeployqt put
; beside it, and the shipped WireGuard installer in Runtime\ (the tunnel
; backend looks there). The uninstaller first stops the tunnel service and
; takes away what the program leaves while it runs.
; A 64-bit installer for the 64-bit program (Windows 10 on x64).
Target amd64-unicode
!include "LogicLib.nsh"

!ifndef STAGE
  !error "STAGE: the folder to install"
!endif
!ifndef OUTFILE
  !define OUTFILE "Tarvolo-setup.exe"
!endif
!ifndef VERSION
  !error "VERSION: the build's version text (version.txt in its folder)"
!endif
!ifndef COMPANY
  !define COMPANY "Tarvolo"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvolo"
!define TUNNEL_SERVICE "WireGuardTunnel$$Tarvolo"
!define NRPT_COMMENT "Tarvolo Bypass DNS"

Name "Tarvolo"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Tarvolo"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show

; No folder to choose: the program runs as administrator and loads its
; libraries, plugins and QML from beside itself, so it lives only where
; administrators alone can change anything (Program Files, whose access
; list it inherits: administrators, SYSTEM and TrustedInstaller change it,
; users read). A folder picked elsewhere (C:\Tarvolo) would inherit
; "Authenticated Users: Modify", and the program refuses to run from one.
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

;; The program's admin folder ($APPDATA with "all": ProgramData\Tarvolo),
;; made at install with its owner (Administrators) and protected access list
;; (SYSTEM and Administrators, full control, inherited inside, nothing from
;; above) in one call, so no one else ever holds a handle to it. One that is
;; there already is left for the program, which keeps it at every start only
;; when it reads back as made so, and otherwise moves it aside whole and
;; makes a fresh one (a folder another user made first is never taken over).
Function MakeAdminFolder
  StrCpy $R0 "$APPDATA\Tarvolo"
  IfFileExists "$R0" made
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", i 1, *p .R1, p 0) i .R2'
  ${If} $R2 == 0
    DetailPrint "The admin folder is left for the program to make"
    Return
  ${EndIf}
  ; SECURITY_ATTRIBUTES: nLength, (padding), lpSecurityDescriptor, bInheritHandle.
  System::Call '*(i 24, i 0, p R1, i 0, i 0) p .R3'
  System::Call 'kernel32::CreateDirectoryW(w R0, p R3) i .R4'
  ${If} $R4 == 0
    DetailPrint "The admin folder is left for the program to make"
  ${EndIf}
  System::Free $R3
  System::Call 'kernel32::LocalFree(p R1)'
  made:
FunctionEnd

Function .onInit
  ; Whatever /D= says.
  StrCpy $INSTDIR "$PROGRAMFILES64\Tarvolo"
FunctionEnd

Section "Tarvolo"
  SetShellVarContext all
  StrCpy $INSTDIR "$PROGRAMFILES64\Tarvolo"
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  Call MakeAdminFolder
  CreateShortcut "$SMPROGRAMS\Tarvolo.lnk" "$INSTDIR\Tarvolo.exe" "" "$INSTDIR\Tarvolo.exe" 0
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tarvolo"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Tarvolo.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\Uninstall.exe$\""
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\Uninstall.exe$\" /S"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  ; The tunnel first: a service left running would carry the traffic of a
  ; program that is gone. WireGuard removes its own tunnel service.
  DetailPrint "Stopping the tunnel"
  nsExec::ExecToLog '"$SYSDIR\sc.exe" stop ${TUNNEL_SERVICE}'
  Pop $0
  ${If} ${FileExists} "$PROGRAMFILES64\WireGuard\wireguard.exe"
    nsExec::ExecToLog '"$PROGRAMFILES64\WireGuard\wireguard.exe" /uninstalltunnelservice Tarvolo'
    Pop $0
  ${EndIf}
  ; Resolver rules the program made (by their comment); the routes it made
  ; live in the active store only and end with the next restart.
  nsExec::ExecToLog `"$SYSDIR\WindowsPowerShell\v1.0\powershell.exe" -NoProfile -NonInteractive -Command "Get-DnsClientNrptRule | Where-Object { $$_.Comment -eq '${NRPT_COMMENT}' } | Remove-DnsClientNrptRule -Force"`
  Pop $0

  Delete "$SMPROGRAMS\Tarvolo.lnk"
  RMDir /r "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; The program's admin folder (ProgramData): its run records, diagnostic
  ; log, the configuration a restore would start and the WireGuard
  ; installer it fetched.
  RMDir /r "$APPDATA\Tarvolo"

  ; The state folder where earlier versions kept the records of their runs,
  ; for the user who uninstalls. The account's store stays.
  SetShellVarContext current
  RMDir /r "$LOCALAPPDATA\Tarvolo"
SectionEnd
