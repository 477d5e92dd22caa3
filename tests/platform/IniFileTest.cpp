#include "platform/IniFile.h"

#include "platform/Paths.h"
#include "platform/Process.h"

#include "../common/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

AnsiString TempName(const QTemporaryDir &dir, const char *name)
{
    return FromLocalFileName(dir.path()) + "/" + name;
}

// A settings file as another program or an older version left it: comments, blank lines,
// a section the program does not know, odd spacing and LF-only line ends.
const std::string kExisting =
    "; settings\n"
    "[SetParms]\n"
    "FontName=Times New Roman\n"
    "  Size = 12  \n"
    "\n"
    "[Unknown]\n"
    "keep=me\n"
    "odd line without equals\n"
    "\n"
    "[QueryInfo]\n"
    "Patt00=abc\n";

} // namespace

TEST(IniFile, EditsKeepEverythingElseAndWriteCrLf)
{
    QTemporaryDir dir;
    AnsiString name = TempName(dir, "Scriptorix.ini");
    ASSERT_TRUE(WriteWholeFile(name, kExisting));
    {
        TIniFile ini(name);
        EXPECT_EQ(ini.ReadString("setparms", "SIZE", "?"), "12");
        ini.WriteString("SETPARMS", "fontname", Ansi("Кембрия"));   // existing key, other case
        ini.WriteInteger("SetParms", "Indent", 5);                   // new key in a known section
        ini.WriteBool("QueryInfo", "Flag", true);
        ini.WriteString(Ansi("Окно"), Ansi("Заголовок"), Ansi("Файл ёжик №1"));  // new section
        ASSERT_TRUE(ini.UpdateFile());
    }
    const std::string expected =
        "; settings\r\n"
        "[SetParms]\r\n"
        "FontName=" + Ansi("Кембрия") + "\r\n"
        "  Size = 12  \r\n"
        "Indent=5\r\n"
        "\r\n"
        "[Unknown]\r\n"
        "keep=me\r\n"
        "odd line without equals\r\n"
        "\r\n"
        "[QueryInfo]\r\n"
        "Patt00=abc\r\n"
        "Flag=1\r\n"
        "\r\n"
        "[" + Ansi("Окно") + "]\r\n" +
        Ansi("Заголовок") + "=" + Ansi("Файл ёжик №1") + "\r\n";
    EXPECT_EQ(ReadWholeFile(name).value_or(""), expected);

    TIniFile again(name);
    EXPECT_EQ(again.ReadString(Ansi("ОКНО"), Ansi("заголовок"), ""), Ansi("Файл ёжик №1"));
    EXPECT_EQ(again.ReadSections(), (std::vector<AnsiString>{"SetParms", "Unknown", "QueryInfo", Ansi("Окно")}));
}

TEST(IniFile, PythonConfigParserReadsWhatWeWrite)
{
    QTemporaryDir dir;
    AnsiString name = TempName(dir, "Scriptorix.ini");
    // configparser rejects lines that are not key=value and takes indented lines as
    // continuations; the rest of the fixture stays.
    std::string existing = kExisting;
    existing.erase(existing.find("odd line"), std::string("odd line without equals\n").size());
    existing.erase(existing.find("  Size"), 2);
    ASSERT_TRUE(WriteWholeFile(name, existing));
    {
        TIniFile ini(name);
        ini.WriteString("SetParms", "FontName", Ansi("Кембрия"));
        ini.WriteString("Recents", "Recent#1", Ansi("/дом/Документ 1.txt"));
        ini.WriteString("Recents", "Recent#2", "");
        ini.WriteBool("Params", "Hyph", false);
    }
    const char *script =
        "import configparser, json, sys\n"
        "cp = configparser.ConfigParser(interpolation=None)\n"
        "cp.optionxform = str\n"
        "cp.read(sys.argv[1], encoding='cp1251')\n"
        "out = [[s, [[k, v] for k, v in cp.items(s, raw=True)]] for s in cp.sections()]\n"
        "sys.stdout.buffer.write(json.dumps(out, ensure_ascii=False).encode('utf-8'))\n";
    TProcessResult r = RunProcess("python3", {"-c", script, name}, 60000);
    ASSERT_TRUE(r.Started) << r.Error;
    ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
    EXPECT_EQ(r.StdOut,
              "[[\"SetParms\", [[\"FontName\", \"Кембрия\"], [\"Size\", \"12\"]]], "
              "[\"Unknown\", [[\"keep\", \"me\"]]], "
              "[\"QueryInfo\", [[\"Patt00\", \"abc\"]]], "
              "[\"Recents\", [[\"Recent#1\", \"/дом/Документ 1.txt\"], [\"Recent#2\", \"\"]]], "
              "[\"Params\", [[\"Hyph\", \"0\"]]]]")
        << r.StdErr;
}

TEST(IniFile, ReadsNumbersAndBooleansAsThePlatformDoes)
{
    struct Case {
        const char *text;
        int asInt;      // ReadInteger with default 77
        bool asBool;    // ReadBool with default true
    };
    const Case cases[] = {
        {"1", 1, true},          {"0", 0, false},           {"-5", -5, true},
        {"  42  ", 42, true},    {"$1F", 31, true},         {"0x10", 16, true},
        {"$FFFFFFFF", -1, true}, {"abc", 77, true},         {"", 77, true},
        {"True", 77, true},      {"99999999999", 77, true}, {"12abc", 77, true},
        {"-0", 0, false},
    };
    QTemporaryDir dir;
    TIniFile ini(TempName(dir, "n.ini"));
    for (const Case &c : cases) {
        ini.WriteString("N", "v", c.text);
        EXPECT_EQ(ini.ReadInteger("N", "v", 77), c.asInt) << c.text;
        EXPECT_EQ(ini.ReadBool("N", "v", true), c.asBool) << c.text;
    }
    EXPECT_EQ(ini.ReadInteger("N", "missing", -3), -3);
    EXPECT_FALSE(ini.ReadBool("N", "missing", false));
    EXPECT_EQ(ini.ReadString("Missing", "v", "def"), "def");
}

TEST(IniFile, SectionListsEraseAndDelete)
{
    QTemporaryDir dir;
    AnsiString name = TempName(dir, "s.ini");
    ASSERT_TRUE(WriteWholeFile(name, kExisting));
    TIniFile ini(name);
    EXPECT_EQ(ini.ReadSection("setparms"), (std::vector<AnsiString>{"FontName", "Size"}));
    EXPECT_EQ(ini.ReadSectionValues("SetParms"), (std::vector<AnsiString>{"FontName=Times New Roman", "Size=12"}));
    EXPECT_TRUE(ini.ValueExists("UNKNOWN", "KEEP"));
    EXPECT_FALSE(ini.ValueExists("Unknown", "odd line without equals"));
    EXPECT_TRUE(ini.ReadSection("nope").empty());

    ini.DeleteKey("SetParms", "size");
    ini.EraseSection("unknown");
    ini.DeleteKey("Nope", "x");  // nothing happens
    EXPECT_FALSE(ini.SectionExists("Unknown"));
    EXPECT_EQ(ini.Text(), "; settings\r\n[SetParms]\r\nFontName=Times New Roman\r\n\r\n[QueryInfo]\r\nPatt00=abc\r\n");
}

TEST(IniFile, ValuesStayOnOneLineAndDuplicatesUseTheFirst)
{
    QTemporaryDir dir;
    AnsiString name = TempName(dir, "d.ini");
    ASSERT_TRUE(WriteWholeFile(name, "[A]\r\nk=1\r\nK=2\r\n[a]\r\nk=3\r\n"));
    TIniFile ini(name);
    EXPECT_EQ(ini.ReadString("A", "k", ""), "1");
    ini.WriteString("a", "K", "x\r\ny");
    EXPECT_EQ(ini.Text(), "[A]\r\nk=x  y\r\nK=2\r\n[a]\r\nk=3\r\n");
}

TEST(IniFile, DestructorWritesChangesAndAMissingFileStartsEmpty)
{
    QTemporaryDir dir;
    AnsiString name = TempName(dir, "new.ini");
    {
        TIniFile ini(name);
        EXPECT_TRUE(ini.ReadSections().empty());
        ini.WriteString("S", "k", "v");
    }
    EXPECT_EQ(ReadWholeFile(name).value_or(""), "[S]\r\nk=v\r\n");
}

// Two windows that hold the settings file open at the same time and save their own sections
// in turn: neither undoes the other.
TEST(IniFile, TwoObjectsOnOneFileKeepEachOthersChanges)
{
    QTemporaryDir dir;
    AnsiString name = TempName(dir, "Scriptorix.ini");
    ASSERT_TRUE(WriteWholeFile(name, "[A]\r\nold=1\r\n[B]\r\nx=1\r\n"));
    auto first = std::make_unique<TIniFile>(name);
    auto second = std::make_unique<TIniFile>(name);
    first->WriteString("A", "k", "from first");
    first->DeleteKey("A", "old");
    second->WriteString("B", "k", "from second");
    second->EraseSection("Gone");  // not there: nothing to erase
    first.reset();
    second.reset();
    EXPECT_EQ(ReadWholeFile(name).value_or(""), "[A]\r\nk=from first\r\n[B]\r\nx=1\r\nk=from second\r\n");
}

// A write that fails part-way (here: the file size limit, as on a full disk), of a file smaller
// than any write buffer and of a larger one, leaves the old settings file exactly as it was, no
// temporary file behind, and names the cause.
TEST(IniFile, FailedWriteLeavesTheOldFileIntactAndNamesTheCause)
{
    QTemporaryDir dir;
    AnsiString name = TempName(dir, "Scriptorix.ini");
    for (size_t size : {3000u, 200000u}) {
        ASSERT_TRUE(WriteWholeFile(name, kExisting));
        TIniFile ini(name);
        ini.WriteString("Big", "value", std::string(size, 'x'));
        bool written;
        {
            TFileSizeLimit limit(size / 2);
            ASSERT_TRUE(limit.Active());
            written = ini.UpdateFile();
        }
        EXPECT_FALSE(written) << size;
        EXPECT_TRUE(ini.Modified());
        EXPECT_EQ(AnsiToUtf8(ini.Error()), "Файл " + AnsiToUtf8(name) + "\r\nнельзя записать: файл слишком велик");
        EXPECT_EQ(ReadWholeFile(name).value_or(""), kExisting) << size;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Scriptorix.ini"});
        ini.EraseSection("Big"); // nothing left for the destructor to write
        EXPECT_TRUE(ini.UpdateFile());
    }

    // A folder that does not exist cannot take the file either.
    TIniFile nowhere(TempName(dir, "missing/x.ini"));
    nowhere.WriteString("S", "k", "v");
    EXPECT_FALSE(nowhere.UpdateFile());
    EXPECT_NE(AnsiToUtf8(nowhere.Error()).find("нет такой папки"), std::string::npos);
}

// A settings file keeps its exact name: a file whose name differs only in letter case is neither
// read nor written in its place.
TEST(IniFile, KeepsItsExactName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(WriteWholeFile(TempName(dir, "scriptorix.INI"), "[A]\r\nk=other\r\n"));
    {
        TIniFile ini(TempName(dir, "Scriptorix.ini"));
        EXPECT_EQ(ini.ReadString("A", "k", "none"), "none");
        ini.WriteString("A", "k", "mine");
        ASSERT_TRUE(ini.UpdateFile()) << AnsiToUtf8(ini.Error());
    }
    EXPECT_EQ(ReadWholeFile(TempName(dir, "scriptorix.INI")).value_or(""), "[A]\r\nk=other\r\n");
    QFile exact(dir.path() + "/Scriptorix.ini");
    ASSERT_TRUE(exact.open(QIODevice::ReadOnly));
    EXPECT_EQ(exact.readAll().toStdString(), "[A]\r\nk=mine\r\n");
}
