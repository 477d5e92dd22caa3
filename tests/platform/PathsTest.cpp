/*
 * Exercises the file name and file access helpers: splitting names as text, mapping Windows-style
 * document paths onto a case-sensitive tree, reading and writing whole files, and telling whether
 * a file is in use. Apart from the name splitting, the tests work on real files in a temporary
 * folder. The mapping test also changes two settings that outlast a call, the root of drive D and
 * the current folder, and sets both back before it ends.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

AnsiString Local(const QString &s)
{
    return FromLocalFileName(s);
}

// Creates the parent folders first, since opening a file for writing does not create them. A
// failed ASSERT here leaves only this function, so the calling test records the failure and runs
// on.
void Touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

} // namespace

TEST(Paths, NameHelpers)
{
    struct Case {
        const char *name, *path, *dir, *file, *ext, *changed;  // changed: ChangeFileExt(name, ".pdf")
    };
    // Both slashes separate, and the last one of either kind ends the folder part. The folder form
    // drops that separator except after a root: "C:\" and "/" keep theirs, because "C:" alone
    // would mean something else. A dot in a folder name, as in "dir.v2/readme", starts no
    // extension.
    const Case cases[] = {
        {"C:\\a\\b.txt", "C:\\a\\", "C:\\a", "b.txt", ".txt", "C:\\a\\b.pdf"},
        {"/home/u/doc.tar.gz", "/home/u/", "/home/u", "doc.tar.gz", ".gz", "/home/u/doc.tar.pdf"},
        {"dir.v2/readme", "dir.v2/", "dir.v2", "readme", "", "dir.v2/readme.pdf"},
        {"C:b.txt", "C:", "C:", "b.txt", ".txt", "C:b.pdf"},
        {"C:\\b.txt", "C:\\", "C:\\", "b.txt", ".txt", "C:\\b.pdf"},
        {"/b", "/", "/", "b", "", "/b.pdf"},
        {"plain", "", "", "plain", "", "plain.pdf"},
        {"x/a:b.txt", "x/", "x", "a:b.txt", ".txt", "x/a:b.pdf"},  // ":" is a drive only at the start
        {"mixed/sub\\x.TBL", "mixed/sub\\", "mixed/sub", "x.TBL", ".TBL", "mixed/sub\\x.pdf"},
        {"", "", "", "", "", ".pdf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExtractFilePath(c.name), c.path);
        EXPECT_EQ(ExtractFileDir(c.name), c.dir);
        EXPECT_EQ(ExtractFileName(c.name), c.file);
        EXPECT_EQ(ExtractFileExt(c.name), c.ext);
        EXPECT_EQ(ChangeFileExt(c.name, ".pdf"), c.changed);
    }
    EXPECT_EQ(ChangeFileExt("x.txt", ""), "x");
    EXPECT_EQ(IncludeTrailingPathDelimiter("a"), "a/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("a\\"), "a\\");
    // An empty name stays empty; adding a separator would turn it into the root folder.
    EXPECT_EQ(IncludeTrailingPathDelimiter(""), "");
}

// Paths as documents written on the original platform spell them, mapped onto a real tree.
TEST(Paths, MapsDocumentPathsOntoARealTree)
{
    QTemporaryDir tmp;
    const QString base = tmp.path();
    Touch(base + "/Docs/Pictures/Logo.GIF");
    Touch(base + "/Документы/Файл.txt");
    Touch(base + "/INFILES/logot00.jpg");
    const AnsiString b = Local(base);
    // Set with a small letter, used below as both "D:" and "d:", and cleared with a capital, so
    // the drive letter's case must not matter.
    SetDriveRoot('d', b);

    struct Case {
        AnsiString path, baseFolder, expected;
    };
    // "..\INFILES\LOGOT00.JPG" from b/Docs climbs to b, then finds INFILES and logot00.jpg by
    // ignoring case. Where a path stops existing, the part found takes its spelling from the disk
    // and the rest stays as written: docs becomes Docs, but missing/new.txt is unchanged.
    const std::vector<Case> cases = {
        {"Docs\\Pictures\\Logo.GIF", b, b + "/Docs/Pictures/Logo.GIF"},
        {"docs\\PICTURES\\logo.gif", b, b + "/Docs/Pictures/Logo.GIF"},                 // case lookup
        {"Docs\\Sub\\..\\Pictures\\.\\logo.gif", b, b + "/Docs/Pictures/Logo.GIF"},     // climbing
        {"..\\INFILES\\LOGOT00.JPG", b + "/Docs", b + "/INFILES/logot00.jpg"},
        {"..\\..\\INFILES\\logot00.jpg", b + "\\Docs\\Pictures\\", b + "/INFILES/logot00.jpg"},
        {"D:\\docs\\pictures\\LOGO.gif", "", b + "/Docs/Pictures/Logo.GIF"},             // drive root
        {"d:/INFILES/", "", b + "/INFILES/"},
        {Ansi("документы\\ФАЙЛ.TXT"), b, b + Ansi("/Документы/Файл.txt")},             // Cyrillic case
        {"docs\\missing\\new.txt", b, b + "/Docs/missing/new.txt"},                       // not there yet
        {"C:\\Windows\\Fonts\\x.ttf", b, "/Windows/Fonts/x.ttf"},                         // default root
        {"\\..\\..\\..\\etc", b, "/etc"},                                                 // never above root
        {b + "/Docs", "/elsewhere", b + "/Docs"},                                         // absolute stays
    };
    for (const Case &c : cases)
        EXPECT_EQ(MapDocumentPath(c.path, c.baseFolder), c.expected) << c.path << " in " << c.baseFolder;

    // Relative to the current folder when no base is given; file helpers map the same way.
    AnsiString cwd = GetCurrentDir();
    ASSERT_TRUE(SetCurrentDir(b));
    EXPECT_EQ(MapDocumentPath("docs\\pictures"), b + "/Docs/Pictures");
    EXPECT_TRUE(FileExists("DOCS\\Pictures\\logo.gif"));
    EXPECT_TRUE(DirectoryExists("docs\\PICTURES\\"));
    EXPECT_FALSE(FileExists("docs\\pictures"));
    EXPECT_FALSE(DirectoryExists("docs\\pictures\\logo.gif"));
    EXPECT_FALSE(FileExists(""));
    ASSERT_TRUE(SetCurrentDir(cwd));
    SetDriveRoot('D', "");
    // With the root cleared, drive D falls back to "/", as drive C did in the table.
    EXPECT_EQ(MapDocumentPath("D:\\definitely-not-here-123"), "/definitely-not-here-123");
}

TEST(Paths, WholeFilesKeepEveryByteAndUseUtf8NamesOnDisk)
{
    QTemporaryDir tmp;
    // Every byte value once, including NUL, CR and LF, so any text conversion or early stop at a
    // NUL would show.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    const AnsiString name = Local(tmp.path()) + Ansi("\\Папка\\Отчёт.txt");
    EXPECT_FALSE(WriteWholeFile(name, all)) << "the folder does not exist yet";
    ASSERT_TRUE(ForceDirectories(ExtractFilePath(name)));
    ASSERT_TRUE(WriteWholeFile(name, all));
    EXPECT_EQ(ReadWholeFile(name).value_or(""), all);
    // Asks Qt directly with a Unicode name, because a wrong encoding used by both the writing and
    // the reading helper would cancel out.
    EXPECT_TRUE(QFile::exists(tmp.path() + QString::fromUtf8("/Папка/Отчёт.txt")));
    // The shorter text must replace the 256 bytes; without truncation 251 old ones would remain
    // behind it.
    ASSERT_TRUE(WriteWholeFile(name, "short"));
    EXPECT_EQ(ReadWholeFile(name).value_or(""), "short");
    EXPECT_TRUE(DeleteFile(name));
    EXPECT_FALSE(ReadWholeFile(name).has_value());
    EXPECT_FALSE(ReadWholeFile("").has_value());
    EXPECT_FALSE(ReadWholeFile(Local(tmp.path())).has_value()) << "a folder is not a file";
}

TEST(Paths, BusyFiles)
{
    QTemporaryDir tmp;
    const AnsiString b = Local(tmp.path());
    Touch(tmp.path() + "/free.txt");
    EXPECT_FALSE(FileIsBusy(b + "/free.txt", false));
    EXPECT_FALSE(FileIsBusy(b + "/free.txt", true));
    EXPECT_FALSE(FileIsBusy(b + "/new.txt", true));      // can be created
    EXPECT_TRUE(FileIsBusy(b + "/new.txt", false));      // nothing to read
    EXPECT_TRUE(FileIsBusy(b + "/no/such/dir.txt", true));
    EXPECT_TRUE(FileIsBusy(b, false));                   // a folder is no file
    EXPECT_EQ(FileBusyMessage("a.tbl"), Ansi("Файл a.tbl\r\nзанят другим Приложением"));

    // Another process holding a lock on the file.
    QProcess locker;
    // A separate process is needed because fcntl locks belong to a process and never conflict with
    // its own. "r+" gives the write access an exclusive lock requires. The line is printed only
    // after the lock is taken, so waiting for output below means waiting for the lock.
    locker.start("python3", {"-c",
                             "import fcntl, sys, time\n"
                             "f = open(sys.argv[1], 'r+')\n"
                             "fcntl.lockf(f, fcntl.LOCK_EX)\n"
                             "print('locked', flush=True)\n"
                             "time.sleep(30)\n",
                             tmp.path() + "/free.txt"});
    ASSERT_TRUE(locker.waitForStarted(10000));
    ASSERT_TRUE(locker.waitForReadyRead(20000));
    EXPECT_TRUE(FileIsBusy(b + "/free.txt", true));
    EXPECT_TRUE(FileIsBusy(b + "/free.txt", false));
    locker.kill();
    // The system drops the lock when the process ends, so the last check must wait for that.
    locker.waitForFinished(10000);
    EXPECT_FALSE(FileIsBusy(b + "/free.txt", true));
}
