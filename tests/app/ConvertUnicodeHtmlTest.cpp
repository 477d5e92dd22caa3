// The code converter: hexadecimal to decimal, the clipboard text it takes, and the window's
// buttons with the real clipboard.
#include "app/ConvertUnicodeHtml.h"

#include "platform/AnsiString.h"
#include "platform/Clipboard.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QStatusBar>

TEST(CodeConverter, Hex2Dec)
{
    const struct {
        const char *text;
        int value;
    } cases[] = {
        {"2211", 8721},
        {"00a9", 169},
        {"00A9", 169},
        {"2G", 0},
        {"", 0},
        {"0", 0},
        {"10FFFF", 0x10FFFF},
        {"110000", 0},           // beyond the last code point
        {"FFFFFFFFF", 0},        // nine digits: more than 32 bits
        {"FFFFFFFFFFFFFFFFFFFF", 0},
        {"00000000000000000041", 0x41},
        {"U+03B1", 0},           // typed by hand the prefix is no digit
        {" 41", 0},
        {"41 ", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Hex2Dec(c.text), c.value) << '"' << c.text << '"';
}

TEST(CodeConverter, ClipboardCodeText)
{
    const struct {
        const char *clip;
        const char *input;
    } cases[] = {
        {"U+03B1", "03B1"},
        {" \tU+03B1\r\n", "03B1"},
        {"123456789ABC", "123456789"},   // only the first nine characters
        {"        U+2211", "U"},         // the code lies beyond them
        {"xU+2211", "xU+2211"},          // the prefix counts only at the start
        {"u+2211", "u+2211"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ClipboardCodeText(c.clip), c.input) << '"' << c.clip << '"';
}

TEST(CodeConverter, WindowConvertsThroughTheClipboard)
{
    TFormConvertUnicodeHtml *form = GetFormConvertUnicodeHtml();
    EXPECT_EQ(GetFormConvertUnicodeHtml(), form);
    EXPECT_EQ(FromQStringRaw(form->windowTitle()), Ansi("Перевод кодировки: Unicode -> Html"));

    SetClipboardText("U+03B1\r\n");
    form->bbFromClipbClick();
    EXPECT_EQ(form->edInpCnst6->text().toStdString(), "03B1");
    EXPECT_TRUE(form->edOutCnst6->text().isEmpty()) << "taking the text converts nothing";
    form->bbRunTrns6Click();
    EXPECT_EQ(form->edOutCnst6->text().toStdString(), "945");
    form->edOutCnst6->setText(" 945 ");
    form->bbToClipbClick();
    EXPECT_EQ(GetClipboardText(), "945");

    form->edInpCnst6->clear();
    form->bbRunTrns6Click();
    EXPECT_EQ(form->edOutCnst6->text().toStdString(), " 945 ") << "an empty input changes nothing";
    EXPECT_EQ(FromQStringRaw(form->sbMesg->currentMessage()), Ansi("Hex2Dec: не задана входная кодировка"));

    // A code above 10FFFF is out of range and said so, not turned into 0.
    for (const char *big : {"110000", "FFFFFFFFF"}) {
        form->edOutCnst6->setText("945");
        form->edInpCnst6->setText(big);
        form->bbRunTrns6Click();
        EXPECT_TRUE(form->edOutCnst6->text().isEmpty()) << big;
        EXPECT_EQ(FromQStringRaw(form->sbMesg->currentMessage()), Ansi("Hex2Dec: код больше 10FFFF, вне диапазона Unicode"))
            << big;
    }
    form->edInpCnst6->setText("10FFFF");
    form->bbRunTrns6Click();
    EXPECT_EQ(form->edOutCnst6->text().toStdString(), "1114111");
    EXPECT_TRUE(form->sbMesg->currentMessage().isEmpty());
    form->edInpCnst6->setText("2G"); // not hexadecimal: 0, as always
    form->bbRunTrns6Click();
    EXPECT_EQ(form->edOutCnst6->text().toStdString(), "0");

    form->bbClearClick();
    EXPECT_TRUE(form->edInpCnst6->text().isEmpty());
    EXPECT_TRUE(form->edOutCnst6->text().isEmpty());

    // A plain close hides the window and keeps its state; the exit result frees it.
    form->edInpCnst6->setText("41");
    ShowFormConvertUnicodeHtml();
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(GetFormConvertUnicodeHtml()->edInpCnst6->text().toStdString(), "41");
    EXPECT_FALSE(form->CloseWith(int(TExitResult::KeepOpen)));
    EXPECT_EQ(FormConvertUnicodeHtml, form);
    EXPECT_TRUE(form->CloseWith(int(TExitResult::ApplicationExiting)));
    EXPECT_EQ(FormConvertUnicodeHtml, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(GetFormConvertUnicodeHtml()->edInpCnst6->text().isEmpty());
    delete FormConvertUnicodeHtml;
}
