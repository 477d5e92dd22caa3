/*
 * Round-trips text, private byte formats and pictures through the clipboard, checking both the
 * getters and what Qt's own clipboard holds. Each new Set call replaces the whole content, so
 * formats put there earlier must be gone.
 */
#include "platform/Clipboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

TEST(Clipboard, TextTravelsAsUnicodeWithLfAndComesBackAs1251CrLf)
{
    const AnsiString text = Ansi("Строка 1\r\nLine 2 №\r\n");
    SetClipboardText(text);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("Строка 1\nLine 2 №\n"));
    EXPECT_TRUE(ClipboardHasText());
    EXPECT_EQ(GetClipboardText(), text);

    QGuiApplication::clipboard()->setText(QString::fromUtf8("от другой\nпрограммы"));
    EXPECT_EQ(GetClipboardText(), Ansi("от другой\r\nпрограммы"));
}

TEST(Clipboard, PrivateFormatsTravelBesideTheText)
{
    const AnsiString format = "Velloran Syntax Memo Sections";
    // The MIME type is a fixed prefix plus the format name in lower case, its spaces turned into
    // hyphens.
    EXPECT_EQ(ClipboardFormatMimeType(format), "application/x-scriptorix-velloran-syntax-memo-sections");
    // The explicit length 7 keeps the bytes after the embedded zero, where a plain C string would
    // end.
    const std::string data("\x01\x00{<+}\xFF", 7);
    SetClipboardText("plain", {{format, data}});
    EXPECT_EQ(GetClipboardText(), "plain");
    ASSERT_TRUE(ClipboardHasFormat(format));
    EXPECT_EQ(GetClipboardFormat(format).value_or(""), data);

    // New text replaces the private format.
    SetClipboardText("other");
    EXPECT_FALSE(ClipboardHasFormat(format));
    EXPECT_FALSE(GetClipboardFormat(format).has_value());
}

TEST(ClipboardImage, PictureTravelsWithPrivateFormats)
{
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(qRgb(10, 200, 30));
    SetClipboardImage(picture, {{"GIF Image", std::string("GIF89a\0x", 8)}});
    EXPECT_TRUE(ClipboardHasImage());
    // QImage equality compares the pixel format too, so the result is brought to RGB32 first.
    EXPECT_EQ(GetClipboardImage().convertToFormat(QImage::Format_RGB32), picture);
    EXPECT_EQ(GetClipboardFormat("GIF Image"), std::string("GIF89a\0x", 8));
    SetClipboardText("plain");
    EXPECT_FALSE(ClipboardHasImage());
    EXPECT_TRUE(GetClipboardImage().isNull());
}
