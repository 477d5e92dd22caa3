/*
 * Shows a text from another window in a larger, resizable editor and hands the result back by
 * caller key. ShowScaleEdit stores key and text and runs the one shared window; FormShow loads the
 * text, and a double-click calls WriteBack, which finds the target registered under the key and
 * applies that key's rule. Closing passes through done, which runs the registered Closed handlers.
 * The window object is kept between uses, with its size and font until ZoomEditReset is raised
 * again.
 */
#include "util/SpecSetScaleEdit.h"

#include "platform/WindowPlacement.h"
#include "util/UfuncExtr.h"
#include "util/UfuncExtrContext.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <map>

TFormSpecSetScaleEdit *FormSpecSetScaleEdit = nullptr;

namespace {

std::map<AnsiString, TScaleEditTarget> &Targets()
{
    static std::map<AnsiString, TScaleEditTarget> targets;
    return targets;
}

AnsiString &HandOver()
{
    static AnsiString text;
    return text;
}

// How WriteBack delivers the text: after Trim, unchanged, or as one line of a document that is
// then passed on whole, and that only after an edit.
enum class TRule { Trimmed, AsEdited, Document };

bool RuleOf(const AnsiString &key, TRule &rule)
{
    static const std::pair<const char *, TRule> table[] = {
        {ScaleEditKeyFormula, TRule::Trimmed},      {ScaleEditKeyTableTitle, TRule::AsEdited},
        {ScaleEditKeyTablePattern, TRule::AsEdited}, {ScaleEditKeyTopTitle, TRule::Trimmed},
        {ScaleEditKeyDownTitle, TRule::Trimmed},    {ScaleEditKeyDocument, TRule::Document},
    };
    for (const auto &[k, r] : table)
        if (key == k) {
            rule = r;
            return true;
        }
    // For an unknown key rule stays unset, so callers must test the result before reading it.
    return false;
}

constexpr int MinFontSize = 10, MaxFontSize = 12;

} // namespace

void SetScaleEditTarget(const AnsiString &key, TScaleEditTarget target)
{
    // A target without handlers is the way to unregister a key.
    if (!target.WriteBack && !target.Closed)
        Targets().erase(key);
    else
        Targets()[key] = std::move(target);
}

void SetScaleEditText(const AnsiString &text)
{
    HandOver() = text;
}

const AnsiString &ScaleEditText()
{
    return HandOver();
}

std::vector<AnsiString> &DocLinesBuffer()
{
    static std::vector<AnsiString> lines;
    return lines;
}

int &DocLineIndex()
{
    static int index = 0;
    return index;
}

bool &ZoomEditReset()
{
    static bool reset = true;
    return reset;
}

TFormSpecSetScaleEdit::TFormSpecSetScaleEdit(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("                    ****************************************"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    resize(840, 143);

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName("ScrollBox1");
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->setGeometry(0, 0, 840, 143);
    auto *inner = new QWidget;
    ScrollBox1->setWidget(inner);

    mmInfo = new QPlainTextEdit(inner);
    mmInfo->setObjectName("mmInfo");
    // Mouse events of a text edit go to its viewport, so the double-click has to be caught there.
    mmInfo->viewport()->installEventFilter(this);
    bbPlus = new QPushButton(QStringLiteral("+"), inner);
    bbMinus = new QPushButton(QStringLiteral("-"), inner);
    for (QPushButton *b : {bbPlus, bbMinus}) {
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
        b->setAutoDefault(false);
    }
    bbPlus->setObjectName("bbPlus");
    bbMinus->setObjectName("bbMinus");
    lbInfo = new QLabel(QStringLiteral("Запись:   DblClick"), inner);
    lbInfo->setObjectName("lbInfo");
    lbInfo->setWordWrap(true);
    lbInfo->setAlignment(Qt::AlignCenter);
    QFont small = lbInfo->font();
    small.setPointSize(7);
    lbInfo->setFont(small);
    lbInfo->installEventFilter(this);
    lbInfo->hide();

    connect(bbPlus, &QPushButton::clicked, this, &TFormSpecSetScaleEdit::bbPlusClick);
    connect(bbMinus, &QPushButton::clicked, this, &TFormSpecSetScaleEdit::bbMinusClick);
    connect(mmInfo, &QPlainTextEdit::textChanged, this, [this] {
        // Without the Loading test, the setPlainText call in FormShow would bring up lbInfo before
        // the user typed anything.
        if (Loading || TextChanged)
            return;
        TextChanged = true;
        lbInfo->show();
    });

    GeneratorContext().ZoomFontSize = 10;
    CurFontSize = 10;
    DefaultW = CurW = ScrollBox1->width();
    DefaultH = CurH = ScrollBox1->height();
    ZoomEditReset() = true;
    // The window's surplus over the scroll area, added back when FormShow restores the default
    // size.
    DiffW = width() - ScrollBox1->width();
    DiffH = height() - ScrollBox1->height();
}

TFormSpecSetScaleEdit::~TFormSpecSetScaleEdit()
{
    if (FormSpecSetScaleEdit == this)
        FormSpecSetScaleEdit = nullptr;
}

void TFormSpecSetScaleEdit::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    FormShow();
}

void TFormSpecSetScaleEdit::FormShow()
{
    // A raised flag brings back the default size and the font size from the context, once.
    // Otherwise the window keeps the size and font the user left.
    if (ZoomEditReset()) {
        CurW = DefaultW;
        CurH = DefaultH;
        resize(DefaultW + DiffW, DefaultH + DiffH);
        FitOnScreen(this); // narrower on a small screen
        CurFontSize = GeneratorContext().ZoomFontSize;
        ZoomEditReset() = false;
    } else {
        CurW = ScrollBox1->width();
        CurH = ScrollBox1->height();
    }
    Arrange();
    lbInfo->hide();
    // The whole text, however long: a cut text written back would lose the rest.
    Loading = true;
    mmInfo->setPlainText(ToQString(HandOver()));
    Loading = false;
    TextChanged = false;
    mmInfo->moveCursor(QTextCursor::Start);
    ApplyFontSize();
    mmInfo->setFocus();
}

void TFormSpecSetScaleEdit::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    ScrollBox1->setGeometry(0, 0, width(), height());
    CurW = ScrollBox1->width();
    CurH = ScrollBox1->height();
    Arrange();
}

void TFormSpecSetScaleEdit::Arrange()
{
    const int w = ScrollBox1->width(), h = ScrollBox1->height();
    ScrollBox1->widget()->resize(w, h);
    // The right 42 pixels hold the buttons and the label. At 840 x 143 the text is 798 wide, each
    // button (143 - 26) / 2 - 1 = 57 high, the second starts at 58 and the label at 115. The lower
    // bounds keep sizes valid in a very small window.
    mmInfo->setGeometry(0, 0, std::max(0, w - 42), h);
    const int bh = std::max(1, (h - 26) / 2 - 1);
    bbPlus->setGeometry(w - 42, 0, 40, bh);
    bbMinus->setGeometry(w - 42, (h - 26) / 2, 40, bh);
    lbInfo->setGeometry(w - 42, h - 28, 42, 28);
}

void TFormSpecSetScaleEdit::ApplyFontSize()
{
    QFont f = mmInfo->font();
    f.setPointSize(CurFontSize);
    mmInfo->setFont(f);
}

// The size buttons keep what the user typed: only the font changes.
void TFormSpecSetScaleEdit::bbPlusClick()
{
    // Stays within 10..12 points. The size in the context is not changed, so a later reset returns
    // to that one.
    CurFontSize = std::min(MaxFontSize, CurFontSize + 1);
    ApplyFontSize();
    mmInfo->setFocus();
}

void TFormSpecSetScaleEdit::bbMinusClick()
{
    CurFontSize = std::max(MinFontSize, CurFontSize - 1);
    ApplyFontSize();
    mmInfo->setFocus();
}

void TFormSpecSetScaleEdit::WriteBack()
{
    const AnsiString text = FromQString(mmInfo->toPlainText());
    // Stored even when the key has no target, so ScaleEditText gives the edited text after the
    // window closes.
    HandOver() = text;
    const AnsiString &key = GeneratorContext().ScaleEditCaller;
    TRule rule;
    auto it = Targets().find(key);
    if (RuleOf(key, rule) && it != Targets().end() && it->second.WriteBack) {
        switch (rule) {
        case TRule::Trimmed: it->second.WriteBack(Trim(text)); break;
        case TRule::AsEdited: it->second.WriteBack(text); break;
        case TRule::Document:
            // An untouched text writes nothing, which leaves both the line buffer and the document
            // as they were.
            if (TextChanged) {
                std::vector<AnsiString> &lines = DocLinesBuffer();
                const int index = DocLineIndex();
                // With five lines, index 2 replaces the third; index -1 or 5 is outside the buffer
                // and the text becomes a new last line.
                if (index >= 0 && index < int(lines.size()))
                    lines[size_t(index)] = text;
                else
                    lines.push_back(text);
                it->second.WriteBack(JoinLines(lines));
            }
            break;
        }
    }
    // Writing back also ends with mrCancel, so the result of ShowScaleEdit does not tell whether
    // the text was stored.
    done(mrCancel);
}

bool TFormSpecSetScaleEdit::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::MouseButtonDblClick && (watched == mmInfo->viewport() || watched == lbInfo)) {
        WriteBack();
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

void TFormSpecSetScaleEdit::done(int r)
{
    // Copy first: a Closed handler may register or remove targets.
    std::vector<std::function<void()>> closed;
    // Collects the handlers of all registered targets, not just that of the key that opened the
    // window. They run before the base class hides it.
    for (const auto &[key, target] : Targets())
        if (target.Closed)
            closed.push_back(target.Closed);
    for (const auto &f : closed)
        f();
    QDialog::done(r);
}

void TFormSpecSetScaleEdit::CloseWithResult(TExitResult result)
{
    if (result == TExitResult::KeepOpen)
        return;
    done(int(result));
    if (result == TExitResult::ApplicationExiting) {
        // The pointer is cleared right away so that the next request builds a new window, while
        // this one waits for the event loop to delete it.
        if (FormSpecSetScaleEdit == this)
            FormSpecSetScaleEdit = nullptr;
        deleteLater();
    }
}

TFormSpecSetScaleEdit *GetFormSpecSetScaleEdit()
{
    if (!FormSpecSetScaleEdit)
        FormSpecSetScaleEdit = new TFormSpecSetScaleEdit;
    return FormSpecSetScaleEdit;
}

int ShowScaleEdit(const AnsiString &key, const AnsiString &text)
{
    // Key and text must be in place before exec: FormShow reads the text as the window appears,
    // and WriteBack looks up its target by the key.
    GeneratorContext().ScaleEditCaller = key;
    SetScaleEditText(text);
    return GetFormSpecSetScaleEdit()->exec();
}
