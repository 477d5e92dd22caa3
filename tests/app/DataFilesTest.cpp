// The program's own help pages and example documents: every page the menus show exists, and the
// examples are correct markup (the generator's end-to-end documents rely on them).
#include "MainWindowFixture.h"

#include "formula/ExprMake.h"
#include "util/TableModel.h"
#include "util/UfuncExtr.h"
#include "util/UfuncExtrMarkup.h"
#include "util/UfuncExtrTable.h"

#include <QAction>
#include <QApplication>
#include <QScrollBar>
#include <QTabWidget>

#include <set>

namespace {

// The files are read from the source tree, so the tests check the data as it is kept there and not
// a copy beside the test program.
const AnsiString DataFolder = AnsiString(SCX_SOURCE_DIR) + "/data/";
// The order matters for links: a bookmark may also be found in the text of an example read
// earlier, but not in one that comes later.
const char *const Examples[] = {"_demofl1.txt", "_demofl2.txt", "_demofl3.txt", "_demofl4.txt",
                                "_demofl5.txt", "_archfl3.txt", "_linkhelp.txt"};

// A file that cannot be read is reported as a failure and gives an empty list, so callers can loop
// over the result without a check of their own.
std::vector<AnsiString> ReadLines(const AnsiString &name)
{
    const std::optional<std::string> bytes = ReadWholeFile(name);
    EXPECT_TRUE(bytes.has_value()) << name;
    return bytes ? SplitLines(*bytes) : std::vector<AnsiString>{};
}

// What an example's formula should show as drawn: a matrix stands in brackets (it has none of its
// own), a case list has a row per case, at least two of them (a single pair is one row after
// a brace, not a system), and no capital pi stands where the number pi is meant (products are
// written with Prod).
void CheckFormulaShapes(const TExprClass *list, const std::string &where)
{
    // Walks the tree with a list of pending nodes instead of recursion. Null links may be pushed
    // freely, since they are dropped when taken out.
    std::vector<const TExprClass *> todo{list};
    while (!todo.empty()) {
        const TExprClass *n = todo.back();
        todo.pop_back();
        if (!n)
            continue;
        todo.push_back(n->Next.get());
        // These are separate tests and not an else chain, so a node that fits several of the
        // classes has the children of each visited.
        if (auto *p = dynamic_cast<const TExprParent *>(n))
            todo.push_back(p->GetSon());
        if (auto *p = dynamic_cast<const TExprBigParent *>(n))
            todo.push_back(p->GetDaughter());
        if (auto *p = dynamic_cast<const TExprTwinParent *>(n)) {
            todo.push_back(p->GetTwin(1));
            todo.push_back(p->GetTwin(2));
        }
        if (auto *symbol = dynamic_cast<const TExprExtSymbol *>(n)) {
            EXPECT_NE(symbol->GetCode(), U'\u03A0') << where << ": a capital pi";
        }
        if (dynamic_cast<const TExprMatrix *>(n)) {
            // The cast gives null for a missing parent or one of another class, and shown is then
            // false. Both sides need a bracket, and the matrix must be the sole content: the first
            // son, with nothing after it.
            auto *b = dynamic_cast<TExprBracketed *>(n->Parent);
            const bool shown = b && b->NeedsBrackets() && b->GetLeftKind() != 0 && b->GetRightKind() != 0;
            EXPECT_TRUE(shown && b->GetSon() == n && !n->Next) << where << ": a matrix without brackets";
        }
        if (auto *c = dynamic_cast<const TExprCase *>(n)) {
            // Two neighbouring items make one row, so 4 items are two cases and pass, 2 are a
            // single row and fail, and 5 fail as an incomplete pair.
            int items = 0;
            for (const TExprClass *i = c->GetSon(); i; i = i->Next.get())
                ++items;
            EXPECT_TRUE(items >= 4 && items % 2 == 0) << where << ": a case list of " << items << " items";
        }
    }
}

// Every formula of the text builds from its whole text.
void CheckFormulas(AnsiString text, const AnsiString &where)
{
    if (text.find("[s]") == AnsiString::npos)
        return;
    // Called before any position is searched, so the offsets below fit the text as it stands after
    // this call.
    CheckFormulaTags(text);
    for (size_t p = text.find("[s]"); p != AnsiString::npos; p = text.find("[s]", p + 3)) {
        const size_t e = text.find("[/s]", p);
        // Leaves this helper only; the calling test goes on with its next line.
        ASSERT_NE(e, AnsiString::npos) << where;
        // The 3 is the length of "[s]". In "a[s]xy[/s]" p is 1 and e is 6, so two characters from
        // position 4 are taken: "xy".
        AnsiString f = text.substr(p + 3, e - p - 3);
        // Both markers are three characters long and are cut out wherever they stand, so the
        // builder gets the formula without them.
        for (const char *marker : {"_up", "_dn"})
            for (size_t m; (m = f.find(marker)) != AnsiString::npos;)
                f.erase(m, 3);
        try {
            TExprBuilder b;
            // Inside this block e is the built expression and hides the position of the closing
            // tag.
            PExpr e = b.BuildExpr(f);
            // The builder can return an expression without having read to the end; an empty rest
            // proves that the whole formula was used.
            EXPECT_EQ(AnsiToUtf8(b.Unread()), "") << where << ": " << AnsiToUtf8(f);
            CheckFormulaShapes(e.get(), where + ": " + AnsiToUtf8(f));
        } catch (const std::exception &ex) {
            // An exception becomes a failure that names the formula, and the loop goes on to the
            // next one.
            ADD_FAILURE() << where << ": " << AnsiToUtf8(f) << ": " << AnsiToUtf8(ex.what());
        }
    }
}

// Takes what stands between the first "(" and the last character, so the line must end in its ")".
// For [g](src="a") open is 3 and the length 12, which gives 7 characters: src="a".
AnsiString Attributes(const AnsiString &line)
{
    const size_t open = line.find('(');
    return Trim(std::string_view(line).substr(open + 1, line.size() - open - 2));
}

// The value ends at the next quote: in src="a.tbl" the name is found at 0 and the value starts at
// 0 + 3 + 2 = 5. A missing attribute and an empty value both give an empty string.
AnsiString AttributeValue(const AnsiString &attributes, const AnsiString &name)
{
    const size_t p = attributes.find(name + "=\"");
    if (p == AnsiString::npos)
        return {};
    const size_t start = p + name.size() + 2;
    return attributes.substr(start, attributes.find('"', start) - start);
}

AnsiString ProgramPath(const AnsiString &name)
{
    return MapDocumentPath(name, DataFolder);
}

// A shape is drawn over what it holds, tight to its first and last line: a frame keeps a blank
// line inside above and below its text, a filled shape holds no text, and an ellipse is given a
// width (without one it runs past the right margin).
void CheckObjectKeepsClearOfItsText(const std::vector<AnsiString> &lines, size_t open, const AnsiString &where)
{
    const AnsiString a = Attributes(lines[open]);
    const AnsiString brush = AttributeValue(a, "brushstl"), type = AttributeValue(a, "fgtype");
    std::vector<AnsiString> inside;
    size_t k = open + 1;
    // The closing tag may be indented. Reaching the end of the file leaves k at the line count,
    // which is how a shape that is never closed is noticed.
    for (; k < lines.size() && TrimLeft(lines[k]).rfind("[/o]", 0) != 0; ++k)
        inside.push_back(Trim(lines[k]));
    ASSERT_LT(k, lines.size()) << where << ": no closing line";
    // These two types are excused from the rules on text, but not from having a closing line.
    if (type == "3" || type == "4")
        return;
    // A shape without the attribute counts as unfilled, the same as one with bsClear.
    if (!brush.empty() && brush != "bsClear") {
        for (const AnsiString &l : inside)
            EXPECT_TRUE(l.empty()) << where << ": text under a filled shape";
    }
    // front and back need at least one line, so a shape closed on the very next line fails here. A
    // single blank line serves as both.
    ASSERT_FALSE(inside.empty()) << where;
    EXPECT_TRUE(inside.front().empty() && inside.back().empty()) << where << ": text on the shape's line";
    if (type == "2") {
        const AnsiString width = Trim(AttributeValue(a, "wdline"));
        EXPECT_TRUE(!width.empty() && width != "0") << where << ": an ellipse without a width";
    }
}

} // namespace

TEST(DataFiles, ExamplesAreCorrectMarkupAndCoverEveryTagFamily)
{
    // Messages the checks show are recorded here and must still number none at the end of the
    // test.
    TScriptedDialogsGuard dialogs;
    // Collects the text of the examples and their table cells, for the search for tags at the end
    // and for bookmarks that do not open a line.
    std::string all;
    for (const char *example : Examples) {
        const std::vector<AnsiString> lines = ReadLines(DataFolder + "INFILES/" + example);
        ASSERT_FALSE(lines.empty()) << example;
        EXPECT_EQ(lines[0].rfind("Font: ", 0), 0u) << example << ": the first line sets the document font";
        std::set<AnsiString> bookmarks, targets;
        for (size_t i = 0; i < lines.size(); ++i) {
            const AnsiString &line = lines[i];
            const AnsiString where = AnsiString(example) + ":" + std::to_string(i + 1);
            const AnsiString t = TrimLeft(line);
            // Comment lines are left out before the text is collected, so a tag mentioned in a
            // comment does not count as used.
            if (t.rfind("//", 0) == 0)
                continue;
            all += line + "\n";
            CheckFormulas(line, where);
            if (line.rfind("[g](", 0) == 0) {
                const AnsiString a = Attributes(line);
                EXPECT_EQ(CheckImageAttributes(a), 1) << where;
                EXPECT_TRUE(FileExists(ProgramPath(AttributeValue(a, "src")))) << where;
            }
            if (t.rfind("[l](", 0) == 0) {
                EXPECT_EQ(CheckListAttributes(Attributes(t)), 1) << where;
            }
            if (line.rfind("[t](", 0) == 0) {
                // The path ends at the first blank or ")": in "[t](a.tbl)" end is 9, and 9 - 4 = 5
                // characters give "a.tbl".
                const size_t end = line.find_first_of(" )", 4);
                TableModel table;
                // Loading also succeeds when a malformed value was skipped with a warning. Such a
                // warning is caught by the check for messages at the end of the test.
                ASSERT_TRUE(LoadTblFile(table, ProgramPath(line.substr(4, end - 4)))) << where;
                for (int c = 0; c < table.ColCount(); ++c)
                    for (int r = 0; r < table.RowCount(); ++r) {
                        CheckFormulas(table.Cell(c, r), where + " cell " + std::to_string(c) + "," + std::to_string(r));
                        const AnsiString &cell = table.Cell(c, r);
                        if (cell.find("[r](") != AnsiString::npos) {
                            EXPECT_EQ(CheckLinkTag(cell), 1) << where;
                        }
                        all += cell + "\n";
                    }
            }
            for (size_t p = line.find("[r]("); p != AnsiString::npos; p = line.find("[r](", p + 4)) {
                EXPECT_EQ(CheckLinkTag(std::string_view(line).substr(p)), 1) << where;
                // "bmark:" is six characters long, so the name starts at p + 10 and runs to the
                // comma: "[r](bmark:abc,text)" gives "abc".
                if (line.compare(p + 4, 6, "bmark:") == 0)
                    targets.insert(line.substr(p + 10, line.find(',', p) - p - 10));
            }
            if (t.rfind("[m](", 0) == 0)
                bookmarks.insert(t.substr(4, t.find(')') - 4));
            if (line.rfind("[o](", 0) == 0)
                CheckObjectKeepsClearOfItsText(lines, i, where);
        }
        // Checked after the whole example is read, because a link may stand before its bookmark.
        // The search in the collected text also finds bookmarks in the middle of a line or in a
        // table cell.
        for (const AnsiString &target : targets)
            EXPECT_TRUE(bookmarks.count(target) || all.find("[m](" + target + ")") != std::string::npos)
                << example << ": no bookmark " << target;
    }
    // The formula editor's archive of examples: one formula a line.
    const std::vector<AnsiString> archive = ReadLines(DataFolder + "INFILES/SpaceSymbol.dot");
    // The archive holds bare formulas, so each one is wrapped in the tags that CheckFormulas looks
    // for; blank lines are passed over.
    for (size_t i = 0; i < archive.size(); ++i)
        if (!Trim(archive[i]).empty())
            CheckFormulas("[s]" + archive[i] + "[/s]", "SpaceSymbol.dot:" + std::to_string(i + 1));
    // The text after << is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(dialogs->Messages.empty()) << AnsiToUtf8(dialogs->Messages.front().Text);
    for (const char *tag : {"[p]", "[pp]", "[/p]", "[h]", "[h1]", "[h2]", "[h3]", "[/h]", "[s]", "[/s]", "[l](",
                            "[lh]", "[li]", "[ld](", "[/l]", "[pn](", "[t](", "[g](", "[o](", "[/o]", "[i]", "[b]",
                            "[u]", "[sp](", "[sz](", "[pg]", "[br]", "[fl]", "[ml]", "[sh](", "[cl](", "[r](", "[m](",
                            "[po](", "[fn](", "[&]", "[bg](", "[dg](", "[vt]", "skipli", "R{", "align=\"line\"",
                            "align=\"left\"", "fgtype=\"1\"", "fgtype=\"2\"", "lifont=\"msf\""})
        EXPECT_NE(all.find(tag), std::string::npos) << "no example uses " << tag;
}

class DataMenusTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // Set before a test calls Make(), so the window looks for its help pages and examples in
        // the source tree.
        SetProgramFolder(DataFolder);
    }
};

TEST_F(DataMenusTest, HelpPagesAndExamplesOpenFromTheMenus)
{
    TFormDocSpecialSet &f = Make();
    for (QAction *help : {f.mmInf1, f.mmInf4, f.mniInf2, f.mmInf3, f.mmInf5, f.mmDict, f.mmRefSymb, f.mmLink1}) {
        help->trigger();
        // The length tells a loaded page from an empty view without tying the test to the wording.
        EXPECT_TRUE(f.wbInform->toPlainText().size() > 100) << help->objectName().toStdString();
    }
    EXPECT_TRUE(Dlg->Messages.empty());
    for (QAction *example : {f.mmExm1, f.mmExm2, f.mmExm3, f.mmExm4, f.mmExm5, f.mmExm6, f.mmLink2})
        example->trigger();
    EXPECT_TRUE(Dlg->Messages.empty());
    // Seven examples and the one page that is there without any document.
    EXPECT_EQ(f.Pages->count(), 8);
    // none of them enters the recent files
    EXPECT_FALSE(f.RecentActions[0]->isVisible());
}

TEST_F(DataMenusTest, LinkHelpScrollsToTheLinkTag)
{
    TFormDocSpecialSet &f = Make();
    f.show();
    // Lets the shown window finish its layout; without a laid out view there is no scroll range
    // for the jump to the tag.
    QApplication::processEvents();
    f.mmLink0->trigger();
    QApplication::processEvents();
    EXPECT_EQ(f.wbInform->source().fragment(), "Tag_[r]");
    EXPECT_GT(f.wbInform->verticalScrollBar()->value(), 0);
    EXPECT_GE(f.Panel1->width(), 360);
    // A page opened without a fragment starts at the top and does not keep the scroll position of
    // the page before.
    f.mmInf1->trigger();
    QApplication::processEvents();
    EXPECT_EQ(f.wbInform->verticalScrollBar()->value(), 0);
}
