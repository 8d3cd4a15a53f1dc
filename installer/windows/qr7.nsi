; The Windows installer of the QR7 touch controller suite (NSIS 3, built by makensis on Linux).
; Defines given by the build (installer/windows/CMakeLists.txt):
;   VERSION   the suite's version (git describe: "0.1+245.gabc1234")
;   VERSION_NUMBERS  the same as four numbers for the file's version resource ("0.1.245.0")
;   STAGE     folder holding bin\ (programs and DLLs), Images\ and docs\ as they are installed
;   FILES     the generated list of those files (macros QR7_INSTALL_FILES, QR7_REMOVE_FILES,
;             QR7_CLOSE_PROGRAMS)
;   OUTFILE   the installer to write
;
; Layout: $INSTDIR\bin (programs, DLLs), $INSTDIR\data (the controller's working folder, where
; QR7-64W.INI is kept), $INSTDIR\Images (what "../Images/" reaches from data), $INSTDIR\Log (what
; "../Log/" reaches), $INSTDIR\docs. Start-menu entries and an autostart entry for the
; controller, all starting in data.
;
; Rights: the install folder gets its own protected access list, wherever it is: administrators
; and SYSTEM full control, users read and execute; only data and Log are writable by users. bin
; holds what the autostart entry runs in every user's session, an administrator's included, so
; nobody but an administrator may change it. The folder must be new, empty or this suite's own
; earlier installation, and none of its folders may be a link: an attacker's folder made before
; the install would keep its owner and its entries. Every system program the installer runs is
; called by its full path in the system folder, never by a bare name that the installer's own
; folder (a download folder) could answer.
;
; The uninstaller deletes only what the installer put there (the generated list) and what the
; suite is known to write (the settings file, the logs, the recording), each by its name, then
; each folder when it is empty: never a whole tree, so a junction or link a user put in data or
; Log is neither followed nor its target touched, and a user's own files stay with their folder.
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

; Well-known groups, by SID (their names differ with the system's language).
!define SID_ADMINISTRATORS "*S-1-5-32-544"
!define SID_SYSTEM "*S-1-5-18"
!define SID_USERS "*S-1-5-32-545"

; Sets $R9 to 1 when PATH is a junction, a symbolic link or another reparse point, else 0 (also
; when PATH does not exist).
!macro QR7_IS_LINK PATH
  System::Call 'kernel32::GetFileAttributesW(w "${PATH}") i .R9'
  ${If} $R9 = -1
    StrCpy $R9 0
  ${Else}
    IntOp $R9 $R9 & 0x400
    ${If} $R9 <> 0
      StrCpy $R9 1
    ${EndIf}
  ${EndIf}
!macroend

; The install stops when PATH, one of the suite's folders, is a link.
!macro QR7_REFUSE_LINK PATH
  !insertmacro QR7_IS_LINK "${PATH}"
  ${If} $R9 = 1
    !insertmacro QR7_FAIL "${PATH} is a link to another folder: remove it and run the setup again."
  ${EndIf}
!macroend

; Users get modify rights in FOLDER and below (beside what it inherits from the install folder).
!macro QR7_USERS_MAY_WRITE FOLDER
  nsExec::ExecToLog '"$SYSDIR\icacls.exe" "${FOLDER}" /grant:r ${SID_USERS}:(OI)(CI)M'
  Pop $R1
  ${If} $R1 != 0
    !insertmacro QR7_FAIL "The access list of ${FOLDER} cannot be set (icacls: $R1)."
  ${EndIf}
!macroend

; Deletes PATH, a file the suite writes in a folder users may write to, unless a user has put a
; link there under its name: that stays (with its folder), so whatever it points to is never
; reached, whichever way the system would delete a link.
!macro QR7_DELETE_WRITTEN PATH
  !insertmacro QR7_IS_LINK "${PATH}"
  ${If} $R9 = 1
    DetailPrint "${PATH} is a link: kept"
  ${Else}
    Delete "${PATH}"
  ${EndIf}
!macroend

; Stops the install or uninstall with MESSAGE (shown unless silent; a silent run ends with
; exit code 2).
!macro QR7_FAIL MESSAGE
  DetailPrint "${MESSAGE}"
  MessageBox MB_OK|MB_ICONSTOP "${MESSAGE}" /SD IDOK
  SetErrorLevel 2
  Abort "${MESSAGE}"
!macroend

; A program that runs from bin\ can be neither replaced nor removed: when NAME is in use, every
; process of that name is ended (in every session), then its file is waited for (10 s at most).
!macro QR7_CLOSE_PROGRAM NAME
  ${If} ${FileExists} "$INSTDIR\bin\${NAME}"
    ClearErrors
    FileOpen $R8 "$INSTDIR\bin\${NAME}" a
    ${If} ${Errors}
      DetailPrint "${NAME} is running: ending it"
      nsExec::ExecToLog '"$SYSDIR\taskkill.exe" /F /IM "${NAME}"'
      Pop $R8
      StrCpy $R7 0
      ${Do}
        Sleep 200
        IntOp $R7 $R7 + 1
        ClearErrors
        FileOpen $R8 "$INSTDIR\bin\${NAME}" a
        ${IfNot} ${Errors}
          FileClose $R8
          ${Break}
        ${EndIf}
        ${If} $R7 >= 50
          !insertmacro QR7_FAIL "${NAME} is still running from $INSTDIR\bin and cannot be replaced: close it and run the setup again."
        ${EndIf}
      ${Loop}
    ${Else}
      FileClose $R8
    ${EndIf}
  ${EndIf}
!macroend

!include "${FILES}"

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
; A file that cannot be written fails the install (no ignoring it, silent or not): never a
; half-updated bin folder.
AllowSkipFiles off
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

; The install folder before anything is written into it: new, empty or ours, no link, with its
; own owner and access list.
Function PrepareInstallFolder
  !insertmacro QR7_IS_LINK "$INSTDIR"
  ${If} $R9 = 1
    !insertmacro QR7_FAIL "$INSTDIR is a link to another folder: choose a real folder."
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR\*.*"
    ReadRegStr $R0 HKLM "Software\QR7" "InstallDir"
    ${If} $R0 != $INSTDIR
      ; Not this suite's earlier installation: someone else's folder, whose owner and entries
      ; would stay. An empty one is made anew; one with contents is refused.
      ${DirState} "$INSTDIR" $R1
      ${If} $R1 = 1
        !insertmacro QR7_FAIL "$INSTDIR already holds files that are not an earlier QR7 installation: choose a new or empty folder."
      ${EndIf}
      RMDir "$INSTDIR"
      ${If} ${FileExists} "$INSTDIR\*.*"
        !insertmacro QR7_FAIL "$INSTDIR cannot be made anew: choose a new folder."
      ${EndIf}
    ${EndIf}
  ${EndIf}
  ClearErrors
  CreateDirectory "$INSTDIR"
  ${If} ${Errors}
    !insertmacro QR7_FAIL "$INSTDIR cannot be created."
  ${EndIf}
  nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$INSTDIR" /setowner ${SID_ADMINISTRATORS}'
  Pop $R1
  nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$INSTDIR" /inheritance:r /grant:r ${SID_ADMINISTRATORS}:(OI)(CI)F ${SID_SYSTEM}:(OI)(CI)F ${SID_USERS}:(OI)(CI)RX'
  Pop $R2
  ${If} $R1 != 0
  ${OrIf} $R2 != 0
    !insertmacro QR7_FAIL "The access list of $INSTDIR cannot be set (icacls: $R1, $R2)."
  ${EndIf}
  !insertmacro QR7_REFUSE_LINK "$INSTDIR\bin"
  !insertmacro QR7_REFUSE_LINK "$INSTDIR\data"
  !insertmacro QR7_REFUSE_LINK "$INSTDIR\Images"
  !insertmacro QR7_REFUSE_LINK "$INSTDIR\Log"
  !insertmacro QR7_REFUSE_LINK "$INSTDIR\docs"
FunctionEnd

Section "QR7 Touch Controller"
  Call PrepareInstallFolder
  !insertmacro QR7_CLOSE_PROGRAMS
  !insertmacro QR7_INSTALL_FILES
  CreateDirectory "$INSTDIR\data"
  CreateDirectory "$INSTDIR\Log"
  ; The controller writes its settings file in its working folder and its log in ../Log: users
  ; may write there. Never in bin: a user who could replace a program there would run code in
  ; every user's session.
  !insertmacro QR7_USERS_MAY_WRITE "$INSTDIR\data"
  !insertmacro QR7_USERS_MAY_WRITE "$INSTDIR\Log"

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
  ; Out of the install folder, which cannot be removed while it is the working folder.
  SetOutPath "$TEMP"
  !insertmacro QR7_CLOSE_PROGRAMS
  ; The virtual touch device's node, while duopin is still there.
  ${If} ${FileExists} "$INSTDIR\bin\duopin.exe"
    nsExec::ExecToLog '"$INSTDIR\bin\duopin.exe" --remove'
    Pop $0
    DetailPrint "duopin.exe --remove ended with $0"
  ${EndIf}
  Delete "$SMSTARTUP\QR7 Controller.lnk"
  Delete "$SMPROGRAMS\QR7\QR7 Controller.lnk"
  Delete "$SMPROGRAMS\QR7\QR7 TUIO bridge.lnk"
  Delete "$SMPROGRAMS\QR7\Documentation.lnk"
  Delete "$SMPROGRAMS\QR7\Uninstall.lnk"
  RMDir "$SMPROGRAMS\QR7"
  !insertmacro QR7_REMOVE_FILES
  ; What the suite writes: the settings file, the client libraries' logs, the recording and the
  ; TUIO bridge's log.
  !insertmacro QR7_DELETE_WRITTEN "$INSTDIR\data\QR7-64W.INI"
  !insertmacro QR7_DELETE_WRITTEN "$INSTDIR\data\QR7Debug.log"
  !insertmacro QR7_DELETE_WRITTEN "$INSTDIR\data\DVRDebug.log"
  !insertmacro QR7_DELETE_WRITTEN "$INSTDIR\Log\QR7_64.LOG"
  !insertmacro QR7_DELETE_WRITTEN "$INSTDIR\Log\DataLog.txt"
  RMDir "$INSTDIR\data"
  RMDir "$INSTDIR\Log"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ${If} ${FileExists} "$INSTDIR\*.*"
    DetailPrint "$INSTDIR is kept: it holds files the suite did not put there."
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\QR7"
SectionEnd
