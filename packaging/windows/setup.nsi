; The Windows setup program of Kelvor Desktop: a per-user install that needs
; no administrator rights.
;
; Everything deployment-specific comes from the build (packaging/windows/
; CMakeLists.txt), as makensis -D definitions:
;   PRODUCT_NAME VERSION IDENTIFIER PUBLISHER ICON   from config/kelvor.conf
;   PROGRAM LOADER                                   the files it installs
;   OUTFILE                                          the setup program to write
; The texts are Russian, with English for systems in any other language.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!macro KELVOR_REQUIRE NAME
  !ifndef ${NAME}
    !error "${NAME} is not defined: build the setup program through CMake (target kelvor-setup)"
  !endif
!macroend
!insertmacro KELVOR_REQUIRE PRODUCT_NAME
!insertmacro KELVOR_REQUIRE VERSION
!insertmacro KELVOR_REQUIRE IDENTIFIER
!insertmacro KELVOR_REQUIRE PUBLISHER
!insertmacro KELVOR_REQUIRE ICON
!insertmacro KELVOR_REQUIRE PROGRAM
!insertmacro KELVOR_REQUIRE LOADER
!insertmacro KELVOR_REQUIRE OUTFILE

!define EXE_NAME "kelvor-desktop.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
; The running program holds this mutex (the single-instance facility).
!define PROGRAM_MUTEX "${IDENTIFIER}-sim"
; Where the WebView2 Runtime records its version ("pv"): machine-wide on 64-bit
; and on 32-bit Windows, and per user.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_DOWNLOAD_URL "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT_NAME}"
; An upgrade goes where the installed version is (unless /D says otherwise).
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT_NAME} ${VERSION}"

; The deployment values carry no copyright line to put in the version record.
!pragma warning disable 9100
VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT_NAME} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE_NAME}"
!define MUI_FINISHPAGE_RUN_TEXT "$(RunNow)"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one used when the system's is neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Russian"

LangString SectionProgram ${LANG_ENGLISH} "${PRODUCT_NAME}"
LangString SectionProgram ${LANG_RUSSIAN} "${PRODUCT_NAME}"
LangString SectionDesktop ${LANG_ENGLISH} "Desktop shortcut"
LangString SectionDesktop ${LANG_RUSSIAN} "Ярлык на рабочем столе"
LangString RunNow ${LANG_ENGLISH} "Start ${PRODUCT_NAME}"
LangString RunNow ${LANG_RUSSIAN} "Запустить ${PRODUCT_NAME}"
LangString ProgramRunning ${LANG_ENGLISH} "${PRODUCT_NAME} is running.$\r$\n$\r$\nClose ${PRODUCT_NAME} and try again."
LangString ProgramRunning ${LANG_RUSSIAN} "${PRODUCT_NAME} сейчас запущен.$\r$\n$\r$\nЗакройте ${PRODUCT_NAME} и повторите попытку."
LangString NeedsWebView2 ${LANG_ENGLISH} "${PRODUCT_NAME} needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.$\r$\n$\r$\nOpen its official download page? Install it, then start ${PRODUCT_NAME}."
LangString NeedsWebView2 ${LANG_RUSSIAN} "Для работы ${PRODUCT_NAME} нужен компонент Microsoft Edge WebView2 Runtime, но он не установлен на этом компьютере.$\r$\n$\r$\nОткрыть его официальную страницу загрузки? Установите его, затем запустите ${PRODUCT_NAME}."

; Asks the user to close the program while its mutex exists; gives up (the
; whole setup ends, nothing changed) on Cancel, and at once in silent mode.
!macro KELVOR_WAIT_FOR_PROGRAM PREFIX
  Function ${PREFIX}WaitForProgram
    retry:
      ; SYNCHRONIZE access is enough to learn that the mutex exists; a mutex
      ; this user may not open exists all the same (ERROR_ACCESS_DENIED, 5).
      System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${PROGRAM_MUTEX}") p .r0 ?e'
      Pop $1
      ${If} $0 P<> 0
        System::Call 'kernel32::CloseHandle(p r0)'
      ${ElseIf} $1 <> 5
        Return
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(ProgramRunning)" /SD IDCANCEL IDRETRY retry
      SetErrorLevel 3
      Quit
  FunctionEnd
!macroend
!insertmacro KELVOR_WAIT_FOR_PROGRAM ""
!insertmacro KELVOR_WAIT_FOR_PROGRAM "un."

Function .onInit
  SetShellVarContext current
  Call WaitForProgram
FunctionEnd

Function un.onInit
  SetShellVarContext current
  Call un.WaitForProgram
FunctionEnd

; Tells the user, and offers the official download page, when no WebView2
; Runtime is installed. Nothing is downloaded or run here.
Function CheckWebView2
  StrCpy $1 ""
  ${ForEach} $2 0 2 + 1
    ${Select} $2
      ${Case} 0
        ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
      ${Case} 1
        ReadRegStr $0 HKLM "SOFTWARE\${WEBVIEW2_CLIENT}" "pv"
      ${Case} 2
        ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
    ${EndSelect}
    ${If} $0 != ""
    ${AndIf} $0 != "0.0.0.0"
      StrCpy $1 $0
    ${EndIf}
  ${Next}
  ${If} $1 == ""
    MessageBox MB_YESNO|MB_ICONINFORMATION "$(NeedsWebView2)" /SD IDNO IDNO done
    ExecShell "open" "${WEBVIEW2_DOWNLOAD_URL}"
  ${EndIf}
  done:
FunctionEnd

Section "$(SectionProgram)" SectionProgram
  SectionIn RO
  ; The program may have been started since the setup began.
  Call WaitForProgram
  SetOutPath "$INSTDIR"
  File "/oname=${EXE_NAME}" "${PROGRAM}"
  File "/oname=WebView2Loader.dll" "${LOADER}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortcut "$SMPROGRAMS\${PRODUCT_NAME}.lnk" "$INSTDIR\${EXE_NAME}" "" "$INSTDIR\${EXE_NAME}" 0

  ; The program's own files.
  ${GetSize} "$INSTDIR" "/S=0K /G=0" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  ; GetSize leaves its count in the status line.
  SetDetailsPrint textonly
  DetailPrint ""
  SetDetailsPrint both
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE_NAME},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  Call CheckWebView2
SectionEnd

Section /o "$(SectionDesktop)" SectionDesktop
  CreateShortcut "$DESKTOP\${PRODUCT_NAME}.lnk" "$INSTDIR\${EXE_NAME}" "" "$INSTDIR\${EXE_NAME}" 0
SectionEnd

; The user's data is not here and stays: the window-state file under the
; roaming application data, the web engine's profile (login, cookies, cache)
; under the local application data, each in a folder named ${IDENTIFIER}.
; Builds before that kept the profile beside the program; nothing reads it now.
Section "Uninstall"
  Delete "$DESKTOP\${PRODUCT_NAME}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
  RMDir /r "$INSTDIR\${EXE_NAME}.WebView2"
  Delete "$INSTDIR\${EXE_NAME}"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
