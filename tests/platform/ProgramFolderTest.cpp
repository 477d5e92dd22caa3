/*
 * Checks which folders the program takes for its data and its settings, first as built, then for
 * made-up environments, then with the program folder overridden. The override is shared by the
 * whole process, so the test that sets it also undoes it.
 */
#include "platform/ProgramFolder.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

TEST(ProgramFolder, IsTheExecutablesFolderWithItsDataFolders)
{
    AnsiString exe = ProgramFileName();
    EXPECT_EQ(ExtractFileName(exe), "platform_tests");
    EXPECT_EQ(ProgramFolder(), ExtractFilePath(exe));
    // The build copies data/ beside every executable of the tree.
    for (const AnsiString &f : {InFilesFolder(), MaketsFolder(), BooksFolder(), GsFilesFolder()})
        EXPECT_TRUE(DirectoryExists(f)) << f;
    EXPECT_EQ(InFilesFolder(), ProgramFolder() + "INFILES/");
}

TEST(ProgramFolder, SettingsBesideTheProgramOrInTheUserFolder)
{
    struct Case {
        bool writable;
        const char *xdg, *home, *expected;
    };
    // A writable program folder wins over both environment values. Otherwise the first value is
    // used if it is absolute, with or without a closing slash, and the home folder's .config if
    // not.
    const Case cases[] = {
        {true, "/x/cfg", "/home/u", "/opt/scx/"},
        {false, "/x/cfg", "/home/u", "/x/cfg/Scriptorix/"},
        {false, "/x/cfg/", "/home/u", "/x/cfg/Scriptorix/"},
        {false, "", "/home/u", "/home/u/.config/Scriptorix/"},
        {false, "relative/cfg", "/home/u", "/home/u/.config/Scriptorix/"},  // ignored, as the rule says
    };
    for (const Case &c : cases)
        EXPECT_EQ(ChooseSettingsFolder("/opt/scx/", c.writable, c.xdg, c.home), c.expected) << c.xdg;
}

TEST(ProgramFolder, OverrideMovesSettingsAndData)
{
    QTemporaryDir dir;
    const AnsiString folder = FromLocalFileName(dir.path());
    SetProgramFolder(folder);
    EXPECT_EQ(ProgramFolder(), folder + "/");
    // Running as a user who may write there: settings live beside the program.
    EXPECT_EQ(SettingsFileName(), folder + "/Scriptorix.ini");
    EXPECT_EQ(MainSettingsFileName(), folder + "/platform_tests.ini");
    {
        // The inner block destroys the object before the file is looked for, so the check holds
        // even if writing waits until then.
        TIniFile ini(MainSettingsFileName());
        ini.WriteString("Recents", "Recent#1", "a.txt");
    }
    EXPECT_TRUE(FileExists(folder + "/platform_tests.ini"));
    EXPECT_FALSE(FileExists(folder + "/Scriptorix.ini"));
    // Back to the executable's own folder, which later tests in this process may rely on.
    SetProgramFolder("");
    EXPECT_EQ(ProgramFolder(), ExtractFilePath(ProgramFileName()));
}
