; The Windows installer of the QR7 touch controller suite (NSIS 3, built by makensis on Linux).
; Defines given by the build (installer/windows/CMakeLists.txt):
;   VERSION   the suite's version (git describe: "0.1+245.gabc1234")
;   VERSION_NUMBERS  the same as four numbers for the file's version resource ("0.1.245.0")
;   STAGE     folder holding bin\ (programs and DLLs), Images\ and docs\ as they are installed
;   OUTFILE   the installer to write
;
; Layout: $INSTDIR\bin (programs, DLLs), $INSTDIR\data (the controller's working folder, where
; QR7-64W.INI is kept), $INSTDIR\Images (what "../Images/" reaches from data), $INSTDIR\Log (what
; "../Log/" reaches), $INSTDIR\docs. Start-menu entries and an autostart entry for the
; controller, all starting in data. Users may write to data and Log only: bin holds what the
; autostart entry runs for every user, so it keeps the rights of the programs folder.
;
; The virtual touch device: when "nvvirtual.inf" (the driver's information file, not part of
; this suite) lies beside the installer, the installer offers to run duopin.exe there to
; register the device node. Silent installs (/S) ask nothing: they run duopin.exe only when
; /DUOPIN is on the command line, and never without the file.

; A 64-bit installer for 64-bit programs (and wine64 runs nothing else).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "FileFunc.nsh"
!include "LogicLib.nsh"

Name "QR7 Touch Controller ${VERSION}"
VIProductVersion "${VERSION_NUMBERS}"
VIAddVersionKey "ProductName" "QR7 Touch Controller"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "QR7 Touch Controller setup"
VIAddVersionKey "LegalCopyright" "QR7 touch suite developers"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\QR7"
InstallDirRegKey HKLM "Software\QR7" "InstallDir"
ShowInstDetails show
ShowUninstDetails show

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QR7"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "QR7 Touch Controller"
  SetOutPath "$INSTDIR\bin"
  File "${STAGE}/bin/*.*"
  SetOutPath "$INSTDIR\Images"
  File "${STAGE}/Images/*.*"
  SetOutPath "$INSTDIR\docs"
  File /r "${STAGE}/docs/*.*"
  CreateDirectory "$INSTDIR\data"
  CreateDirectory "$INSTDIR\Log"
  ; The controller writes its settings file in its working folder and its log in ../Log: users
  ; may write there (Windows without icacls, as wine, keeps the folders' own rights). Never in
  ; bin: a user who could replace a program there would run code in every user's session.
  nsExec::Exec 'icacls "$INSTDIR\data" /grant *S-1-5-32-545:(OI)(CI)M'
  Pop $0
  nsExec::Exec 'icacls "$INSTDIR\Log" /grant *S-1-5-32-545:(OI)(CI)M'
  Pop $0

  ; Shortcuts start in data: "../Images/" then reaches the pictures; the controller finds the
  ; programs it starts in its own folder.
  SetOutPath "$INSTDIR\data"
  CreateDirectory "$SMPROGRAMS\QR7"
  CreateShortCut "$SMPROGRAMS\QR7\QR7 Controller.lnk" "$INSTDIR\bin\QR7-64W.exe"
  ; The bridge reads what the controller publishes, which it does only outside touch mode.
  CreateShortCut "$SMPROGRAMS\QR7\QR7 TUIO bridge.lnk" "$INSTDIR\bin\QR7Tuio.exe" "" "" 0 SW_SHOWNORMAL "" \
    "Sends the touches as TUIO cursors over UDP; sees touches only when the controller's mode leaves touch mode (Win7Touch=0 in QR7-64W.INI)"
  CreateShortCut "$SMPROGRAMS\QR7\Documentation.lnk" "$INSTDIR\docs\README.md"
  CreateShortCut "$SMPROGRAMS\QR7\Uninstall.lnk" "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMSTARTUP\QR7 Controller.lnk" "$INSTDIR\bin\QR7-64W.exe"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "Software\QR7" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "QR7 Touch Controller"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  ; The virtual touch device, when its driver's information file came with the installer.
  ${If} ${FileExists} "$EXEDIR\nvvirtual.inf"
    StrCpy $1 "no"
    ${If} ${Silent}
      ${GetParameters} $2
      ClearErrors
      ${GetOptions} $2 "/DUOPIN" $3
      ${IfNot} ${Errors}
        StrCpy $1 "yes"
      ${EndIf}
    ${Else}
      MessageBox MB_YESNO|MB_ICONQUESTION "nvvirtual.inf lies beside the installer.$\nRegister the virtual touch device now (duopin.exe)?" IDNO +2
      StrCpy $1 "yes"
    ${EndIf}
    ${If} $1 == "yes"
      SetOutPath "$EXEDIR"
      ExecWait '"$INSTDIR\bin\duopin.exe"' $0
      DetailPrint "duopin.exe ended with $0"
      ${If} $0 != 0
        IfSilent +2
        MessageBox MB_OK|MB_ICONEXCLAMATION "duopin.exe could not register the virtual touch device (exit code $0)."
      ${EndIf}
      SetOutPath "$INSTDIR\data"
    ${EndIf}
  ${EndIf}
SectionEnd

Section "Uninstall"
  Delete "$SMSTARTUP\QR7 Controller.lnk"
  RMDir /r "$SMPROGRAMS\QR7"
  RMDir /r "$INSTDIR\bin"
  RMDir /r "$INSTDIR\data"
  RMDir /r "$INSTDIR\Images"
  RMDir /r "$INSTDIR\docs"
  RMDir /r "$INSTDIR\Log"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\QR7"
SectionEnd
