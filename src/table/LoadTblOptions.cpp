/*
 * Keeps the choices for filling the table from a text file, lets the user change them in a dialog
 * and turns them into a request for the loader. The choices travel as a TLoadTblSettings: Read
 * takes them from the ini file when the dialog is built, SetSettings puts them into the widgets
 * and Settings gathers them again. The load button passes them to MakeLoadTblRequest, and whoever
 * ran the dialog picks the result up from Request. One dialog is shared through the global
 * pointer, and its choices go back to the ini file when it is closed for good, not at each load.
 */
#include "table/LoadTblOptions.h"

#include "platform/WheelGuard.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

TFormLoadTblOptions *FormLoadTblOptions = nullptr;

namespace {
const char *const Section = "LoadTblOptions";
}

// Numbers are taken as the ini file holds them, without a range check; SetSettings clamps the
// choices before they pick a button.
void TLoadTblSettings::Read()
{
    TIniFile ini(SettingsFileName());
    FileName = ini.ReadString(Section, "FileName", {});
    TblZone = ini.ReadInteger(Section, "TblZone", 0);
    TblDataLine = ini.ReadInteger(Section, "TblDataLine", 0);
    NumItem = ini.ReadInteger(Section, "NumItem", 0);
    TxtNumItem = ini.ReadString(Section, "TxtNumItem", {});
    Delim = ini.ReadInteger(Section, "Delim", 0);
    TxtDelim = ini.ReadString(Section, "TxtDelim", {});
}

void TLoadTblSettings::Write() const
{
    TIniFile ini(SettingsFileName());
    ini.WriteString(Section, "FileName", FileName);
    ini.WriteInteger(Section, "TblZone", TblZone);
    ini.WriteInteger(Section, "TblDataLine", TblDataLine);
    ini.WriteInteger(Section, "NumItem", NumItem);
    ini.WriteString(Section, "TxtNumItem", TxtNumItem);
    ini.WriteInteger(Section, "Delim", Delim);
    ini.WriteString(Section, "TxtDelim", TxtDelim);
    ini.WriteString(Section, "UseDelim", TxtDelim);
    if (!ini.UpdateFile())
        ShowError(ini.Error());
}

int LoadTblMode(int number, bool byColumns)
{
    if (number != 0)
        return byColumns ? 2 : 1;
    return byColumns ? 11 : 10;
}

AnsiString LoadTblDelimiter(int choice, const AnsiString &other)
{
    switch (choice) {
    case 0: return "\r\n";
    case 1: return "\t";
    case 2: return " ";
    case 3: return ";";
    // A choice outside 0..4, such as 7, ends here as well and gives the user's own text.
    default: return other;
    }
}

// Both checks come before the first write to request, so a false result leaves it as it was. Zone
// 0, by columns and number 3 give WithFixedZone true, Number 3 and Mode 2; with number 0 instead
// the Mode is 11.
bool MakeLoadTblRequest(const TLoadTblSettings &s, TLoadTblRequest &request, AnsiString &warning)
{
    if (s.FileName.empty() || !FileExists(s.FileName)) {
        warning = Ansi("Нет текстового файла загрузки");
        return false;
    }
    const AnsiString delimiter = LoadTblDelimiter(s.Delim, s.TxtDelim);
    if (delimiter.empty()) {
        warning = Ansi("Не задан разделитель");
        return false;
    }
    request.FileName = s.FileName;
    request.WithFixedZone = s.TblZone == 0;
    request.Number = s.NumItem;
    request.Delimiter = delimiter;
    request.Mode = LoadTblMode(s.NumItem, s.TblDataLine == 1);
    return true;
}

// ---- the dialog ----

TFormLoadTblOptions::TFormLoadTblOptions(QWidget *parent) : QDialog(parent)
{
    setObjectName("FormLoadTblOptions");
    setWindowTitle(ToQString(Ansi("Параметры загрузки Таблицы")));
    auto *top = new QVBoxLayout(this);
    auto *fileRow = new QHBoxLayout;
    edFile = new QLineEdit(this);
    edFile->setObjectName("edFile");
    bbF = new QPushButton(ToQString(Ansi("Выбрать")), this);
    fileRow->addWidget(edFile);
    fileRow->addWidget(bbF);
    top->addLayout(fileRow);

    // Makes a box of radio buttons and stores them in items in the order of texts, so a button's
    // index is the number kept in the settings. The array must have room for each text. The box is
    // the common parent, which makes its buttons exclude one another.
    auto group = [&](const char *caption, QRadioButton **items, std::initializer_list<const char *> texts) {
        auto *box = new QGroupBox(ToQString(Ansi(caption)), this);
        auto *l = new QVBoxLayout(box);
        int i = 0;
        for (const char *t : texts) {
            items[i] = new QRadioButton(ToQString(Ansi(t)), box);
            l->addWidget(items[i++]);
        }
        return box;
    };
    auto *zones = new QHBoxLayout;
    zones->addWidget(group("Таблица", rgTblZone, {"с фиксир. зоной", "без фиксир. зоны"}));
    zones->addWidget(group("Данные", rgTblDataLine, {"по строкам ", "по столбцам "}));
    top->addLayout(zones);

    auto *numRow = new QHBoxLayout;
    lbNumItem = new QLabel(ToQString(Ansi("Номер строки/столбца:")), this);
    seNumItem = new QSpinBox(this);
    seNumItem->setRange(0, 100);
    numRow->addWidget(lbNumItem);
    numRow->addWidget(seNumItem);
    top->addLayout(numRow);

    // The order must follow the case numbers in LoadTblDelimiter; with two captions swapped,
    // another delimiter than the one shown would be used.
    auto *delims = group("Разделитель", rgDelim, {"конец строки", "табуляция", "пробел", "точка с запятой", "другое:"});
    edDelim = new QLineEdit(delims);
    edDelim->setObjectName("edDelim");
    delims->layout()->addWidget(edDelim);
    top->addWidget(delims);

    auto *buttons = new QHBoxLayout;
    bbLoad = new QPushButton(ToQString(Ansi("Загрузить Таблицу")), this);
    bbCancel = new QPushButton(ToQString(Ansi("Выйти")), this);
    buttons->addWidget(bbLoad);
    buttons->addWidget(bbCancel);
    top->addLayout(buttons);

    for (QRadioButton *b : rgTblZone)
        connect(b, &QRadioButton::toggled, this, [this] { rgTblDataLineClick(); });
    for (QRadioButton *b : rgTblDataLine)
        connect(b, &QRadioButton::toggled, this, [this] { rgTblDataLineClick(); });
    for (QRadioButton *b : rgDelim)
        connect(b, &QRadioButton::toggled, this, [this] { rgDelimClick(); });
    connect(bbF, &QPushButton::clicked, this, [this] { bbFClick(); });
    connect(bbLoad, &QPushButton::clicked, this, [this] { bbLoadClick(); });
    connect(bbCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    GuardWheelOfBoxes(this);
    // Comes last because the stored choices go into the widgets made above, and the handlers
    // connected above must already react to them.
    FormCreate();
}

TLoadTblSettings TFormLoadTblOptions::Settings() const
{
    TLoadTblSettings s;
    s.FileName = FromQStringRaw(edFile->text());
    s.TblZone = rgTblZone[1]->isChecked() ? 1 : 0;
    s.TblDataLine = rgTblDataLine[1]->isChecked() ? 1 : 0;
    s.NumItem = seNumItem->value();
    s.TxtNumItem = FromQStringRaw(lbNumItem->text());
    for (int i = 0; i < 5; ++i)
        if (rgDelim[i]->isChecked())
            s.Delim = i;
    s.TxtDelim = FromQStringRaw(edDelim->text());
    return s;
}

void TFormLoadTblOptions::SetSettings(const TLoadTblSettings &s)
{
    edFile->setText(ToQStringRaw(s.FileName));
    // An out-of-range number takes the nearest button instead of indexing past the array: a stored
    // Delim of 9 checks button 4, and -1 checks button 0.
    rgTblZone[std::clamp(s.TblZone, 0, 1)]->setChecked(true);
    rgTblDataLine[std::clamp(s.TblDataLine, 0, 1)]->setChecked(true);
    // Set after the data-line button, whose handler changes the maximum; the spin box cuts a
    // larger number down to it. The label follows for the same reason, as that handler writes a
    // caption of its own.
    seNumItem->setValue(s.NumItem);
    lbNumItem->setText(ToQStringRaw(s.TxtNumItem));
    rgDelim[std::clamp(s.Delim, 0, 4)]->setChecked(true);
    edDelim->setText(ToQStringRaw(s.TxtDelim));
    // Checking a button that is already checked sends no signal, so the handler alone would not
    // cover that case.
    edDelim->setVisible(rgDelim[4]->isChecked());
}

void TFormLoadTblOptions::FormCreate()
{
    TLoadTblSettings s;
    s.Read();
    SetSettings(s);
}

// Lowering the maximum also pulls the present number down: with ColLimit 5, a row number 8 becomes
// column 5.
void TFormLoadTblOptions::rgTblDataLineClick()
{
    const bool byColumns = rgTblDataLine[1]->isChecked();
    seNumItem->setMaximum(byColumns ? ColLimit : RowLimit);
    lbNumItem->setText(ToQString(byColumns ? Ansi("Номер столбца:") : Ansi("Номер строки:")));
}

void TFormLoadTblOptions::rgDelimClick() { edDelim->setVisible(rgDelim[4]->isChecked()); }

void TFormLoadTblOptions::bbFClick()
{
    TFileDialogOptions o;
    o.Filter = Ansi("Текстовые файлы (*.txt)|*.txt|Все файлы (*.*)|*.*");
    o.Title = Ansi("Выбор файла для загрузки");
    const std::vector<AnsiString> names = Dialogs().OpenFiles(o);
    // An empty list keeps the file name already entered; of several names the first is taken.
    if (!names.empty())
        edFile->setText(ToQStringRaw(names.front()));
}

bool TFormLoadTblOptions::bbLoadClick()
{
    AnsiString warning;
    if (!MakeLoadTblRequest(Settings(), Request, warning)) {
        ShowWarning(warning);
        return false;
    }
    // Request is filled by now, since the caller reads it as soon as exec returns. The dialog
    // object outlives its closing, so that reading is valid.
    done(mrOk);
    return true;
}

void TFormLoadTblOptions::closeEvent(QCloseEvent *event)
{
    // An ordinary close just hides the dialog, and its widgets keep the choices for the next
    // showing. At exit the pointer is cleared at once, while the object itself goes later, when
    // its own event handler has returned.
    if (ExitResult == TExitResult::ApplicationExiting) {
        Settings().Write();
        if (FormLoadTblOptions == this)
            FormLoadTblOptions = nullptr;
        deleteLater();
    }
    event->accept();
}

TFormLoadTblOptions *GetFormLoadTblOptions()
{
    if (!FormLoadTblOptions)
        FormLoadTblOptions = new TFormLoadTblOptions();
    return FormLoadTblOptions;
}

void CloseFormLoadTblOptions()
{
    if (!FormLoadTblOptions)
        return;
    // The settings are read from the widgets, so this must come before the delete. If no dialog
    // was ever made, the function has returned above and the ini section stays as it was.
    FormLoadTblOptions->Settings().Write();
    delete FormLoadTblOptions;
    FormLoadTblOptions = nullptr;
}
