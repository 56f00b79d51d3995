; The installer of the Windows build: the programs under Program Files, which only administrators
; may change (Windows loads a program's DLLs from its own folder first, so a folder the desk's users
; could write would let any of them plant one); the library in a data folder of its own under
; ProgramData, which the desk's users may write; shortcuts, an uninstaller that keeps the library,
; and on a new install a page that makes the library.
;
;   makensis -DVERSION=1.1 -DPROGRAM_DIR=<the installed build's folder> -DOUTFILE=<installer.exe>
;            -DICON=<library.ico> installer.nsi
;
; Silent (/S): no pages; /PASSWORDFILE=FILE makes the library with the password in the first line
; of FILE, which library-admin deletes once read (the password never appears on a command line).
; What became of the library goes into a log beside the installer (its name with .log); a new
; install that made none (no /PASSWORDFILE, or a file library-admin refused) exits non-zero:
; 3 without a password file, 2 when library-admin refused it.

; A 64-bit installer: the programs are 64-bit, and so is a Wine prefix without 32-bit support.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin
!include MUI2.nsh
!include nsDialogs.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh

Var DataDir
Var Password
Var Repeated
Var PasswordField
Var RepeatedField

!define PRODUCT "图书管理系统"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\SchoolLibrary"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT} ${VERSION} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "图书管理系统开发组"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "这个向导把 ${PRODUCT} ${VERSION} 安装到这台电脑上。$\r$\n$\r$\n程序装在“Program Files”里，只有管理员能改动；图书馆的数据放在$\r$\n“ProgramData\${PRODUCT}”，这台电脑的所有用户都能借书还书。$\r$\n$\r$\n已经装过时，新的程序替换旧的，图书馆的数据原样保留。"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
Page custom LibraryPage LibraryPageLeave
!define MUI_FINISHPAGE_RUN "$INSTDIR\library.exe"
!define MUI_FINISHPAGE_RUN_TEXT "启动${PRODUCT}"
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "卸载程序删除 $INSTDIR 里的程序和快捷方式。$\r$\n图书馆的数据（$DataDir\libary.mdb）会保留；确实不再需要时，请先备份，再自己删除这个文件夹。"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"


Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "${PRODUCT}只能安装在 64 位的 Windows 上。"
        Abort
    ${EndIf}
    SetRegView 64
    SetShellVarContext all
    StrCpy $DataDir "$APPDATA\${PRODUCT}"
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
    StrCpy $DataDir "$APPDATA\${PRODUCT}"
FunctionEnd

Section "${PRODUCT}"
    SetOutPath "$INSTDIR"
    ; An older install's files go first, so that no DLL of another version stays beside the new ones.
    RMDir /r "$INSTDIR\platforms"
    RMDir /r "$INSTDIR\styles"
    RMDir /r "$INSTDIR\translations"
    File /r "${PROGRAM_DIR}\*.*"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; The library's folder: the desk's users (Users, S-1-5-32-545) may change what it holds.
    CreateDirectory "$DataDir"
    nsExec::ExecToLog 'icacls "$DataDir" /grant *S-1-5-32-545:(OI)(CI)M'
    Pop $0

    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\library.exe" "" "$INSTDIR\library.exe" 0
    CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\library.exe" "" "$INSTDIR\library.exe" 0
    CreateShortcut "$SMPROGRAMS\图书馆工具.lnk" "$INSTDIR\library-tools.exe" "" "$INSTDIR\library-tools.exe" 0

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "图书管理系统开发组"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\library.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0

    ; A silent install makes the library from the password file it was given, and tells what became
    ; of it in a log beside the installer, in UTF-8 as library-admin writes its reasons into it.
    ${If} ${Silent}
        ${GetBaseName} "$EXEFILE" $R0
        StrCpy $R8 "$EXEDIR\$R0.log"
        ClearErrors
        FileOpen $3 "$R8" w
        ${IfNot} ${Errors}
            FileWriteByte $3 0xEF
            FileWriteByte $3 0xBB
            FileWriteByte $3 0xBF
            StrCpy $R9 "${PRODUCT} ${VERSION} 的程序装在 $INSTDIR。$\r$\n"
            Call WriteUtf8
            FileClose $3
        ${EndIf}
        ${If} ${FileExists} "$DataDir\libary.mdb"
            StrCpy $R9 "图书馆 $DataDir\libary.mdb 已经有了，原样保留。$\r$\n"
        ${Else}
            ${GetParameters} $0
            ClearErrors
            ${GetOptions} $0 "/PASSWORDFILE=" $1
            ${If} ${Errors}
                StrCpy $R9 "没有建立图书馆：静默安装要用 /PASSWORDFILE=文件 给出管理员 administrator 的密码（文件的第一行）。$\r$\n程序已经装好；再运行一次安装程序，或者用 library-admin create 建立图书馆 $DataDir。$\r$\n"
                SetErrorLevel 3
            ${Else}
                ; library-admin's reason goes straight into the log, as it wrote it.
                nsExec::Exec '"$SYSDIR\cmd.exe" /c ""$INSTDIR\library-admin.exe" create --password-file "$1" "$DataDir" 2>>"$R8""'
                Pop $0
                ${If} $0 == 0
                    StrCpy $R9 "已经建立图书馆 $DataDir\libary.mdb。$\r$\n"
                ${Else}
                    StrCpy $R9 "没有建立图书馆（library-admin 的退出码是 $0，原因在上面）。$\r$\n"
                    SetErrorLevel 2
                ${EndIf}
            ${EndIf}
        ${EndIf}
        ClearErrors
        FileOpen $3 "$R8" a
        ${IfNot} ${Errors}
            FileSeek $3 0 END
            Call WriteUtf8
            FileClose $3
        ${EndIf}
    ${EndIf}
SectionEnd

; $R9 in UTF-8 into the open file $3.
Function WriteUtf8
    System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w R9, i -1, p 0, i 0, p 0, p 0) i .r4'
    System::Alloc $4
    Pop $5
    System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w R9, i -1, p r5, i r4, p 0, p 0)'
    IntOp $4 $4 - 1
    System::Call 'kernel32::WriteFile(p r3, p r5, i r4, *i 0, p 0)'
    System::Free $5
FunctionEnd

; On a new install: the administrator's password, typed twice, makes the library.
Function LibraryPage
    ${If} ${FileExists} "$DataDir\libary.mdb"
        Abort
    ${EndIf}
    !insertmacro MUI_HEADER_TEXT "建立图书馆" "图书馆的数据将放在 $DataDir。"
    nsDialogs::Create 1018
    Pop $0
    ${NSD_CreateLabel} 0 0 100% 36u "请为管理员帐号 administrator 设定密码。以后用 administrator 和这个密码登录，再建立其他操作员的帐号。请记住这个密码。"
    Pop $0
    ${NSD_CreateLabel} 0 44u 30% 12u "密码："
    Pop $0
    ${NSD_CreatePassword} 32% 42u 60% 12u ""
    Pop $PasswordField
    ${NSD_CreateLabel} 0 64u 30% 12u "再输入一次："
    Pop $0
    ${NSD_CreatePassword} 32% 62u 60% 12u ""
    Pop $RepeatedField
    ${NSD_SetFocus} $PasswordField
    nsDialogs::Show
FunctionEnd

Function LibraryPageLeave
    ${NSD_GetText} $PasswordField $Password
    ${NSD_GetText} $RepeatedField $Repeated
    ${If} $Password == ""
        MessageBox MB_ICONEXCLAMATION "请输入密码。"
        Abort
    ${EndIf}
    ${If} $Password S!= $Repeated
        MessageBox MB_ICONEXCLAMATION "两次输入的密码不一样，请重新输入。"
        ${NSD_SetText} $RepeatedField ""
        Abort
    ${EndIf}
    ; The password goes to library-admin in a file of the installer's own temporary folder, which
    ; only the installing user may read; library-admin deletes it once read.
    ; The file is made with rights for the administrators and the system alone (the installer runs
    ; as an administrator), rather than inheriting its folder's.
    System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "D:P(A;;FA;;;BA)(A;;FA;;;SY)", i 1, *p .r1, p 0) i .r0'
    System::Call '*(i 24, i 0, p r1, i 0, i 0) p .r2'
    System::Call 'kernel32::CreateFileW(w "$PLUGINSDIR\password", i 0x40000000, i 0, p r2, i 2, i 0x80, p 0) p .r0'
    System::Free $2
    System::Call 'kernel32::LocalFree(p r1)'
    ${If} $0 == -1
        MessageBox MB_ICONSTOP "无法写入临时文件。"
        Abort
    ${EndIf}
    FileWriteUTF16LE /BOM $0 "$Password"
    FileClose $0
    StrCpy $Password ""
    StrCpy $Repeated ""
    nsExec::ExecToStack '"$INSTDIR\library-admin.exe" create --password-file "$PLUGINSDIR\password" "$DataDir"'
    Pop $0
    Pop $1
    Delete "$PLUGINSDIR\password"
    ${If} $0 != 0
        MessageBox MB_ICONSTOP "没有能够建立图书馆：$\r$\n$1"
        Abort
    ${EndIf}
FunctionEnd

Section "Uninstall"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    Delete "$DESKTOP\${PRODUCT}.lnk"
    Delete "$SMPROGRAMS\图书馆工具.lnk"
    ; The program's own files only: a library.ini an administrator put beside it stays, and so does
    ; the library's folder under ProgramData.
    Delete "$INSTDIR\*.exe"
    Delete "$INSTDIR\*.dll"
    Delete "$INSTDIR\README.txt"
    RMDir /r "$INSTDIR\platforms"
    RMDir /r "$INSTDIR\styles"
    RMDir /r "$INSTDIR\translations"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
