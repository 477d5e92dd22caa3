// The clipboard: text (1251 with CR LF inside the system, Unicode with LF outside) and the
// system's own formats, each carried as a MIME type of its own next to the text.
#pragma once

#include "platform/AnsiString.h"

#include <QImage>
#include <QString>
#include <optional>
#include <string>
#include <vector>

struct TClipboardFormat {
    AnsiString Name;   // the registered format name, e.g. the editor's section format
    std::string Data;  // its bytes
};

// Puts text and, together with it, the given private formats on the clipboard (one operation,
// replacing whatever was there).
void SetClipboardText(const AnsiString &text, const std::vector<TClipboardFormat> &formats = {});
// Text on the clipboard in 1251 with CR LF line ends; empty when there is none.
AnsiString GetClipboardText();
// The same text as it is on the clipboard, in UTF-8 (every character kept).
std::string GetClipboardTextUtf8();
bool ClipboardHasText();

// Puts a picture (the platform's bitmap format) and, together with it, the given private formats
// on the clipboard, replacing whatever was there.
void SetClipboardImage(const QImage &image, const std::vector<TClipboardFormat> &formats = {});
// The picture on the clipboard; a null image when there is none.
QImage GetClipboardImage();
bool ClipboardHasImage();

bool ClipboardHasFormat(const AnsiString &name);
std::optional<std::string> GetClipboardFormat(const AnsiString &name);

// The MIME type a format name travels as: "application/x-scriptorix-" + the name in lower
// case with runs of other characters than letters and digits as "-".
QString ClipboardFormatMimeType(const AnsiString &name);
