// The document-parameters window: settings file, font choice, running-title histories, print
// choice, the two button sets and the exit protocol.
#include "GenWinTestUtil.h"

#include <QApplication>
#include <QComboBox>
#include <QTest>

#include "platform/IniFile.h"
#include "platform/Paths.h"

#include "../common/ToolRunner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

using namespace scx_test;

namespace {

std::string IniPath() { return SettingsFileName(); }

// [SetParms] read back by Python's configparser in cp1251, as UTF-8 JSON (keys as written),
// and the list of sections.
QJsonObject ReadBack(const std::string &file, QJsonObject *sections = nullptr)
{
    // optionxform = str stops configparser from lower-casing the keys, so "TopColont00" can be
    // looked up as written. interpolation=None leaves percent signs in values alone, and
    // strict=False lets a repeated key through with the last value winning. A file without
    // [SetParms] raises KeyError before anything is printed.
    const std::string script =
        "import configparser, json, sys\n"
        "c = configparser.ConfigParser(interpolation=None, strict=False)\n"
        "c.optionxform = str\n"
        "c.read(sys.argv[1], encoding='cp1251')\n"
        "print(json.dumps({'SetParms': dict(c['SetParms']), 'sections': c.sections(),\n"
        "                  'other': dict(c['Other']) if c.has_section('Other') else {}}))\n";
    // The lone "-" makes Python take its program from standard input, so the settings file becomes
    // sys.argv[1]. The quotes keep a path with spaces in one piece.
    std::string out = RunTool("python3 - '" + file + "'", script);
    // Text that is not valid JSON gives an empty object here instead of an error, so callers must
    // check the result for emptiness before trusting single keys.
    QJsonObject all = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
    // The caller gets the whole answer, not only the list: "SetParms", "sections" and "other", the
    // last being empty when the file has no [Other] section.
    if (sections)
        *sections = all;
    return all["SetParms"].toObject();
}

// Converts to UTF-8 bytes, so values compare directly with the Cyrillic literals and print
// readably when a check fails.
std::string U(const QString &s) { return s.toStdString(); }

} // namespace

TEST_F(GenWinTest, ParamsWindowStartsWithDefaultsWithoutSettingsFile)
{
    TFormSpecSetParams *f = GetFormSpecSetParams();
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(f->rgFont->ItemIndex(), 2);
    EXPECT_EQ(f->rgSize->ItemIndex(), 1);
    // isHidden() reports the widget's own hidden flag. isVisible() would be false for any child
    // here, because the window itself has not been shown.
    EXPECT_TRUE(f->seFontSize->isHidden());
    EXPECT_EQ(f->seFontSize->value(), 10);
    // The size comes from item 1 of the size group, which gives 9 and 10. The hidden spin edit's
    // 10 plays no part in BaseFSize.
    EXPECT_EQ(DocumentParams().BaseFSize, 9);
    EXPECT_EQ(DocumentParams().BasePSize, 10);
    EXPECT_EQ(GeneratorState().BaseFontName, "Times New Roman");
    EXPECT_EQ(f->rgNumPage->ItemIndex(), 0);
    EXPECT_FALSE(f->cbTopColont->isChecked());
    EXPECT_FALSE(f->cmbTopColont->isEnabled());
    EXPECT_EQ(f->seStartNum->value(), 1);
    EXPECT_EQ(f->seAbzSize->value(), 0);
    // The history has a fixed length: nine entries exist even before any title has been entered.
    EXPECT_EQ(f->cmbTopColont->count(), 9);
    EXPECT_EQ(f->cmbDownColont->count(), 9);
    EXPECT_EQ(f->rgSelectSpan->ItemIndex(), 0);
    EXPECT_FALSE(f->edSpan->isEnabled());
    EXPECT_EQ(f->pcParams->currentIndex(), 0);
}

TEST_F(GenWinTest, ParamsSettingsRoundTripKeepsTitlesHistoriesAndOtherSections)
{
    {
        // The inner scope destroys this object before the window is created, so the window reads a
        // finished file and no second writer is left over it.
        TIniFile ini(SettingsFileName());
        ini.WriteString("Other", "Key", Ansi("значение"));
        ini.WriteInteger("SetParms", "NameFont", 1);
        ini.WriteInteger("SetParms", "SizeFont", 3);
        ini.WriteInteger("SetParms", "seFontSize", 14);
        ini.WriteInteger("SetParms", "StartNum", 0);  // below the spin edit's minimum
        ini.WriteInteger("SetParms", "NumPage", 12);  // past the last item
        ini.WriteBool("SetParms", "TopColont", true);
        ini.WriteString("SetParms", "TopColont00", Ansi("Глава первая"));
        ini.WriteString("SetParms", "TopColontText", Ansi("Глава первая"));
        ini.WriteInteger("SetParms", "TopColontIndex", 0);
        ASSERT_TRUE(ini.UpdateFile());
    }
    TFormSpecSetParams *f = GetFormSpecSetParams();
    EXPECT_EQ(f->rgFont->ItemIndex(), 1);
    EXPECT_EQ(f->rgSize->ItemIndex(), 3);
    EXPECT_FALSE(f->seFontSize->isHidden());
    EXPECT_EQ(f->seFontSize->value(), 14);
    // The stored 0 is raised to the minimum of 1, and below the stored 12 is lowered to 7, the
    // index of the last item. Out-of-range settings are pulled to the nearest limit, not replaced
    // by a default.
    EXPECT_EQ(f->seStartNum->value(), 1);
    EXPECT_EQ(f->rgNumPage->ItemIndex(), 7);
    EXPECT_TRUE(f->cmbTopColont->isEnabled());
    EXPECT_EQ(FromQString(f->cmbTopColont->currentText()), Ansi("Глава первая"));

    // A new title through Enter goes first in the history; the bottom one gets a Cyrillic text.
    f->cmbTopColont->setEditText(QString::fromUtf8("Часть 2 [br] «раздел»"));
    // 13 is the carriage-return code, passed straight to the handler that Enter reaches.
    f->ColontHistoryKey(f->cmbTopColont, 13);
    // The file has no DownColont key, so the bottom title starts unticked and this click turns it
    // on. The "1" read back for DownColont depends on it.
    f->cbDownColont->click();
    f->cmbDownColont->setEditText(QString::fromUtf8("Низ"));
    f->ColontHistoryKey(f->cmbDownColont, 13);
    f->seAbzSize->setValue(3);
    CloseGeneratorWindows(3);
    // No event loop runs in the test, so objects queued with deleteLater() are destroyed only when
    // these events are delivered by hand. The pointer f must not be used from here on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(FormSpecSetParams, nullptr);

    QJsonObject all;
    QJsonObject s = ReadBack(IniPath(), &all);
    ASSERT_FALSE(s.isEmpty());
    EXPECT_EQ(U(s["NameFont"].toString()), "1");
    EXPECT_EQ(U(s["SizeFont"].toString()), "3");
    EXPECT_EQ(U(s["seFontSize"].toString()), "14");
    // The corrected value is what gets saved: 0 went in and 1 comes out, just as NumPage went in
    // as 12 and comes out as 7.
    EXPECT_EQ(U(s["StartNum"].toString()), "1");
    EXPECT_EQ(U(s["NumPage"].toString()), "7");
    EXPECT_EQ(U(s["AbzSize"].toString()), "3");
    EXPECT_EQ(U(s["TopColont"].toString()), "1");
    EXPECT_EQ(U(s["DownColont"].toString()), "1");
    EXPECT_EQ(U(s["TopColont00"].toString()), "Часть 2 [br] «раздел»");
    // The title that was entry 00 has moved down one place to make room for the new one.
    EXPECT_EQ(U(s["TopColont01"].toString()), "Глава первая");
    EXPECT_EQ(U(s["TopColontText"].toString()), "Часть 2 [br] «раздел»");
    EXPECT_EQ(U(s["DownColont00"].toString()), "Низ");
    EXPECT_EQ(U(s["DownColontText"].toString()), "Низ");
    // The keys carry a two-digit index, "00" to "08". Unused entries are written too, so the loop
    // expects nine keys for each title although only two top titles and one bottom title exist.
    for (int i = 0; i < 9; ++i) {
        const QString n = QString("%1").arg(i, 2, 10, QChar('0'));
        EXPECT_TRUE(s.contains("TopColont" + n)) << i;
        EXPECT_TRUE(s.contains("DownColont" + n)) << i;
    }
    // Saving must leave foreign sections in place. The value is Cyrillic, so its encoding is
    // checked along the way.
    EXPECT_EQ(U(all["other"].toObject()["Key"].toString()), "значение");
}

TEST_F(GenWinTest, ParamsFontChoiceAndSetButton)
{
    TFormSpecSetParams *f = GetFormSpecSetParams();
    f->rgFont->Button(1)->click();  // Courier New
    f->rgSize->Button(2)->click();  // S(8 pt)
    f->bbSetShwPar1->click();
    // This is a reference to the live state, so the checks further down see later changes without
    // fetching it again.
    const TGeneratorState &S = GeneratorState();
    EXPECT_EQ(S.BaseFontName, "Courier New");
    EXPECT_EQ(S.CurFontName, "Courier New");
    EXPECT_EQ(S.BaseFSize, 8);
    EXPECT_EQ(S.BasePSize, 8);
    EXPECT_EQ(S.CurFSize, 8);
    EXPECT_EQ(S.CurPSize, 8);
    EXPECT_EQ(DocumentParams().rgFont, 1);
    EXPECT_EQ(DocumentParams().rgSize, 2);
    // The button ends the dialog with mrCancel even though the choice has been applied, so the
    // result cannot be used to tell whether parameters changed.
    EXPECT_EQ(f->result(), int(mrCancel));

    // "В пунктах" shows the spin edit and takes its value; another item hides it again.
    f->rgSize->Button(3)->click();
    EXPECT_FALSE(f->seFontSize->isHidden());
    f->seFontSize->setValue(15);
    // No button is pressed after setValue(): the base size follows the spin edit at once.
    EXPECT_EQ(S.BaseFSize, 15);
    f->rgSize->Button(0)->click();
    EXPECT_TRUE(f->seFontSize->isHidden());
    EXPECT_EQ(S.BaseFSize, 12);
}

TEST_F(GenWinTest, ParamsButtonSetsOfTheTwoModes)
{
    TFormSpecSetParams *f = GetFormSpecSetParams();
    // The window is never shown in this test; the checks rely on the hidden flags that SetShowMode
    // sets on the buttons.
    f->SetShowMode(true);
    for (QPushButton *b : {f->bbPrintPages, f->bbOKFont, f->bbOKNumer, f->bbJRColont})
        EXPECT_FALSE(b->isHidden()) << b->objectName().toStdString();
    for (QPushButton *b : {f->bbSetShwPar1, f->bbSetShwPar2, f->bbSetShwPar3, f->bbSetPrnPar})
        EXPECT_TRUE(b->isHidden()) << b->objectName().toStdString();
    f->SetShowMode(false);
    EXPECT_TRUE(f->bbPrintPages->isHidden());
    EXPECT_FALSE(f->bbSetPrnPar->isHidden());
}

TEST_F(GenWinTest, ParamsTitlesHistoryClearAndEdit)
{
    TFormSpecSetParams *f = GetFormSpecSetParams();
    f->cbTopColont->click();
    QComboBox *box = f->cmbTopColont;
    box->setEditText("A");
    f->ColontHistoryKey(box, 13);
    // If the repeat were stored, the list after "B" would read B, A, A and the check for an empty
    // third entry would fail.
    f->ColontHistoryKey(box, 13); // the same text again changes nothing
    box->setEditText("B");
    Key(box->lineEdit(), Qt::Key_Return); // Enter in the box
    // Adding entries does not lengthen the list; it stays at nine.
    EXPECT_EQ(box->count(), 9);
    EXPECT_EQ(box->itemText(0).toStdString(), "B");
    EXPECT_EQ(box->itemText(1).toStdString(), "A");
    EXPECT_EQ(box->itemText(2).toStdString(), "");
    EXPECT_EQ(DocumentParams().TopColontHistory[0], "B");

    // Alt+Delete removes the text; the first entry becomes the selection.
    box->setEditText("B");
    // The entry matching the box's text, "B", is removed, "A" moves up to first place, and the
    // list still has nine entries.
    Key(box->lineEdit(), Qt::Key_Delete, {}, Qt::AltModifier);
    EXPECT_EQ(box->itemText(0).toStdString(), "A");
    EXPECT_EQ(box->count(), 9);

    // "Отредактировать": the entry last selected takes the box's text.
    f->TopColontSelIndex = 0;
    box->setEditText("C");
    // setEditText() changes the text without selecting an item, so the entry to overwrite is taken
    // from TopColontSelIndex, set to 0 above. "A" at index 0 becomes "C".
    f->pmEditColontClick("pmEdtTopColont");
    EXPECT_EQ(box->itemText(0).toStdString(), "C");

    // "Очистить" empties the text, keeps the list and the window open.
    f->show();
    f->bbTopClear->click();
    EXPECT_TRUE(box->currentText().isEmpty());
    EXPECT_EQ(box->itemText(0).toStdString(), "C");
    // This check means something only because the window was shown before the click.
    EXPECT_TRUE(f->isVisible());
    EXPECT_TRUE(DocumentParams().cmbTopColont.empty());

    // Unticking the title disables its controls.
    f->cbTopColont->click();
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(f->cmbTopAlign->isEnabled());
    f->cbNumAllPage->click();
    EXPECT_FALSE(f->rgNumPage->isEnabled());
    EXPECT_FALSE(f->cbNumOnePage->isEnabled());
}

// Enter does what the window offers: in a running-title box it adds the text to the box's
// history (as its menu says), and in no field does it close the window.
TEST_F(GenWinTest, ParamsEnterAddsToTheTitleHistoryAndClosesNothing)
{
    TFormSpecSetParams *f = GetFormSpecSetParams();
    f->SetShowMode(true);
    f->show();
    // Keyboard focus is granted only inside the active window, so without this the setFocus()
    // calls below might not take effect.
    QApplication::setActiveWindow(f);
    f->pcParams->setCurrentWidget(f->tsColont);
    // Ticking the title enables its box and also cmbTopAlign, which is one of the fields tried in
    // the loop below.
    f->cbTopColont->click();
    QComboBox *box = f->cmbTopColont;
    box->setFocus();
    box->setEditText("Title one");
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(box->itemText(0).toStdString(), "Title one");
    EXPECT_EQ(DocumentParams().TopColontHistory[0], "Title one");
    for (QWidget *w : std::initializer_list<QWidget *>{f->cbNumAllPage, f->seStartNum, f->cmbTopAlign, f->cbLogot}) {
        // A control on a tab that is not current cannot take the focus, so its page, the control's
        // parent, is brought forward first.
        f->pcParams->setCurrentWidget(w->parentWidget());
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Return);
        EXPECT_TRUE(f->isVisible()) << w->objectName().toStdString();
    }
    f->hide();
}

// "Обновить" on each tab: the document is laid out again with the parameters as they now
// stand, and its first three pages are shown without the page question.
TEST_F(GenWinTest, ParamsRefreshShowsTheFirstPagesWithTheNewParameters)
{
    ASSERT_EQ(Show(PagesDoc(5)), TGenerateResult::Shown);
    TFormShowFileC *f = FormShowFileC;
    TFormSpecSetParams *p = GetFormSpecSetParams();
    struct Step {
        QPushButton *Button;
        std::function<void()> Change;
    };
    // Each change must be visible on page 2, or the image comparison proves nothing. The changes
    // add up: the second step runs with the new font size still in force.
    const std::vector<Step> steps{
        {p->bbOKFont, [p] { p->rgSize->Button(0)->click(); }},
        {p->bbOKNumer, [p] { p->rgNumPage->Button(5)->click(); }},
        {p->bbJRColont, [p] { p->cbTopColont->click(); p->cmbTopColont->setEditText("Title"); }},
    };
    for (const Step &step : steps) {
        ASSERT_NE(f->SlotImage(2), nullptr); // page 2: page 1 shows no number and no title
        // A copy is taken because the refresh replaces the stored images.
        const QImage before = *f->SlotImage(2);
        ModalAnswers.push_back([&step](QDialog &d) {
            step.Change();
            step.Button->click();
            // The result set by the button is handed back, so the preview reacts to the real
            // button and not to a scripted answer.
            return d.result();
        });
        f->tbParm->trigger();
        // The first name comes from the initial Show. Only the parameters window is added, which
        // proves that the page question was not asked again.
        EXPECT_EQ(ModalShown, (std::vector<std::string>{"TFormSelectDocShow", "TFormSpecSetParams"}));
        // Drops the parameters window's entry, so the next step can expect the same two names.
        ModalShown.resize(1);
        EXPECT_EQ(GeneratorState().ShownPages, (std::vector<int>{1, 2, 3}));
        EXPECT_TRUE(f->isVisible());
        ASSERT_NE(f->SlotImage(2), nullptr);
        EXPECT_NE(*f->SlotImage(2), before) << step.Button->objectName().toStdString();
    }
}

TEST_F(GenWinTest, ParamsTitleDoubleClickEditsInTheEnlargedEditor)
{
    TFormSpecSetParams *f = GetFormSpecSetParams();
    f->cbTopColont->click();
    f->cmbTopColont->setEditText("old");
    ModalAnswers.push_back([](QDialog &d) {
        EXPECT_EQ(ScaleEditText(), "old");
        // The reference cast throws if some other dialog opened, so the test fails instead of
        // editing the wrong window.
        auto &editor = dynamic_cast<TFormSpecSetScaleEdit &>(d);
        editor.mmInfo->setPlainText("new");
        // The text is returned by WriteBack itself, which is why "new" arrives although the dialog
        // then ends with mrCancel.
        editor.WriteBack();
        return int(mrCancel);
    });
    DoubleClickAt(f->cmbTopColont->lineEdit(), {5, 5});
    ASSERT_EQ(ModalShown.size(), 1u);
    EXPECT_EQ(f->cmbTopColont->currentText().toStdString(), "new");
    EXPECT_EQ(DocumentParams().cmbTopColont, "new");
}

TEST_F(GenWinTest, ParamsPrintPagesChoice)
{
    TFormSpecSetParams *f = GetFormSpecSetParams();
    // No document is laid out here; the count is set by hand and FormShow copies it into the
    // information box.
    GeneratorState().PageCount = 12;
    f->FormShow();
    EXPECT_EQ(f->edInfoDocPages->text().toStdString(), "12");

    f->cbCrtPdf->click();
    EXPECT_EQ(f->bbPrintPages->text().toStdString(), "PDF файл");
    EXPECT_EQ(f->rgSelectSpan->ItemIndex(), 1);
    EXPECT_TRUE(f->edSpan->isEnabled());
    EXPECT_FALSE(f->bbToDiap->isHidden());
    f->edSpan->SetText("3;");
    f->edSpan->setCursorPosition(2);
    // The button inserts the page count at the cursor: "3;" with the cursor at position 2 becomes
    // "3;12".
    f->bbToDiap->click();
    EXPECT_EQ(f->edSpan->Text(), "3;12");
    EXPECT_EQ(DocumentParams().edSpan, "3;12");
    f->bbClear->click();
    EXPECT_EQ(f->edSpan->Text(), "");

    // Unticking PDF undoes what ticking did: the choice returns to item 0, the range box is
    // disabled and the insert button is hidden.
    f->cbCrtPdf->click();
    EXPECT_EQ(f->bbPrintPages->text().toStdString(), "Печать");
    EXPECT_EQ(f->rgSelectSpan->ItemIndex(), 0);
    EXPECT_FALSE(f->edSpan->isEnabled());
    EXPECT_TRUE(f->bbToDiap->isHidden());
    EXPECT_FALSE(DocumentParams().cbCrtPdf);
}

TEST_F(GenWinTest, ParamsPrintRefusesAllPagesWhileARangeIsShown)
{
    TFormSelectDocShow *d = GetFormSelectDocShow();
    // The range is chosen in the page-choice dialog, not in the parameters window, so the refusal
    // depends on state shared between the two.
    d->rgSelectSpan->SetItemIndex(1);
    TFormSpecSetParams *f = GetFormSpecSetParams();
    f->show();
    for (bool pdf : {false, true}) {
        Dialogs->Messages.clear();
        // The PDF box is set before the page choice because ticking it can move the choice to the
        // range item, which would avoid the refusal being tested.
        f->cbCrtPdf->setChecked(pdf);
        f->rgSelectSpan->SetItemIndex(0);
        f->bbPrintPagesClick();
        ASSERT_EQ(Dialogs->Messages.size(), 1u);
        EXPECT_EQ(AnsiToUtf8(Dialogs->Messages[0].Text),
                  pdf ? "Создать PDF-файл для всех страниц нельзя,\r\nт.к. был задан диапазон страниц показа."
                      : "Распечатать все страницы документа нельзя,\r\nт.к. был задан диапазон страниц показа.");
        EXPECT_TRUE(f->isVisible());
    }
}

TEST_F(GenWinTest, ParamsExitProtocol)
{
    TFormSpecSetParams *f = GetFormSpecSetParams();
    f->show();
    f->CloseWith(int(TExitResult::KeepOpen));
    EXPECT_TRUE(f->isVisible());
    f->CloseWith(mrCancel);
    EXPECT_FALSE(f->isVisible());
    // An ordinary close only hides the window: the same object is returned, with its state, on the
    // next request.
    EXPECT_EQ(GetFormSpecSetParams(), f);
    EXPECT_FALSE(FileExists(SettingsFileName())); // written only at exit
    f->CloseWith(int(TExitResult::ApplicationExiting));
    // The global pointer is cleared as soon as CloseWith returns, before any deferred deletion has
    // been delivered, so a later request cannot pick up the dying window.
    EXPECT_EQ(FormSpecSetParams, nullptr);
    EXPECT_TRUE(FileExists(SettingsFileName()));
}
