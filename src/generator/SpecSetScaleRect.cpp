/*
 * Shows one layout line of the preview enlarged in a small window, with buttons that step the font
 * size. FormShow does the work on every show and button press: it looks up the line under ClickedY
 * in the generator state, builds a formula chain from its text, draws that into Bitmap and hands
 * the picture to the label. ClickedY must therefore be set before the window is shown. An ordinary
 * close event keeps the object for reuse but resets size and font; only the application-exit
 * result destroys it.
 */
#include "generator/SpecSetScaleRect.h"

#include "generator/Ufunc5sMeasure.h"
#include "generator/Ufunc5sPrivate.h"
#include "generator/Ufunc5sText.h"
#include "platform/Devices.h"
#include "platform/Dialogs.h"
#include "platform/Numbers.h"
#include "platform/QtCanvas.h"
#include "platform/WindowPlacement.h"
#include "util/UfuncExtrContext.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QScrollArea>

#include <algorithm>

using namespace gen;

TFormSpecSetScaleRect *FormSpecSetScaleRect = nullptr;

namespace {

constexpr double ZoomWidthFactor = 1.3;

// Structural tags at the start of a layout line that the preview does not draw as text.
AnsiString DropLeadingTags(AnsiString t)
{
    // Tags can be stacked in any order, so passes repeat until one removes nothing.
    // "[h1][li](2)Text" loses "[h1]" in the first pass, "[li](2)" in the second, and the third
    // ends the loop. A tag without its ")" stays in the text and does not set the flag, so it
    // cannot loop forever.
    for (bool again = true; again;) {
        again = false;
        for (const char *tag : {"[pf](", "[li](", "[lh](", "[sz]("}) {
            if (Starts(t, tag)) {
                size_t close = t.find(')');
                if (close != AnsiString::npos) {
                    t.erase(0, close + 1);
                    again = true;
                }
            }
        }
        for (const char *tag : {"[h]", "[h1]", "[h2]", "[h3]", "[pp]", "[fl]"})
            if (Starts(t, tag)) {
                t.erase(0, std::string_view(tag).size());
                again = true;
            }
    }
    // Unlike the opening tags, the closing one is removed wherever it stands in the line.
    for (size_t p; (p = t.find("[/h]")) != AnsiString::npos;)
        t.erase(p, 4);
    return t;
}

} // namespace

AnsiString ZoomLineText(const TGeneratorState &state, int clickedY)
{
    // The three lists are parallel; the shortest one bounds the search.
    const size_t n = std::min({state.LineTops.size(), state.LineBottoms.size(), state.LineIndexes.size()});
    for (size_t k = 0; k < n; ++k) {
        // Both edges count as inside, and the first match wins. An unreadable bottom becomes -1,
        // below a top of 0, so that entry matches nothing.
        if (StrToIntDef(state.LineTops[k], 0) <= clickedY && clickedY <= StrToIntDef(state.LineBottoms[k], -1)) {
            const int i = StrToIntDef(state.LineIndexes[k], -1);
            if (i >= 0 && size_t(i) < state.LayoutLines.size())
                return DropLeadingTags(LinksToText(state.LayoutLines[size_t(i)]));
        }
    }
    // The spaces inside the brackets keep FormShow's search for "[s]" from taking this message for
    // a formula.
    return Ansi("Строка не содержит математические формулы и символы в спецтегах [ s ] и [ /s ]");
}

TFormSpecSetScaleRect::TFormSpecSetScaleRect(int previewWidth, QWidget *parent) : QDialog(parent)
{
    setWindowFlags(Qt::Tool | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(QFont("Tahoma"));
    setModal(true);
    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setStyleSheet("background-color: #FFFFE1");
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With both scroll bars hidden, scrolling relies on keys and wheel, hence the focus being
    // returned here after each redraw.
    ScrollBox1->setFocusPolicy(Qt::StrongFocus);
    Image = new QLabel;
    Image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ScrollBox1->setWidget(Image);
    QFont bold("Tahoma");
    bold.setBold(true);
    bbPlus = new QPushButton("+", this);
    bbPlus->setFont(bold);
    bbMinus = new QPushButton("-", this);
    bbMinus->setFont(bold);
    connect(bbPlus, &QPushButton::clicked, this, [this] { bbPlusClick(); });
    connect(bbMinus, &QPushButton::clicked, this, [this] { bbMinusClick(); });

    // FormCreate
    ZoomRectFontSize = GeneratorContext().ZoomFontSize;
    // no wider than the screen leaves room for, the buttons included
    ZoomRectInitWidth = std::min(int(Round(previewWidth * ZoomWidthFactor)), ClientRoom(this).width() - 48);
    // Gives 104; with a preview 600 wide and enough screen room, the window opens at 828 x 128.
    ZoomRectInitHeight = int(Round(ZoomWidthFactor * 80));
    ZoomRectWidth = ZoomRectInitWidth;
    ZoomRectHeight = ZoomRectInitHeight;
    resize(ZoomRectWidth + 48, ZoomRectHeight + 24);
}

TFormSpecSetScaleRect::~TFormSpecSetScaleRect()
{
    // After an exit close the pointer is already null, or may belong to a newer window, which must
    // not be cleared.
    if (FormSpecSetScaleRect == this)
        FormSpecSetScaleRect = nullptr;
}

void TFormSpecSetScaleRect::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    FormShow();
}

void TFormSpecSetScaleRect::PlaceButtons()
{
    ScrollBox1->setGeometry(0, 0, width() - 24, height());
    const int h = ScrollBox1->height();
    bbPlus->setGeometry(ScrollBox1->width(), 0, 24, h / 2);
    bbMinus->setGeometry(ScrollBox1->width(), h / 2, 24, h - h / 2 - 1);
}

void TFormSpecSetScaleRect::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    PlaceButtons();
    // A resize from outside FormShow is remembered for the next redraw; it does not redraw by
    // itself.
    if (!Laying) {
        ZoomRectWidth = width() - 48;
        ZoomRectHeight = height() - 24;
    }
    ScrollBox1->setFocus();
}

void TFormSpecSetScaleRect::FormShow()
{
    Laying = true;
    resize(ZoomRectWidth + 48, ZoomRectHeight + 24);
    Laying = false;
    PlaceButtons();
    ScrollBox1->setFocus();
    const int W = ZoomRectWidth + 24;
    int H = ZoomRectHeight;

    const TGeneratorState &state = GeneratorState();
    const AnsiString font = state.CurFontName.empty() ? AnsiString("Times New Roman") : state.CurFontName;
    DrawnText = ZoomLineText(state, ClickedY);
    TGeneratorContextGuard guard;
    GeneratorContext().ExprBackColor = clInfoBk;

    // Only the last run counts for the shift: a formula that begins "_up_" or "_dn_".
    int shift = 0;
    {
        AnsiString t = TrimRight(DrawnText);
        size_t s = t.rfind("[s]");
        // Only a line ending in a formula qualifies: "Sum [s]_up2[/s]" leaves "_up2[/s]" and
        // shifts up.
        if (Ends(t, "[/s]") && s != AnsiString::npos) {
            AnsiString f = t.substr(s + 3);
            if (Starts(f, "_up"))
                shift = -1;
            else if (Starts(f, "_dn"))
                shift = 1;
        }
    }
    TChainOptions opt;
    opt.Phase2 = true;
    // The height is known only after building the chain on a canvas. If H is 104 and the chain
    // 120, H becomes 136 and everything is rebuilt on the taller bitmap.
    for (;;) {
        Bitmap = QImage(W, H, QImage::Format_RGB32);
        SetImageDpi(Bitmap, ScreenPixelsPerInch, ScreenPixelsPerInch);
        Bitmap.fill(QColor(GetRValue(clInfoBk), GetGValue(clInfoBk), GetBValue(clInfoBk)));
        TQtCanvas canvas(&Bitmap);
        canvas.SetBkMode(TBkMode::Transparent);
        int w0 = 0, h0 = 0;
        SpaceMetrics(canvas, font, ZoomRectFontSize, w0, h0);
        DrawnSize = ZoomRectFontSize - (shift != 0 ? 1 : 0);
        PExpr chain = BuildChain(DrawnText, canvas, font, DrawnSize, opt);
        const int height = chain ? chain->GetHeight() : 0;
        if (height + 16 > H) {
            H = height + 16;
            continue;
        }
        // With h0 = 20 the top is 11 for "_up", 21 for "_dn" and 16 otherwise.
        DrawnTop = 16 + shift * int(Round(h0 / 4.0));
        if (chain)
            chain->Draw(8, DrawnTop, 0, 0);
        break;
    }
    Image->setPixmap(QPixmap::fromImage(Bitmap));
    // The scroll area does not size its widget by default, so the label must follow the bitmap.
    Image->resize(Bitmap.size());
}

void TFormSpecSetScaleRect::bbPlusClick()
{
    // Steps stay within 9 to 14; at a limit the click merely redraws.
    ZoomRectFontSize = std::min(ZoomRectFontSize + 1, 14);
    FormShow();
    ScrollBox1->setFocus();
}

void TFormSpecSetScaleRect::bbMinusClick()
{
    ZoomRectFontSize = std::max(ZoomRectFontSize - 1, 9);
    FormShow();
    ScrollBox1->setFocus();
}

void TFormSpecSetScaleRect::CloseWith(int result)
{
    // closeEvent reads this value. It is zeroed afterwards so that a later close from the title
    // bar counts as ordinary.
    PendingResult = result;
    if (isVisible()) {
        close();
    } else {
        QCloseEvent e;
        closeEvent(&e);
    }
    PendingResult = 0;
}

void TFormSpecSetScaleRect::closeEvent(QCloseEvent *e)
{
    if (PendingResult == int(TExitResult::KeepOpen)) {
        e->ignore();
        return;
    }
    if (PendingResult == int(TExitResult::ApplicationExiting)) {
        e->accept();
        // Deletion waits for the event loop, so the pointer is cleared now to keep
        // GetFormSpecSetScaleRect from returning a dying window.
        FormSpecSetScaleRect = nullptr;
        deleteLater();
        return;
    }
    ZoomRectWidth = ZoomRectInitWidth;
    ZoomRectHeight = ZoomRectInitHeight;
    ZoomRectFontSize = GeneratorContext().ZoomFontSize;
    QDialog::closeEvent(e);
}

TFormSpecSetScaleRect *GetFormSpecSetScaleRect()
{
    // The page width is read only at creation: 4960 gives a preview width of 827.
    if (!FormSpecSetScaleRect)
        FormSpecSetScaleRect = new TFormSpecSetScaleRect(int(Round(PageDevice.Width / 6.0)));
    return FormSpecSetScaleRect;
}
