/*
 * Converts a hexadecimal Unicode code point to decimal in a small tool window. Text typed in, or
 * cut from the clipboard by ClipboardCodeText, waits in the input field until the convert button
 * runs Hex2Dec and writes the result to the output field, from where it can go back to the
 * clipboard. One window is shared through FormConvertUnicodeHtml: GetFormConvertUnicodeHtml makes
 * it on demand, and the destructor or an exiting close clears the pointer.
 */
#include "app/ConvertUnicodeHtml.h"

#include "platform/Clipboard.h"
#include "platform/Numbers.h"
#include "util/UfuncExtr.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

#include <cstdint>

// Assigned in GetFormConvertUnicodeHtml, not in the constructor, so a form built directly is not
// the shared one; hence the destructor and FormClose compare it with this before clearing it.
TFormConvertUnicodeHtml *FormConvertUnicodeHtml = nullptr;

int Hex2Dec(std::string_view text)
{
    static constexpr std::string_view digits = "0123456789ABCDEF";
    int64_t value = 0;
    for (char c : text) {
        // The position in digits is the digit's value: 'a' is raised to 'A' and found at 10.
        const size_t d = digits.find(char(RusUpperChar(static_cast<unsigned char>(c))));
        if (d == std::string_view::npos)
            return 0;
        value = value * 16 + int64_t(d);
        // Tested after each digit, so value is at most 0x10FFFF before the next multiplication and
        // the 64-bit product cannot overflow. "1F600" passes and gives 128512.
        if (value > 0x10FFFF)
            return 0;
    }
    return int(value);
}

AnsiString ClipboardCodeText(std::string_view clipboard)
{
    // The cut comes before the trimming, so blanks in front count among the nine: " U+0041\r\n" is
    // exactly nine characters and ends as "0041".
    std::string_view s = clipboard.substr(0, 9);
    // Where char is signed, bytes from 0x80 up, such as Cyrillic letters, would be negative and
    // pass for blanks without the cast.
    auto blankOrControl = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!s.empty() && blankOrControl(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blankOrControl(s.back()))
        s.remove_suffix(1);
    if (s.substr(0, 2) == "U+")
        s.remove_prefix(2);
    return AnsiString(s);
}

namespace {

QLineEdit *BaseField(const char *text, QWidget *parent)
{
    auto *e = new QLineEdit(QString::fromLatin1(text), parent);
    // For display: the base of the conversion is fixed inside Hex2Dec.
    e->setEnabled(false);
    e->setFixedWidth(36);
    e->setAlignment(Qt::AlignCenter);
    return e;
}

QPushButton *Button(const char *utf8, QWidget *parent)
{
    return new QPushButton(ToQStringRaw(Ansi(utf8)), parent);
}

} // namespace

TFormConvertUnicodeHtml::TFormConvertUnicodeHtml(QWidget *parent) : TToolForm(parent)
{
    setObjectName("FormConvertUnicodeHtml");
    setWindowTitle(ToQStringRaw(Ansi("Перевод кодировки: Unicode -> Html")));

    edInpCnst6 = new QLineEdit(this);
    edOutCnst6 = new QLineEdit(this);
    edInpNum6 = BaseField("16", this);
    edOutNum6 = BaseField("10", this);
    lbTypeTrns6 = new QLabel("Hex2Dec", this);
    lbTypeTrns6->setToolTip(ToQStringRaw(
        Ansi("Перевод из шестнадцатеричной ( основание : 0123456789ABCDEF ) в десятичную систему счисления")));
    bbRunTrns6 = Button("Перевести", this);
    bbToClipb = Button("В буфер", this);
    bbFromClipb = Button("Из буфера", this);
    bbClear = Button("Очистить", this);
    sbMesg = new QStatusBar(this);
    sbMesg->setSizeGripEnabled(false);

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(ToQStringRaw(Ansi("Входная кодировка:         ( Unicode ) ")), this), 0, 0);
    grid->addWidget(edInpCnst6, 0, 1);
    grid->addWidget(edInpNum6, 0, 2);
    grid->addWidget(bbFromClipb, 0, 3);
    grid->addWidget(lbTypeTrns6, 1, 1, Qt::AlignCenter);
    grid->addWidget(bbRunTrns6, 1, 3);
    grid->addWidget(new QLabel(ToQStringRaw(Ansi("Выходная кодировка:            ( Html )")), this), 2, 0);
    grid->addWidget(edOutCnst6, 2, 1);
    grid->addWidget(edOutNum6, 2, 2);
    grid->addWidget(bbToClipb, 2, 3);
    grid->addWidget(bbClear, 3, 3);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(sbMesg);

    connect(bbRunTrns6, &QPushButton::clicked, this, &TFormConvertUnicodeHtml::bbRunTrns6Click);
    connect(bbToClipb, &QPushButton::clicked, this, &TFormConvertUnicodeHtml::bbToClipbClick);
    connect(bbFromClipb, &QPushButton::clicked, this, &TFormConvertUnicodeHtml::bbFromClipbClick);
    connect(bbClear, &QPushButton::clicked, this, &TFormConvertUnicodeHtml::bbClearClick);

    // The centring below uses rect(), so the window must have its final size first.
    adjustSize();
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TFormConvertUnicodeHtml::~TFormConvertUnicodeHtml()
{
    if (FormConvertUnicodeHtml == this)
        FormConvertUnicodeHtml = nullptr;
}

void TFormConvertUnicodeHtml::bbRunTrns6Click()
{
    const AnsiString input = FromQStringRaw(edInpCnst6->text());
    if (input.empty()) {
        sbMesg->showMessage(ToQStringRaw(Ansi("Hex2Dec: не задана входная кодировка")));
        return;
    }
    const int value = Hex2Dec(input);
    const bool hex = input.find_first_not_of("0123456789ABCDEFabcdef") == AnsiString::npos;
    // Hex2Dec returns 0 for several reasons, told apart here: "110000" has only hexadecimal digits
    // and a nonzero one, so it was out of range; "0000" is a real zero and "XYZ" is not
    // hexadecimal, and both put 0 in the output.
    if (value == 0 && hex && input.find_first_not_of('0') != AnsiString::npos) {
        // hexadecimal digits whose value no code point has
        edOutCnst6->clear();
        sbMesg->showMessage(ToQStringRaw(Ansi("Hex2Dec: код больше 10FFFF, вне диапазона Unicode")));
        return;
    }
    sbMesg->clearMessage();
    edOutCnst6->setText(QString::fromStdString(IntToStr(value)));
}

void TFormConvertUnicodeHtml::bbToClipbClick()
{
    SetClipboardText(Trim(FromQStringRaw(edOutCnst6->text())));
}

void TFormConvertUnicodeHtml::bbFromClipbClick()
{
    edInpCnst6->setText(ToQStringRaw(ClipboardCodeText(GetClipboardText())));
}

void TFormConvertUnicodeHtml::bbClearClick()
{
    edInpCnst6->clear();
    edOutCnst6->clear();
}

void TFormConvertUnicodeHtml::FormClose(bool exiting)
{
    // Without exiting the pointer stays, so as long as the object lives the next
    // ShowFormConvertUnicodeHtml brings back the same window.
    if (exiting && FormConvertUnicodeHtml == this)
        FormConvertUnicodeHtml = nullptr;
}

TFormConvertUnicodeHtml *GetFormConvertUnicodeHtml()
{
    if (!FormConvertUnicodeHtml)
        FormConvertUnicodeHtml = new TFormConvertUnicodeHtml;
    return FormConvertUnicodeHtml;
}

void ShowFormConvertUnicodeHtml()
{
    TFormConvertUnicodeHtml *form = GetFormConvertUnicodeHtml();
    if (form->isMinimized())
        form->showNormal();
    form->show();
    form->raise();
    form->activateWindow();
}
