; The Windows installer, made by scripts/windows.sh with NSIS's makensis:
;   makensis -DVERSION=3.0 -DSOURCE=<the unpacked download> -DOUTFILE=<installer.exe> zentrel.nsi
; For the user who runs it alone, without administrator rights: into their own
; programs folder, with a Start-menu entry and an entry under installed apps.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zentrel"
Name "Zentrel ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Zentrel"
Icon "${__FILEDIR__}/zentrel.ico"
UninstallIcon "${__FILEDIR__}/zentrel.ico"

Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    File /r "${SOURCE}/*.*"
    WriteUninstaller "$INSTDIR\Uninstall.exe"
    ; A shortcut's working folder is the out path when it is made: Zentrel
    ; writes Passwords.txt to its working folder, the user's Documents.
    SetOutPath "$DOCUMENTS"
    CreateShortCut "$SMPROGRAMS\Zentrel 3.lnk" "$INSTDIR\zentrel.exe"
    WriteRegStr HKCU "${KEY}" "DisplayName" "Zentrel 3"
    WriteRegStr HKCU "${KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${KEY}" "Publisher" "The Zentrel developers"
    WriteRegStr HKCU "${KEY}" "DisplayIcon" "$INSTDIR\zentrel.exe,0"
    WriteRegStr HKCU "${KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKCU "${KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKCU "${KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    SetShellVarContext current
    Delete "$SMPROGRAMS\Zentrel 3.lnk"
    ; The folder is the installer's own (there is no page to choose another);
    ; Passwords.txt lives in Documents and stays.
    RMDir /r "$INSTDIR"
    DeleteRegKey HKCU "${KEY}"
SectionEnd
