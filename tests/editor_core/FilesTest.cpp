// Saving and loading documents through the platform's files: atomic writes under unique
// temporary names, kept permissions and links, mapped paths, Cyrillic names.
#include "EditorCoreUtil.h"

#include "platform/Paths.h"

#include "../common/LockedFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

AnsiString Numbered(char Tag, int Lines)
{
    AnsiString s;
    for (int k = 0; k < Lines; ++k)
        s += std::string(1, Tag) + " line " + std::to_string(k) + " of a long document\r\n";
    return s;
}

} // namespace

TEST(EditorFiles, ConcurrentSavesOfOneFileEachLeaveAWholeFile)
{
    QTemporaryDir dir;
    const AnsiString name = FromLocalFileName(dir.path()) + "/doc.txt";
    TTestMemo a(Numbered('a', 20000)), b(Numbered('b', 30000));
    // GetText ends the last line with a break, while a save writes one there only if the loaded
    // text had it. Numbered ends its last line too, so the file can be compared with these strings
    // directly.
    const AnsiString textA = a.Lines->GetText(), textB = b.Lines->GetText();
    std::atomic<int> failures{0}, torn{0};
    auto saver = [&](TTestMemo &m) {
        for (int k = 0; k < 15; ++k) {
            // An exception leaving a thread's function would end the whole test program, so
            // failures are counted here and checked after the joins.
            try {
                m.Lines->SaveToFile(name);
            } catch (const std::exception &) {
                ++failures;
            }
            // The other thread may have saved in between, so either text is accepted. A read
            // without a result becomes "", which matches neither and counts as torn.
            const std::string now = ReadWholeFile(name).value_or("");
            if (now != textA && now != textB)
                ++torn;
        }
    };
    std::thread ta(saver, std::ref(a)), tb(saver, std::ref(b));
    ta.join();
    tb.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(torn, 0);
    // no temporary file is left beside the document
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"doc.txt"});
}

TEST(EditorFiles, FailedSaveKeepsTheOldFileAndReports)
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/locked";
    fs::create_directory(folder);
    const AnsiString name = folder + "/doc.txt";
    ASSERT_TRUE(WriteWholeFile(name, "old text\r\n"));
    TLockedFolder lock(folder);
    if (!lock.Locked())
        GTEST_SKIP() << "no way to make a read-only folder here";
    TTestMemo m("new text");
    // The TTestMemo constructor leaves the flag cleared; without setting it here, the check after
    // the failed save could not hold.
    m.Lines->SetModified(true);
    EXPECT_THROW(m.Lines->SaveToFile(name), std::exception);
    EXPECT_EQ(ReadWholeFile(name).value_or(""), "old text\r\n");
    EXPECT_TRUE(m.Lines->Modified());
    // The name given by the TTestMemo constructor: a failed save must not take over the new one.
    EXPECT_EQ(m.Lines->FileName(), "test.txt");
}

TEST(EditorFiles, SavesKeepPermissionsAndLinksAndUseMappedNames)
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    // a Cyrillic name: 1251 inside, UTF-8 on disk, and back
    const AnsiString cyr = folder + "/" + Ansi("Документ №1.txt");
    TTestMemo m(Ansi("первая строка\r\n{<+}вторая\r\n{>>}третья"));
    m.Lines->SaveToFile(cyr);
    EXPECT_TRUE(fs::exists(fs::u8path(folder + "/Документ №1.txt")));
    TTestMemo back;
    back.Lines->LoadFromFile(cyr);
    EXPECT_EQ(back.Text(), m.Text());
    // Text() holds no markers, so the sections have to be compared separately.
    EXPECT_EQ(back.Sections->DumpSections(), m.Sections->DumpSections());
    EXPECT_EQ(back.Lines->FileName(), cyr);
    // written through a link, which stays a link; the file keeps its mode
    const std::string real = folder + "/real.txt", link = folder + "/link.txt";
    ASSERT_TRUE(WriteWholeFile(real, "x\r\n"));
    // Set explicitly because the mode of a newly created file depends on the process's umask.
    chmod(real.c_str(), 0640);
    fs::create_symlink(real, link);
    m.Lines->SaveToFile(link);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadWholeFile(real), ReadWholeFile(cyr));
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms(0640));
    // a name written the way documents write them: "\" separators, another letter case
    TTestMemo mapped;
    mapped.Lines->LoadFromFile(folder + "\\REAL.TXT");
    EXPECT_EQ(mapped.Text(), m.Text());
    mapped.Lines->SaveToFile(folder + "\\Real.Txt");
    // The three are the Cyrillic file, real.txt and link.txt, so "Real.Txt" was written to the
    // existing real.txt.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System).size(), 3);  // no new file
}
