// Extensions, their class registries, and the item lists.
#include "gif/GIFImage.h"
#include "gif/GIFImagePrivate.h"

#include <algorithm>
#include <cstring>

using namespace gifimpl;

// ---------------------------------------------------------------------------------------------
// Extensions

TGIFExtension::TGIFExtension(TGIFSubImage *subImage)
    : TGIFItem(subImage ? subImage->Image() : nullptr), FSubImage(subImage)
{
}

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage *subImage) : TGIFExtension(subImage) {}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension()
{
    // Only the extension the frame currently points to detaches itself. A second graphic control
    // extension, or a clone never added to the list, is destroyed without touching the frame.
    if (FSubImage && FSubImage->GraphicControlExtension() == this) {
        if (Transparent())
            FSubImage->SetTransparentFlag(false);
        // The frame holds a plain pointer, so it has to be cleared before this object goes. The
        // cached bitmap was built with the old transparency and is dropped with it.
        FSubImage->SetGraphicControlExtension(nullptr);
        FSubImage->FreeBitmap();
    }
}

void TGIFGraphicControlExtension::SetTransparent(bool value)
{
    // Bit 0 of Packed is the transparency flag; the other bits keep their values.
    Packed = uint8_t(value ? Packed | 0x01 : Packed & ~0x01);
    // The frame follows this change only if this is its current extension or it has none yet, in
    // which case this one becomes current. Otherwise only the bit in Packed changes.
    if (FSubImage && (FSubImage->GraphicControlExtension() == this || !FSubImage->GraphicControlExtension())) {
        FSubImage->SetGraphicControlExtension(this);
        FSubImage->SetTransparentFlag(value);
        FSubImage->FreeBitmap();
    }
}

void TGIFGraphicControlExtension::SetTransparentColorIndex(int index)
{
    if (index < 0) { // raw store used when a colour map renumbers its pixels
        // Index n arrives as -1 - n, so -6 stores 5. This path skips the range check and leaves
        // the bitmap alone.
        FTransparentIndex = uint8_t(-1 - index);
        return;
    }
    if (FSubImage) {
        TGIFColorMap &map = FSubImage->ActiveColorMap();
        // The check needs a frame and a non-empty active map; without them the index is stored
        // unchecked. With 16 colours, index 20 gives a warning and becomes 0.
        if (map.Count() > 0 && index >= map.Count()) {
            Warning(gsWarning, "Invalid color index");
            index = 0;
        }
    }
    FTransparentIndex = uint8_t(index);
    if (FSubImage)
        FSubImage->FreeBitmap();
}

TColor TGIFGraphicControlExtension::TransparentColor()
{
    // Needs an owning frame, since the colour is looked up in the frame's own map or, failing
    // that, the global one.
    return FSubImage->ActiveColorMap().GetColor(FTransparentIndex);
}

std::unique_ptr<TGIFExtension> TGIFGraphicControlExtension::Clone(TGIFSubImage *subImage) const
{
    // The copy gets its fields directly, without the setters, so the target frame doesn't change
    // yet. TGIFExtensionList::Add attaches it later, reading the transparency bit from the copied
    // Packed.
    auto e = std::make_unique<TGIFGraphicControlExtension>(subImage);
    e->BlockSize = BlockSize;
    e->Packed = Packed;
    e->Delay = Delay;
    e->Terminator = Terminator;
    e->FTransparentIndex = FTransparentIndex;
    return e;
}

std::unique_ptr<TGIFExtension> TGIFTextExtension::Clone(TGIFSubImage *subImage) const
{
    auto e = std::make_unique<TGIFTextExtension>(subImage);
    e->BlockSize = BlockSize;
    e->Left = Left;
    e->Top = Top;
    e->Width = Width;
    e->Height = Height;
    e->CellWidth = CellWidth;
    e->CellHeight = CellHeight;
    e->ForegroundColorIndex = ForegroundColorIndex;
    e->BackgroundColorIndex = BackgroundColorIndex;
    e->Text = Text;
    return e;
}

std::unique_ptr<TGIFExtension> TGIFCommentExtension::Clone(TGIFSubImage *subImage) const
{
    auto e = std::make_unique<TGIFCommentExtension>(subImage);
    e->Text = Text;
    return e;
}

TGIFApplicationExtension::TGIFApplicationExtension(TGIFSubImage *subImage) : TGIFExtension(subImage) {}

std::unique_ptr<TGIFExtension> TGIFUnknownAppExtension::Clone(TGIFSubImage *subImage) const
{
    auto e = std::make_unique<TGIFUnknownAppExtension>(subImage);
    e->Identifier = Identifier;
    e->Blocks = Blocks;
    return e;
}

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage *subImage) : TGIFApplicationExtension(subImage)
{
    // The identifier is exactly 11 bytes with no terminating zero, hence memcpy and not a string
    // copy.
    std::memcpy(Identifier.data(), "NETSCAPE2.0", 11);
}

std::unique_ptr<TGIFExtension> TGIFAppExtNSLoop::Clone(TGIFSubImage *subImage) const
{
    auto e = std::make_unique<TGIFAppExtNSLoop>(subImage);
    // The constructor has just written NETSCAPE2.0. An object holding ANIMEXTS1.0, which is
    // registered for this class too, keeps that name only through this copy.
    e->Identifier = Identifier;
    e->Loops = Loops;
    e->BufferSize = BufferSize;
    return e;
}

// Registries

namespace {

struct AppEntry {
    std::array<uint8_t, 11> Id;
    TGIFExtensionClass Class;
};

// A static inside a function is built on first use, so a class can be registered during static
// initialisation elsewhere, whatever the order of the source files.
std::vector<TGIFExtensionClass> &ExtensionRegistry()
{
    static std::vector<TGIFExtensionClass> list{&GIFTextExtensionClass, &GIFGraphicControlExtensionClass,
                                                &GIFCommentExtensionClass, &GIFApplicationExtensionClass};
    return list;
}

// Copies exactly 11 bytes, so the text must have at least that many characters.
std::array<uint8_t, 11> Id11(const char *text)
{
    std::array<uint8_t, 11> id{};
    std::memcpy(id.data(), text, 11);
    return id;
}

std::vector<AppEntry> &AppRegistry()
{
    static std::vector<AppEntry> list{{Id11("NETSCAPE2.0"), &GIFAppExtNSLoopClass},
                                      {Id11("ANIMEXTS1.0"), &GIFAppExtNSLoopClass}};
    return list;
}

template <class T> std::unique_ptr<TGIFExtension> Make(TGIFSubImage *s)
{
    return std::make_unique<T>(s);
}

TGIFExtensionClass ResolveSelf(TGIFExtensionClass self, TGIFInputStream &)
{
    return self;
}

// Application extensions choose their class by the identifier that follows.
TGIFExtensionClass ResolveApplication(TGIFExtensionClass self, TGIFInputStream &stream)
{
    // Expects the stream at the block size byte. The start is kept so that the fallback at the end
    // can undo the reads.
    size_t start = stream.Position();
    int size = stream.ReadByte();
    if (size == 10) {
        uint8_t id[10];
        if (stream.Read(id, 10) < 10)
            return nullptr;
        // A ten-byte identifier can't match the registry, whose keys have 11 bytes, so it goes
        // straight to the unknown class.
        return &GIFUnknownAppExtensionClass;
    }
    if (size == 11) {
        uint8_t id[11];
        if (stream.Read(id, 11) == 11) {
            // From here the stream stays behind the identifier, 12 bytes past the start: one size
            // byte and 11 of name.
            TGIFExtensionClass cls = FindAppExtensionClass(id);
            return cls ? cls : &GIFUnknownAppExtensionClass;
        }
    }
    // Any other size, or an 11-byte identifier cut short, puts the stream back at the size byte
    // and keeps the generic class.
    stream.SetPosition(start);
    return self;
}

} // namespace

const TGIFExtensionClassInfo GIFGraphicControlExtensionClass{0xF9, &Make<TGIFGraphicControlExtension>, &ResolveSelf};
const TGIFExtensionClassInfo GIFTextExtensionClass{0x01, &Make<TGIFTextExtension>, &ResolveSelf};
const TGIFExtensionClassInfo GIFCommentExtensionClass{0xFE, &Make<TGIFCommentExtension>, &ResolveSelf};
// The generic application class is only a step of resolving: it makes an unknown extension.
const TGIFExtensionClassInfo GIFApplicationExtensionClass{0xFF, &Make<TGIFUnknownAppExtension>, &ResolveApplication};
// This class and the loop class share label 0xFF but are not in the label registry. A search for
// 0xFF finds the generic application class, whose resolver then picks between them by identifier.
const TGIFExtensionClassInfo GIFUnknownAppExtensionClass{0xFF, &Make<TGIFUnknownAppExtension>, &ResolveApplication};
const TGIFExtensionClassInfo GIFAppExtNSLoopClass{0xFF, &Make<TGIFAppExtNSLoop>, &ResolveApplication};

void RegisterExtensionClass(TGIFExtensionClass cls)
{
    ExtensionRegistry().push_back(cls);
}

void RegisterAppExtensionClass(const std::array<uint8_t, 11> &identifier, TGIFExtensionClass cls)
{
    AppRegistry().push_back({identifier, cls});
}

// Searches from the newest entry back, so a class registered later replaces a built-in one with
// the same label. Returns null for an unknown label.
TGIFExtensionClass FindExtensionClass(uint8_t label)
{
    auto &list = ExtensionRegistry();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if ((*it)->Label == label)
            return *it;
    return nullptr;
}

// The identifier must point to 11 readable bytes. As with labels, the latest registration wins.
TGIFExtensionClass FindAppExtensionClass(const uint8_t *identifier)
{
    auto &list = AppRegistry();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (std::memcmp(it->Id.data(), identifier, 11) == 0)
            return it->Class;
    return nullptr;
}

// Lists

TGIFExtension *TGIFExtensionList::Add(std::unique_ptr<TGIFExtension> ext)
{
    // Ownership moves into the list first; the raw pointer is then taken from the stored item
    // because `ext` is empty after the move.
    FItems.push_back(std::move(ext));
    TGIFExtension *e = FItems.back().get();
    // The first graphic control extension becomes the frame's current one. Later ones are kept in
    // the list but don't replace it.
    if (auto gce = dynamic_cast<TGIFGraphicControlExtension *>(e); gce && FSubImage && !FSubImage->GraphicControlExtension()) {
        FSubImage->SetGraphicControlExtension(gce);
        if (gce->Transparent())
            FSubImage->SetTransparentFlag(true);
        FSubImage->FreeBitmap();
    }
    return e;
}

// The index must be valid, as it isn't checked. Erasing destroys the item, and a current graphic
// control extension detaches itself from the frame in its destructor.
void TGIFExtensionList::Delete(int index)
{
    FItems.erase(FItems.begin() + index);
}

// Hands ownership back to the caller without destroying the item; returns null if it isn't in the
// list.
std::unique_ptr<TGIFExtension> TGIFExtensionList::Remove(TGIFExtension *ext)
{
    for (auto it = FItems.begin(); it != FItems.end(); ++it)
        if (it->get() == ext) {
            // The pointer is moved out before the erase, which would otherwise destroy the
            // extension along with its slot.
            std::unique_ptr<TGIFExtension> out = std::move(*it);
            FItems.erase(it);
            return out;
        }
    return nullptr;
}

void TGIFExtensionList::Clear()
{
    // Erasing from the front destroys the items one at a time in list order.
    while (!FItems.empty())
        FItems.erase(FItems.begin());
}

void TGIFExtensionList::SaveToStream(TGIFOutputStream &stream)
{
    for (auto &e : FItems)
        e->SaveToStream(stream);
}

// The returned pointer stays owned by the list. It survives later insertions, because the vector
// moves its smart pointers and not the frames.
TGIFSubImage *TGIFImageList::Add(std::unique_ptr<TGIFSubImage> frame)
{
    FItems.push_back(std::move(frame));
    return FItems.back().get();
}

void TGIFImageList::Insert(int index, std::unique_ptr<TGIFSubImage> frame)
{
    // An index equal to the count appends; beyond that, or below zero, is not allowed.
    FItems.insert(FItems.begin() + index, std::move(frame));
}

void TGIFImageList::Delete(int index)
{
    FItems.erase(FItems.begin() + index);
}

std::unique_ptr<TGIFSubImage> TGIFImageList::Remove(TGIFSubImage *frame)
{
    for (auto it = FItems.begin(); it != FItems.end(); ++it)
        if (it->get() == frame) {
            std::unique_ptr<TGIFSubImage> out = std::move(*it);
            FItems.erase(it);
            return out;
        }
    return nullptr;
}

void TGIFImageList::Clear()
{
    while (!FItems.empty())
        FItems.erase(FItems.begin());
}
