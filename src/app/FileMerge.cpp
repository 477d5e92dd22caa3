/*
 * Lets the user list PDF files in a grid and joins them into one file by running Ghostscript as a
 * child process. The grid itself holds the list: row 0 is the heading, names follow, and the last
 * row is by convention empty, waiting for the next name, so n files take n + 2 rows. FormCreate
 * loads folder, output name and rows from the settings file, and FormClose writes them back when
 * the program exits. bbRunClick checks the form, lets Ghostscript write a temporary file, has
 * OutputFault read that through with qpdf, and only then puts it in the place of the output.
 */
#include "app/FileMerge.h"

#include "platform/WheelGuard.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/FileTarget.h"
#include "platform/IniFile.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/ProgramFolder.h"
#include "platform/Shell.h"
#include "util/UfuncExtr.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>

#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <string_view>
#include <sys/stat.h>

// The instance that GetFormFileMerge hands out. It goes back to null when the window is destroyed
// or closed at program exit.
TFormFileMerge *FormFileMerge = nullptr;

namespace {

const char *const Section = "FileMerge";
// Rows a settings file may ask for; anything beyond is damage.
constexpr int MaxFileCount = 10000;
// Ghostscript gets this long before it is stopped.
constexpr int MergeTimeoutMs = 10 * 60 * 1000;
// Counted in bytes of the converted text, after the stack dump has been cut off.
constexpr int StderrShown = 1500;

// Number 0 is the key of the output name and r the key of grid row r, so row 3 is stored under
// "Opf3".
AnsiString FileKey(int n)
{
    return "Opf" + IntToStr(n);
}

// A name Ghostscript reads as exactly that file: it would take a leading "-", "@", "%" or "|" for
// something else and drops leading blanks, so a relative name goes behind "./".
AnsiString ArgumentName(const AnsiString &name)
{
    // A name from the root already begins with "/" and cannot be misread. "-a.pdf" becomes
    // "./-a.pdf", which is found because bbRunClick makes the input folder the working folder of
    // the run.
    if (!name.empty() && name.front() == '/')
        return name;
    return "./" + name;
}

AnsiString FileName(const AnsiString &folder, const AnsiString &name)
{
    return IncludeTrailingPathDelimiter(folder) + name;
}

// The same file, also through links; a file that does not exist yet compares by its path.
bool SameFile(const QString &a, const QString &b)
{
    // canonicalFilePath resolves links but gives an empty string for a file that does not exist,
    // as the output often does not; the cleaned absolute path then serves as the key.
    auto key = [](const QString &f) {
        QFileInfo info(f);
        const QString canonical = info.canonicalFilePath();
        return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
    };
    return key(a) == key(b);
}

AnsiString Message(const char *utf8)
{
    return Ansi(utf8);
}

QPushButton *Button(const char *utf8, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(ToQStringRaw(Ansi(utf8)), parent);
    b->setObjectName(name);
    // An auto-default button of a dialog is pressed by Enter; without this, Enter in a text field
    // could start an action.
    b->setAutoDefault(false);
    return b;
}

// Ghostscript's own words, without the interpreter's stack dump that follows them.
AnsiString ProcessText(const TProcessResult &r)
{
    AnsiString text = Utf8ToAnsi(r.StdOut + r.StdErr);
    // Cut before the length is measured, so that the dump does not use up the room for the real
    // message.
    if (const size_t dump = text.find("Operand stack:"); dump != AnsiString::npos)
        text.erase(dump);
    text = Trim(text);
    if (text.size() > size_t(StderrShown))
        text = text.substr(0, StderrShown) + " ...";
    return text;
}

bool MentionsError(std::string_view text)
{
    constexpr std::string_view Word = "error";
    // Only the letters A to Z are lowered, by adding 32, so bytes of other alphabets stay as they
    // are; the search word itself must be in lower case. It is found inside words too, as in
    // "ioerror".
    return std::search(text.begin(), text.end(), Word.begin(), Word.end(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? char(a + 32) : a) == b;
           }) != text.end();
}

// Ghostscript speaks of errors in any letter case: "Error", "ERROR", "error".
bool ReportsError(const TProcessResult &r)
{
    return MentionsError(r.StdOut) || MentionsError(r.StdErr);
}

// An error line of Ghostscript's own ("Error: /undefined in ...", "ERROR: ioerror ... on closing
// pdfwrite device", "Unrecoverable error"): the run failed, whatever its exit code says. Its notes
// on a damaged input ("   **** Error: ..." and their indented lines) are not: it goes on
// without the damaged part. The indented stack dump follows an error line.
bool FailsWithError(const TProcessResult &r)
{
    for (const std::string *text : {&r.StdOut, &r.StdErr}) {
        std::string_view rest = *text;
        while (!rest.empty()) {
            // The last line may lack a line feed; find then gives npos, and the minimum turns that
            // into the length of the rest.
            const size_t end = std::min(rest.find('\n'), rest.size());
            const std::string_view line = rest.substr(0, end);
            // Skips the line feed as well, but no more than is left. For "ab\ncd" the first step
            // removes 3 characters, the second min(3, 2) = 2, and the loop ends.
            rest.remove_prefix(std::min(end + 1, rest.size()));
            // The empty test has to stand before front(), which is undefined on an empty view.
            if (!line.empty() && line.front() != ' ' && line.front() != '\t' && line.substr(0, 4) != "****" &&
                MentionsError(line))
                return true;
        }
    }
    return false;
}

// The first input that Ghostscript cannot read on its own; empty when it reads each.
AnsiString FirstUnreadable(const AnsiString &executable, const std::vector<AnsiString> &inputs, const TProcessRun &how)
{
    // Each input gets a process of its own with a device that writes no pages, and the time limit
    // in "how" applies to each run anew. The search ends at the first file that fails.
    for (const AnsiString &name : inputs) {
        const TProcessResult r = RunProcessResponsive(
            executable, {"-dQUIET", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=nullpage", ArgumentName(name)}, how);
        // Without a finished run there is no verdict, so no file is blamed; the caller sees the
        // same empty name as when all were read.
        if (!r.Started || r.Cancelled)
            return {};
        if (r.TimedOut || r.Crashed || r.ExitCode != 0 || ReportsError(r))
            return name;
    }
    return {};
}

// A PDF file begins with its header within the first kilobyte.
bool HasPdfHeader(const QString &file)
{
    QFile f(file);
    // A file that cannot be opened counts as not being a PDF, and one shorter than 1024 bytes is
    // searched as far as it goes.
    return f.open(QIODevice::ReadOnly) && f.read(1024).contains("%PDF-");
}

// What is wrong with the file Ghostscript wrote; empty when it is a whole PDF: its
// cross-reference table and trailer lead to a page tree that counts its pages right, and every
// object and stream reads without repair.
AnsiString OutputFault(const QString &file)
{
    QFile f(file);
    // Stricter than the test of the inputs: the header must be the very first bytes. An empty or
    // missing file is turned away here, before qpdf sees it.
    if (!f.open(QIODevice::ReadOnly) || !f.read(5).startsWith("%PDF-"))
        return Message("Файл выхода не записан");
    f.close();
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        // With recovery on, qpdf would rebuild a broken cross-reference table, and a file cut
        // short could pass as whole.
        pdf.setAttemptRecovery(false);
        pdf.processFile(QFile::encodeName(file).constData());
        const size_t pages = pdf.getAllPages().size();
        QPDFObjectHandle count = pdf.getRoot().getKey("/Pages").getKey("/Count");
        // The pages found by walking the tree are compared with the number the file states: 3
        // found against a /Count of 5 is a fault. The type is tested before the value is read.
        if (pages == 0 || !count.isInteger() || count.getIntValue() != static_cast<long long>(pages))
            return Message("Файл выхода записан без страниц или с неверным их числом");
        Pl_Discard discard;
        // Writing makes qpdf read the objects that the trailer leads to; the result goes to a
        // pipeline that throws it away. The pipeline is declared before the writer, so it outlives
        // it.
        QPDFWriter check(pdf);
        check.setOutputPipeline(&discard);
        // Packing the streams again would cost time and show nothing; decoding them is what brings
        // damaged data to light.
        check.setCompressStreams(false);
        check.setDecodeLevel(qpdf_dl_generalized);
        check.write();
        // Suppressed warnings are not printed but are still collected. They are asked for after
        // the write, because streams are read only then.
        if (pdf.anyWarnings())
            return Message("Файл выхода поврежден");
    } catch (const std::exception &) {
        // qpdf throws on damage it cannot get past, and the exception is turned into a message
        // here so that it does not escape into the button's handler.
        return Message("Файл выхода записан не полностью: это не целый PDF-файл");
    }
    return {};
}

} // namespace

std::vector<AnsiString> MergeArguments(const AnsiString &outputFile, const std::vector<AnsiString> &inputs)
{
    AnsiString output;
    // In an output name Ghostscript takes "%" as the start of a page number pattern, and "%%"
    // stands for the sign itself: "50%.pdf" is passed as "./50%%.pdf". Input names are not
    // patterns and are left alone.
    for (char c : ArgumentName(outputFile)) {
        output += c;
        if (c == '%')
            output += '%';
    }
    // -dSAFER: a Ghostscript older than 9.50 would otherwise run a listed file's PostScript with
    // the user's rights to files and programs.
    std::vector<AnsiString> args = {"-dQUIET", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + output, "-dBATCH"};
    // The order of the arguments is the order of the pages in the output. The options stand in
    // front because Ghostscript handles its arguments from left to right.
    for (const AnsiString &name : inputs)
        if (!IsBlank(name))
            args.push_back(ArgumentName(name));
    return args;
}

TFormFileMerge::TFormFileMerge(QWidget *parent) : TToolForm(parent)
{
    setObjectName("FormFileMerge");
    setWindowTitle(ToQStringRaw(Ansi("Объединение PDF фaйлов заданного списка")));

    edInpdir = new QLineEdit(this);
    edOutfile = new QLineEdit(this);
    cmbRegim = new QComboBox(this);
    // The order of the two items matters: bbSelInpfileClick takes index 1 as "into the selected
    // row".
    cmbRegim->addItem(ToQStringRaw(Ansi("Добавить в конец списка")));
    cmbRegim->addItem(ToQStringRaw(Ansi("В выделенную строку")));
    cmbRegim->setCurrentIndex(0);

    bbInpDir = Button("Выбрать", "bbInpDir", this);
    bbSelInpfile = Button("Выбрать", "bbSelInpfile", this);
    bbSelOutfile = Button("Выбрать", "bbSelOutfile", this);
    bbRun = Button("Объединить", "bbRun", this);
    bbClearAll = Button("Форма", "bbClearAll", this);
    bbClearTabl = Button("Таблица", "bbClearTabl", this);
    bbDir = Button("Каталог", "bbDir", this);
    bbRow = Button("Очистить", "bbRow", this);
    bbDelet = Button("Удалить", "bbDelet", this);
    bbInsert = Button("Вставить перед", "bbInsert", this);
    bbOutFile = Button("Файл выхода", "bbOutFile", this);
    bbListfile = Button("Файл списка", "bbListfile", this);
    bbCancel = Button("Выйти", "bbCancel", this);

    // Two rows are the smallest grid, the heading and the empty row; SetRowCount keeps to the same
    // minimum.
    sgTab = new QTableWidget(2, 2, this);
    sgTab->setObjectName("sgTab");
    sgTab->horizontalHeader()->hide();
    sgTab->verticalHeader()->hide();
    sgTab->setWordWrap(true);
    sgTab->setSelectionMode(QAbstractItemView::SingleSelection);
    sgTab->setColumnWidth(0, 44);
    sgTab->setColumnWidth(1, 380);
    sgTab->horizontalHeader()->setStretchLastSection(true);
    sgTab->setMinimumSize(440, 260);

    sbMesg = new QStatusBar(this);
    sbMesg->setSizeGripEnabled(false);

    auto label = [this](const char *utf8) { return new QLabel(ToQStringRaw(Ansi(utf8)), this); };
    auto *fields = new QGridLayout;
    fields->addWidget(label("Каталог:"), 0, 0);
    fields->addWidget(edInpdir, 0, 1);
    fields->addWidget(bbInpDir, 0, 2);
    fields->addWidget(label("Файл выхода:"), 1, 0);
    fields->addWidget(edOutfile, 1, 1);
    fields->addWidget(bbSelOutfile, 1, 2);
    fields->addWidget(label("PDF файл:"), 2, 0);
    fields->addWidget(cmbRegim, 2, 1);
    fields->addWidget(bbSelInpfile, 2, 2);

    auto *rows = new QHBoxLayout;
    for (QPushButton *b : {bbRow, bbDelet, bbInsert})
        rows->addWidget(b);
    rows->addStretch();
    rows->addWidget(label("Просмотр:"));
    rows->addWidget(bbOutFile);
    rows->addWidget(bbListfile);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(label("Очистить:"));
    for (QPushButton *b : {bbClearAll, bbClearTabl, bbDir})
        bottom->addWidget(b);
    bottom->addStretch();
    bottom->addWidget(bbRun);
    bottom->addWidget(bbCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(sgTab, 1);
    layout->addLayout(rows);
    layout->addLayout(bottom);
    layout->addWidget(sbMesg);

    connect(bbInpDir, &QPushButton::clicked, this, &TFormFileMerge::bbInpDirClick);
    connect(bbSelInpfile, &QPushButton::clicked, this, &TFormFileMerge::bbSelInpfileClick);
    connect(bbSelOutfile, &QPushButton::clicked, this, &TFormFileMerge::bbSelOutfileClick);
    connect(bbRun, &QPushButton::clicked, this, &TFormFileMerge::bbRunClick);
    connect(bbClearAll, &QPushButton::clicked, this, &TFormFileMerge::bbClearAllClick);
    connect(bbClearTabl, &QPushButton::clicked, this, &TFormFileMerge::bbClearTablClick);
    connect(bbDir, &QPushButton::clicked, this, &TFormFileMerge::bbDirClick);
    connect(bbRow, &QPushButton::clicked, this, &TFormFileMerge::bbRowClick);
    connect(bbDelet, &QPushButton::clicked, this, &TFormFileMerge::bbDeletClick);
    connect(bbInsert, &QPushButton::clicked, this, &TFormFileMerge::bbInsertClick);
    connect(bbOutFile, &QPushButton::clicked, this, &TFormFileMerge::bbOutFileClick);
    connect(bbListfile, &QPushButton::clicked, this, &TFormFileMerge::bbListfileClick);
    connect(bbCancel, &QPushButton::clicked, this, &TFormFileMerge::bbCancelClick);

    for (QWidget *w : std::initializer_list<QWidget *>{edInpdir, edOutfile, cmbRegim})
        w->installEventFilter(this);
    // Without tracking, Qt reports mouse moves only while a button is held, and mouseMoveEvent
    // could not clear the status line in passing.
    setMouseTracking(true);
    GuardWheelOfBoxes(this);

    // Comes after the widgets are made, since it fills the fields and the grid from the settings.
    FormCreate();
    resize(560, 520);
}

TFormFileMerge::~TFormFileMerge()
{
    // Closing at exit already resets the pointer, and a new window may have been made since, so it
    // is cleared only if it still means this one.
    if (FormFileMerge == this)
        FormFileMerge = nullptr;
}

AnsiString TFormFileMerge::Cells(int col, int row) const
{
    // Here the column comes first, in QTableWidget the row does. A cell that was never written has
    // no item and reads as empty.
    const QTableWidgetItem *item = sgTab->item(row, col);
    return item ? FromQString(item->text()) : AnsiString();
}

void TFormFileMerge::SetCells(int col, int row, const AnsiString &text)
{
    QTableWidgetItem *item = sgTab->item(row, col);
    if (!item) {
        item = new QTableWidgetItem;
        // The table takes ownership of the item, so it is not deleted here.
        sgTab->setItem(row, col, item);
    }
    item->setText(ToQString(text));
}

int TFormFileMerge::RowCount() const
{
    return sgTab->rowCount();
}

void TFormFileMerge::SetRowCount(int count)
{
    sgTab->setRowCount(std::max(count, 2));
}

int TFormFileMerge::Row() const
{
    // currentRow is -1 when nothing is selected and 0 on the heading; both become 1. The empty
    // last row can be the result, so callers that must not touch it test for it.
    return std::clamp(sgTab->currentRow(), 1, RowCount() - 1);
}

void TFormFileMerge::SetRow(int row)
{
    sgTab->setCurrentCell(std::clamp(row, 1, RowCount() - 1), 1);
}

std::vector<AnsiString> TFormFileMerge::FileList() const
{
    std::vector<AnsiString> list;
    // Leaves out the heading and the last row: 5 rows give the names of rows 1 to 3. Rows cleared
    // in the middle come through as blank names, which bbRunClick filters out.
    for (int r = 1; r <= RowCount() - 2; ++r)
        list.push_back(Cells(1, r));
    return list;
}

void TFormFileMerge::WriteHeading()
{
    SetCells(0, 0, " NN");
    SetCells(1, 0, Ansi("Список имен PDF файлов\r\n(без внутренних ссылок)"));
    for (int c = 0; c < 2; ++c) {
        // Enabled alone means neither selectable nor editable. The items exist at this point
        // because SetCells has just created them.
        sgTab->item(0, c)->setFlags(Qt::ItemIsEnabled);
        sgTab->item(0, c)->setBackground(palette().button());
    }
    sgTab->setRowHeight(0, 2 * sgTab->fontMetrics().height() + 8);
}

void TFormFileMerge::Renumber(int from, int to)
{
    for (int r = from; r <= to; ++r)
        SetCells(0, r, IntToStr(r));
}

void TFormFileMerge::FormCreate()
{
    TIniFile ini(SettingsFileName());
    // The stored count is that of the grid rows, with heading and empty row, not of the files: 3
    // files are stored as 5. A missing count reads as 0, and SetRowCount then makes the minimum of
    // 2 rows.
    const int count = std::clamp(ini.ReadInteger(Section, "FileCount", 0), 0, MaxFileCount);
    edInpdir->setText(ToQStringRaw(ini.ReadString(Section, "InpDir", "")));
    edOutfile->setText(ToQStringRaw(ini.ReadString(Section, FileKey(0), "")));
    SetRowCount(count);
    for (int r = 1; r <= count - 1; ++r) {
        const AnsiString name = ini.ReadString(Section, FileKey(r), "");
        SetCells(1, r, name);
        // A row cleared by the user comes back blank and without a number, but keeps its place in
        // the order.
        if (!name.empty())
            SetCells(0, r, IntToStr(r));
    }
    // A hand-edited file may name a file in the last row: the list keeps it, the empty row follows.
    if (!IsBlank(Cells(1, RowCount() - 1)))
        SetRowCount(RowCount() + 1);
    WriteHeading();
}

void TFormFileMerge::WriteSettings()
{
    TIniFile ini(SettingsFileName());
    ini.WriteInteger(Section, "FileCount", RowCount());
    ini.WriteString(Section, "InpDir", FromQStringRaw(edInpdir->text()));
    ini.WriteString(Section, FileKey(0), FromQStringRaw(edOutfile->text()));
    // The empty last row is written too, which wipes a name that a longer list left under that
    // key. FileCount tells the next start where to stop reading.
    for (int r = 1; r <= RowCount() - 1; ++r)
        ini.WriteString(Section, FileKey(r), Cells(1, r));
    if (!ini.UpdateFile())
        ShowError(ini.Error());
}

void TFormFileMerge::FormClose(bool exiting)
{
    // An ordinary close saves nothing and leaves the global pointer alone, so the same window with
    // its list can be opened again.
    if (!exiting)
        return;
    // bbRunClick watches this flag while Ghostscript runs and ends the run when it is set.
    FExiting = true;
    WriteSettings();
    if (FormFileMerge == this)
        FormFileMerge = nullptr;
}

bool TFormFileMerge::FolderGiven()
{
    if (!edInpdir->text().isEmpty())
        return true;
    ShowWarning(Message("Каталог не задан"));
    return false;
}

TFileDialogOptions TFormFileMerge::PdfDialogOptions() const
{
    TFileDialogOptions opts;
    opts.Title = Message("Выбор PDF файла");
    opts.Filter = Message("Pdf файлы (*.pdf)|*.pdf");
    opts.InitialDir = FromQStringRaw(edInpdir->text());
    return opts;
}

void TFormFileMerge::bbInpDirClick()
{
    std::optional<AnsiString> folder = Dialogs().ChooseFolder(Message("Выбор каталога"), FromQStringRaw(edInpdir->text()));
    if (folder && !folder->empty())
        edInpdir->setText(ToQStringRaw(IncludeTrailingPathDelimiter(*folder)));
}

void TFormFileMerge::bbSelInpfileClick()
{
    if (!FolderGiven())
        return;
    std::vector<AnsiString> chosen = Dialogs().OpenFiles(PdfDialogOptions());
    if (chosen.empty())
        return;
    // Only the name is kept, because the names in the list are looked up in the folder given in
    // edInpdir.
    const AnsiString name = ExtractFileName(chosen.front());
    const int last = RowCount() - 1;
    // Into the chosen row, unless that is the empty last row: a name there would leave the list.
    if (cmbRegim->currentIndex() == 1 && Row() < last) {
        SetCells(1, Row(), name);
        return;
    }
    // The name fills the empty last row and a new empty row is added below. With 4 rows it goes
    // into row 3 and the grid grows to 5.
    SetCells(0, last, IntToStr(last));
    SetCells(1, last, name);
    SetRowCount(RowCount() + 1);
}

void TFormFileMerge::bbSelOutfileClick()
{
    if (!FolderGiven())
        return;
    TFileDialogOptions opts = PdfDialogOptions();
    opts.DefaultExt = "pdf";
    if (std::optional<AnsiString> chosen = Dialogs().SaveFile(opts))
        edOutfile->setText(ToQStringRaw(ExtractFileName(*chosen)));
}

void TFormFileMerge::bbRowClick()
{
    // Empties the name but keeps the row; a merge passes over it. bbDeletClick takes the row out.
    SetCells(1, Row(), "");
}

void TFormFileMerge::bbDeletClick()
{
    const int row = Row();
    const int count = RowCount();
    // The empty last row is not part of the list; deleting it would drop the last listed file.
    if (row >= count - 1)
        return;
    // Moves the rows below up by one, from the top down, so that each is read before it is
    // overwritten. With files A, B, C in rows 1 to 3 of 5, deleting row 2 puts C into row 2 and
    // the empty row into row 3; the grid then shrinks to 4 rows.
    for (int r = row; r <= count - 2; ++r)
        for (int c = 0; c < 2; ++c)
            SetCells(c, r, Cells(c, r + 1));
    // The numbers moved along with the names, so those of the rows that remain are written again.
    // When the last listed file is deleted, the range is empty and nothing happens.
    Renumber(row, count - 3);
    SetCells(0, count - 2, " ");
    SetCells(1, count - 2, " ");
    SetRowCount(count - 1);
}

void TFormFileMerge::bbInsertClick()
{
    const int row = Row();
    SetRowCount(RowCount() + 1);
    // Goes from the bottom up; the other way round, the first copy would be repeated through the
    // rows below. With A and B in rows 1 and 2, inserting at row 1 moves B to 3 and A to 2, leaves
    // row 1 blank and numbers rows 1 to 3.
    for (int r = RowCount() - 1; r > row; --r)
        for (int c = 0; c < 2; ++c)
            SetCells(c, r, Cells(c, r - 1));
    SetCells(0, row, "");
    SetCells(1, row, "");
    Renumber(row, RowCount() - 2);
}

void TFormFileMerge::ClearGrid()
{
    // Row 1 survives the shrinking to two rows, so its cells have to be emptied and not just cut
    // off.
    for (int r = 1; r < RowCount(); ++r)
        for (int c = 0; c < 2; ++c)
            SetCells(c, r, "");
    SetRowCount(2);
}

void TFormFileMerge::bbClearAllClick()
{
    sbMesg->clearMessage();
    edInpdir->clear();
    edOutfile->clear();
    ClearGrid();
}

void TFormFileMerge::bbClearTablClick()
{
    ClearGrid();
}

void TFormFileMerge::bbDirClick()
{
    edInpdir->clear();
}

void TFormFileMerge::ViewFile(const AnsiString &name)
{
    const AnsiString path = FileName(FromQStringRaw(edInpdir->text()), name);
    if (!FileExists(path)) {
        ShowWarning(Message("Нет файла ") + path);
        return;
    }
    ShellOpen(path);
}

void TFormFileMerge::bbOutFileClick()
{
    ViewFile(FromQStringRaw(edOutfile->text()));
}

void TFormFileMerge::bbListfileClick()
{
    ViewFile(Cells(1, Row()));
}

void TFormFileMerge::bbCancelClick()
{
    ModalResult = mrCancel;
    close();
}

// Returns true only when the output has been replaced. The checks come before the temporary file
// is made, and a failed one ends the merge with a message.
bool TFormFileMerge::bbRunClick()
{
    sbMesg->clearMessage();  // the status of an earlier merge
    const AnsiString typed = ExcludeTrailingBackslash(FromQStringRaw(edInpdir->text()));
    if (typed.empty()) {
        ShowWarning(Message("Каталог не задан"));
        return false;
    }
    // The folder is Ghostscript's working folder only: the program stays in its own.
    if (const int error = FolderAccessError(typed)) {
        ShowWarning(Message("Каталог не доступен\r\n") + typed + " (IO=" + IntToStr(error) + ")");
        return false;
    }
    // Made absolute here, so that the paths built from it below do not depend on the program's own
    // working folder.
    const QString folder = QDir::cleanPath(QFileInfo(LocalFileName(typed)).absoluteFilePath());

    // The inputs: listed, present, and none of them the output.
    std::vector<AnsiString> inputs;
    for (const AnsiString &name : FileList())
        if (!IsBlank(name))
            inputs.push_back(name);
    if (inputs.empty()) {
        ShowWarning(Message("Список PDF файлов пуст"));
        return false;
    }
    const AnsiString output = FromQStringRaw(edOutfile->text());
    if (IsBlank(output)) {
        ShowWarning(Message("Не задан файл выхода"));
        return false;
    }
    // A relative name is placed in the chosen folder; QDir leaves an absolute one as it is.
    const QString outputFile = QDir(folder).absoluteFilePath(PlainLocalFileName(output));
    for (const AnsiString &name : inputs) {
        const QString inputFile = QDir(folder).absoluteFilePath(PlainLocalFileName(name));
        if (!QFileInfo(inputFile).isFile()) {
            ShowWarning(Message("Нет файла ") + FromLocalFileName(inputFile));
            return false;
        }
        // Without this test a successful merge would replace one of its own sources.
        if (SameFile(inputFile, outputFile)) {
            ShowWarning(Message("Файл выхода совпадает с файлом списка: ") + name);
            return false;
        }
        if (!HasPdfHeader(inputFile)) {
            ShowWarning(Message("Файл не в формате PDF: ") + FromLocalFileName(inputFile));
            return false;
        }
    }
    const AnsiString executable = GhostscriptExecutable();
    if (executable.empty()) {
        ShowError(Message("Ошибка выполнения внешнего процесса: Ghostscript (gs)\r\nGhostscript не установлен: нет программы gs"));
        return false;
    }

    if (!ConfirmFileReplace(FromLocalFileName(outputFile)))
        return false;

    // Ghostscript writes the hidden temporary of the output, which replaces the output only when
    // the run succeeded: a failed run leaves no partial file and the old output as it was.
    TFileTarget target(FromLocalFileName(outputFile));
    if (!target.Open()) {
        ShowError(Message("Ошибка выполнения внешнего процесса: Ghostscript (gs)\r\n") + target.Error());
        return false;
    }
    // The temporary's name comes as bytes in the file system's encoding, hence decodeName and not
    // a text conversion.
    const QString partFile = QFile::decodeName(QByteArray::fromStdString(target.TempName()));

    ShowMessage(Message("Запускается внешний процесс: Ghostscript (gs);\r\nдождитесь окончания его работы (Esc прерывает ее) ..."));
    sbMesg->showMessage(ToQStringRaw(Message("Идет объединение файлов Ghostscript; Esc прерывает его")));
    // The windows stay alive while Ghostscript runs, and Esc stops it.
    SetEscPressed(false);
    // The run below lets the windows handle events, so this window may be closed or even deleted
    // before it returns. QPointer turns null on deletion, which a plain "this" would not show.
    const QPointer<TFormFileMerge> self(this);
    // Esc stops the run, and so does the application's exit, which closes the window.
    const auto closed = [self] { return !self || self->FExiting; };
    // The same settings serve the later search for the unreadable file, so that too can be stopped
    // with Esc.
    TProcessRun how;
    how.TimeoutMs = MergeTimeoutMs;
    how.WorkDir = FromLocalFileName(folder);
    how.Cancel = [closed] { return EscPressed() || closed(); };
    bbRun->setEnabled(false);  // no second merge while this one runs
    TProcessResult run = RunProcessResponsive(executable, MergeArguments(FromLocalFileName(partFile), inputs), how);
    // Has to stand before members such as bbRun are touched, since the window may no longer exist.
    if (closed())
        return false;  // the temporary goes with the target, the old output stays
    bbRun->setEnabled(true);

    // The first cause that fits gives the message. Commit stands last, so the old output is
    // replaced only when the checks above it have passed, and an empty text after the chain means
    // that the new file is in place.
    AnsiString failure;
    if (!run.Started)
        failure = Message("Ghostscript не запускается: ") + run.Error;
    else if (run.Cancelled)
        failure = Message("Объединение прервано клавишей Esc");
    else if (run.TimedOut)
        failure = Message("Ghostscript не закончил работу за ") + IntToStr(MergeTimeoutMs / 60000) + Message(" мин");
    else if (run.Crashed)
        failure = Message("Ghostscript завершился аварийно");
    else if (run.ExitCode != 0)
        failure = Message("Код завершения ") + IntToStr(run.ExitCode);
    else if (AnsiString fault = OutputFault(partFile); !fault.empty()) {
        // Ghostscript says little of a full disk, and may end with 0 all the same.
        failure = target.DiskFull() ? fault + "\r\n" + FileErrorReason(ENOSPC) : fault;
    } else if (FailsWithError(run))
        failure = Message("Ghostscript сообщил об ошибке");
    else if (!target.Commit())
        failure = target.Error();
    // A failed run, or one Ghostscript went through with errors, names the file it cannot read.
    AnsiString culprit;
    // Skipped when the run was stopped or timed out, since that says nothing about an input. It
    // does run after a successful merge with reported errors, to name the file that may lack
    // pages.
    if ((!failure.empty() && run.Started && !run.Cancelled && !run.TimedOut) || (failure.empty() && ReportsError(run)))
        culprit = FirstUnreadable(executable, inputs, how);
    // The search above ran further processes with the windows alive, so the window may have gone
    // since the last test.
    if (!self)
        return false;
    if (!culprit.empty())
        culprit = Message("Ошибка в файле ") + FromLocalFileName(QDir(folder).absoluteFilePath(PlainLocalFileName(culprit)));
    if (!failure.empty()) {
        AnsiString text = Message("Ошибка выполнения внешнего процесса: Ghostscript (gs)\r\n") + failure;
        if (!culprit.empty())
            text += "\r\n" + culprit;
        if (AnsiString details = ProcessText(run); !details.empty())
            text += "\r\n" + details;
        sbMesg->clearMessage();
        ShowError(text);
        return false;
    }
    sbMesg->showMessage(ToQStringRaw(Message("Файлы объединены: ") + output));
    // A note such as "   **** Error: ..." leads here: FailsWithError passes over the indented line
    // while ReportsError counts it. The output has been replaced by now, so the result is a
    // warning and still true.
    if (ReportsError(run)) {
        AnsiString text = Message("Файлы объединены, но Ghostscript сообщил об ошибках; страницы могут быть пропущены.");
        if (!culprit.empty())
            text += "\r\n" + culprit;
        ShowWarning(text + "\r\n" + ProcessText(run));
    }
    return true;
}

AnsiString TFormFileMerge::OverflowHint(const QWidget *control) const
{
    QString text;
    int room = control->width();
    if (auto *edit = qobject_cast<const QLineEdit *>(control)) {
        text = edit->text();
        const QMargins m = edit->textMargins();
        // Beside the margins, 8 pixels are taken off for the frame and inner padding of the field.
        room -= m.left() + m.right() + 8;
    } else if (auto *combo = qobject_cast<const QComboBox *>(control)) {
        text = combo->currentText();
        room -= 28; // the drop-down button
    }
    // Only text that is cut off needs a hint. A box 200 wide has 172 left for text: 172 gives no
    // hint, 180 gives the full text. Another kind of control has no text here and gives none.
    if (control->fontMetrics().horizontalAdvance(text) <= room)
        return {};
    return FromQStringRaw(text);
}

bool TFormFileMerge::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // The cast holds because the constructor installs this filter on widgets.
        auto *control = static_cast<QWidget *>(watched);
        const AnsiString hint = OverflowHint(control);
        if (hint.empty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), ToQStringRaw(hint), control);
        // Marks the event as handled, so that Qt does not show a tool tip of its own as well.
        return true;
    }
    return TToolForm::eventFilter(watched, event);
}

void TFormFileMerge::mouseMoveEvent(QMouseEvent *event)
{
    sbMesg->clearMessage();
    TToolForm::mouseMoveEvent(event);
}

TFormFileMerge *GetFormFileMerge()
{
    // Made at first use and without a parent, so no other window deletes it along with itself.
    if (!FormFileMerge)
        FormFileMerge = new TFormFileMerge;
    return FormFileMerge;
}
