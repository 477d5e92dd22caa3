// Where the program lives and where it keeps its settings.
//
// The program folder is the folder of the executable; the build (and the install rule) puts
// the data folders INFILES, MAKETS, Books and GSFILES there. Settings files sit beside the
// program when that folder is writable, otherwise in $XDG_CONFIG_HOME/Scriptorix/
// (~/.config/Scriptorix/ when the variable is unset). All paths are 1251 text with "/"
// separators; folders end with "/".
#pragma once

#include "platform/AnsiString.h"

// Full name of the executable.
AnsiString ProgramFileName();
// Folder of the executable (or the one set by SetProgramFolder), ending with "/".
AnsiString ProgramFolder();
// Points the program folder elsewhere (tests: a fixture tree); empty restores the real one.
void SetProgramFolder(const AnsiString &folder);

// Folder for settings files: the program folder when writable, else the per-user folder,
// which is created on first use.
AnsiString SettingsFolder();
// The choice above as a pure function: the per-user folder is xdgConfigHome + "/Scriptorix/",
// or home + "/.config/Scriptorix/" when xdgConfigHome is empty or not absolute.
AnsiString ChooseSettingsFolder(const AnsiString &programFolder, bool programFolderWritable,
                                const AnsiString &xdgConfigHome, const AnsiString &home);

// "Scriptorix.ini": one section per window.
AnsiString SettingsFileName();
// The main window's own file ([Recents], [Params]): named after the executable, ".ini".
AnsiString MainSettingsFileName();

// Data folders beside the program, each ending with "/".
AnsiString InFilesFolder();   // INFILES: help pages, examples, logos, formula archive
AnsiString MaketsFolder();    // MAKETS: templates and layout files
AnsiString BooksFolder();     // Books: spreadsheet exports
AnsiString GsFilesFolder();   // GSFILES: the Ghostscript executable, when shipped
