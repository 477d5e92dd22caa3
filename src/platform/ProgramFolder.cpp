/*
 * Works out the paths of the executable, its data folders and its settings files afresh on each
 * call; only the folder override is kept between calls. Data folders hang directly off the program
 * folder, while settings pass a write check that can send them to a per-user folder instead.
 */
#include "platform/ProgramFolder.h"

#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <unistd.h>

namespace {

AnsiString &FolderOverride()
{
    static AnsiString folder;
    return folder;
}

bool Writable(const AnsiString &folder, const AnsiString &file)
{
    QByteArray dir = QFile::encodeName(PlainLocalFileName(folder));
    if (access(dir.constData(), W_OK | X_OK) != 0)
        return false;
    // A missing file passes, since the folder check above already allows creating it; an existing
    // one must itself be writable.
    QByteArray f = QFile::encodeName(PlainLocalFileName(folder + file));
    return access(f.constData(), F_OK) != 0 || access(f.constData(), W_OK) == 0;
}

AnsiString EnvText(const char *name)
{
    const char *v = std::getenv(name);
    return v ? FromLocalFileName(QFile::decodeName(v)) : AnsiString();
}

AnsiString MainSettingsName()
{
    // The folder override does not reach this name: an executable /opt/s/app gives app.ini even
    // then.
    return ChangeFileExt(ExtractFileName(ProgramFileName()), ".ini");
}

} // namespace

AnsiString ProgramFileName()
{
    QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // Qt knows the application path only once an application object exists.
    if (exe.isEmpty() && QCoreApplication::instance())
        exe = QCoreApplication::applicationFilePath();
    return FromLocalFileName(exe);
}

AnsiString ProgramFolder()
{
    if (!FolderOverride().empty())
        return FolderOverride();
    return IncludeTrailingPathDelimiter(ExtractFileDir(ProgramFileName()));
}

void SetProgramFolder(const AnsiString &folder)
{
    FolderOverride() = IncludeTrailingPathDelimiter(folder);
}

AnsiString ChooseSettingsFolder(const AnsiString &programFolder, bool programFolderWritable,
                                const AnsiString &xdgConfigHome, const AnsiString &home)
{
    if (programFolderWritable)
        return IncludeTrailingPathDelimiter(programFolder);
    // A relative or empty xdgConfigHome is passed over: home "/home/u" then gives
    // "/home/u/.config/Scriptorix/".
    AnsiString base = (!xdgConfigHome.empty() && xdgConfigHome[0] == '/')
                          ? xdgConfigHome
                          : IncludeTrailingPathDelimiter(home) + ".config";
    return IncludeTrailingPathDelimiter(base) + "Scriptorix/";
}

AnsiString SettingsFolder()
{
    AnsiString program = ProgramFolder();
    // Both files must pass, so that they stay together: one read-only file moves both to the
    // per-user folder.
    bool writable = Writable(program, "Scriptorix.ini") && Writable(program, MainSettingsName());
    AnsiString folder = ChooseSettingsFolder(program, writable, EnvText("XDG_CONFIG_HOME"), EnvText("HOME"));
    if (!writable)
        QDir().mkpath(PlainLocalFileName(folder));
    return folder;
}

AnsiString SettingsFileName()
{
    return SettingsFolder() + "Scriptorix.ini";
}

AnsiString MainSettingsFileName()
{
    return SettingsFolder() + MainSettingsName();
}

AnsiString InFilesFolder() { return ProgramFolder() + "INFILES/"; }
AnsiString MaketsFolder() { return ProgramFolder() + "MAKETS/"; }
AnsiString BooksFolder() { return ProgramFolder() + "Books/"; }
AnsiString GsFilesFolder() { return ProgramFolder() + "GSFILES/"; }
