/*
 * Moves text, pictures and private formats between the program and the Qt clipboard. Every access
 * goes through Board, and without an application object the setters do nothing and the getters
 * report nothing there. Private formats are written and looked up under the name
 * ClipboardFormatMimeType derives, so both sides must use the same format name.
 */
#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <cctype>

namespace {

QClipboard *Board()
{
    return QGuiApplication::instance() ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

// A separator is written only before a following letter or digit, so leading and trailing ones
// vanish: "My Format (2)" ends in "my-format-2". Names that differ only in case or punctuation
// share one type.
QString ClipboardFormatMimeType(const AnsiString &name)
{
    std::string mime = "application/x-scriptorix-";
    bool dash = false;
    for (unsigned char c : name) {
        if (std::isalnum(c)) {
            if (dash && mime.back() != '-')
                mime += '-';
            mime += char(std::tolower(c));
            dash = false;
        } else {
            dash = true;
        }
    }
    return QString::fromLatin1(mime);
}

void SetClipboardText(const AnsiString &text, const std::vector<TClipboardFormat> &formats)
{
    QClipboard *cb = Board();
    if (!cb)
        return;
    // Text and formats go into one object because each setMimeData replaces the whole content; the
    // clipboard then owns the object, so it is not deleted here.
    auto *data = new QMimeData;
    data->setText(ToQString(text));
    for (const auto &f : formats)
        data->setData(ClipboardFormatMimeType(f.Name), QByteArray(f.Data.data(), qsizetype(f.Data.size())));
    cb->setMimeData(data);
}

void SetClipboardImage(const QImage &image, const std::vector<TClipboardFormat> &formats)
{
    QClipboard *cb = Board();
    if (!cb)
        return;
    auto *data = new QMimeData;
    // A null image is left out, but the private formats still replace the old content.
    if (!image.isNull())
        data->setImageData(image);
    for (const auto &f : formats)
        data->setData(ClipboardFormatMimeType(f.Name), QByteArray(f.Data.data(), qsizetype(f.Data.size())));
    cb->setMimeData(data);
}

QImage GetClipboardImage()
{
    QClipboard *cb = Board();
    // The clipboard owns this object; it is only read here.
    const QMimeData *d = cb ? cb->mimeData() : nullptr;
    if (!d || !d->hasImage())
        return QImage();
    return qvariant_cast<QImage>(d->imageData());
}

bool ClipboardHasImage()
{
    QClipboard *cb = Board();
    const QMimeData *d = cb ? cb->mimeData() : nullptr;
    return d && d->hasImage();
}

AnsiString GetClipboardText()
{
    QClipboard *cb = Board();
    // Characters outside 1251 become '?' here; GetClipboardTextUtf8 keeps them.
    return cb ? FromQString(cb->text()) : AnsiString();
}

std::string GetClipboardTextUtf8()
{
    QClipboard *cb = Board();
    return cb ? cb->text().toStdString() : std::string();
}

bool ClipboardHasText()
{
    QClipboard *cb = Board();
    const QMimeData *d = cb ? cb->mimeData() : nullptr;
    return d && d->hasText();
}

bool ClipboardHasFormat(const AnsiString &name)
{
    QClipboard *cb = Board();
    const QMimeData *d = cb ? cb->mimeData() : nullptr;
    return d && d->hasFormat(ClipboardFormatMimeType(name));
}

std::optional<std::string> GetClipboardFormat(const AnsiString &name)
{
    QClipboard *cb = Board();
    const QMimeData *d = cb ? cb->mimeData() : nullptr;
    QString mime = ClipboardFormatMimeType(name);
    // An absent format gives nullopt, which differs from a format present with no bytes.
    if (!d || !d->hasFormat(mime))
        return std::nullopt;
    QByteArray b = d->data(mime);
    return std::string(b.constData(), size_t(b.size()));
}
