// File names of the system and the file system underneath.
//
// Paths inside the system are 1251 text and may be written the way documents and tables were
// written on the original platform: "\" separators, drive letters ("C:\Docs\a.txt"), "..\"
// climbing, any letter case. Every file operation here maps such a path once, at the edge:
//   1. "\" becomes "/";
//   2. "X:\rest" becomes the drive's root folder + "rest" (every drive's root is "/" unless
//      SetDriveRoot says otherwise); "X:rest" is taken as relative;
//   3. a relative path is taken relative to the base folder (the current folder by default);
//   4. "." and ".." components are resolved textually (".." never climbs above the root);
//   5. when the result does not exist as written, each component is looked up in its folder
//      case-insensitively, and the first match (in name order) is used.
// The name helpers (ExtractFileName ...) work on the text alone and accept "\" and "/" alike.
#pragma once

#include "platform/AnsiString.h"

#include <QString>
#include <optional>
#include <string>
#include <string_view>

// Maps a path written in a document or table to a local path (1251 text, "/" separators).
// The file need not exist: then the best mapping is returned (the components found keep their
// spelling on disk, the rest stays as written).
AnsiString MapDocumentPath(const AnsiString &path, const AnsiString &baseFolder = {});

// The root folder a drive letter maps to ("/" by default). An empty folder restores "/".
void SetDriveRoot(char letter, const AnsiString &folder);

// Local file name for Qt and the C library: MapDocumentPath, then 1251 -> Unicode.
QString LocalFileName(const AnsiString &path);
// Local file name without any lookup: 1251 -> Unicode and "\" -> "/" only. For files whose
// exact name matters (settings files).
QString PlainLocalFileName(const AnsiString &path);
// 1251 text of a local file name (characters 1251 lacks become '?').
AnsiString FromLocalFileName(const QString &localName);

// Name helpers. Separators are "\" and "/"; "X:" at the start is a drive.
AnsiString ExtractFilePath(const AnsiString &name);   // "C:\a\b.txt" -> "C:\a\"
AnsiString ExtractFileDir(const AnsiString &name);    // "C:\a\b.txt" -> "C:\a"; "/b.txt" -> "/"
AnsiString ExtractFileName(const AnsiString &name);   // "C:\a\b.txt" -> "b.txt"
AnsiString ExtractFileExt(const AnsiString &name);    // "b.txt" -> ".txt"; "b" -> ""
AnsiString ChangeFileExt(const AnsiString &name, const AnsiString &ext); // ext with its dot
// Appends "/" unless the path already ends in "/" or "\" (empty stays empty).
AnsiString IncludeTrailingPathDelimiter(const AnsiString &path);

bool FileExists(const AnsiString &name);       // a regular file (or a link to one)
bool DirectoryExists(const AnsiString &name);
bool ForceDirectories(const AnsiString &name); // creates the folder and its parents
bool DeleteFile(const AnsiString &name);
// Current folder, ends with "/".
AnsiString GetCurrentDir();
bool SetCurrentDir(const AnsiString &folder);
// Whether a process could work in the folder (it exists, is a folder and may be entered): 0, or
// the system's error number.
int FolderAccessError(const AnsiString &folder);

// Whole files as bytes (1251 text is kept as it is). nullopt when the file cannot be read, with
// the system's cause in *error when given (FileReadErrorMessage, FileTarget.h, words it).
std::optional<std::string> ReadWholeFile(const AnsiString &name, int *error = nullptr);
// A digest of bytes, to tell later whether a file still holds what was read or written; the
// file's digest is nullopt when it cannot be read.
size_t BytesDigest(std::string_view bytes);
std::optional<size_t> FileDigest(const AnsiString &name);
// Writes the bytes through a TFileTarget (FileTarget.h), so a failed write leaves the old file as
// it was. False on any failure; WriteFileSafely also gives the user's message.
bool WriteWholeFile(const AnsiString &name, std::string_view bytes);

// True when the file cannot be opened for reading (forWrite false) or for writing (forWrite
// true: an existing file that cannot be opened for writing, or a new one whose folder is
// missing or not writable), or when another process holds a lock on it.
bool FileIsBusy(const AnsiString &name, bool forWrite);
// For an existing local file taken exactly as given: 0 when it can be opened (for writing when
// forWrite) and no other process holds a lock on it; EBUSY when one does; else the system's error
// number of opening it.
int LocalFileBusyError(const QString &localName, bool forWrite);
// "Файл " + name + CR LF + "занят другим Приложением": the message for such a file.
AnsiString FileBusyMessage(const AnsiString &name);
