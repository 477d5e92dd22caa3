// Colour maps: entries, lookups, histograms and reordering by use.
#include "gif/GIFImage.h"
#include "gif/GIFImagePrivate.h"

#include <algorithm>
#include <cstring>

using namespace gifimpl;

// ---------------------------------------------------------------------------------------------
// Colour maps

void TGIFColorMap::SetCapacity(int count)
{
    // Room grows in steps: up to 16 entries give 16, 17 gives 32, 33 gives 64, and 256 is the
    // ceiling. FColors may thus be longer than FCount, and only the first FCount entries are
    // valid.
    int cap = count <= 16 ? 16 : std::min(256, (count + 31) / 32 * 32);
    if (cap > FCapacity) {
        FCapacity = cap;
        FColors.resize(size_t(cap));
    }
}

void TGIFColorMap::SetColorAt(int index, TGIFColor c)
{
    if (index < 0 || index >= FCount)
        GIFError("Invalid color index");
    FColors[size_t(index)] = c;
    // A changed colour may no longer fit the order by use, so IndexOf goes back to searching from
    // the end.
    FSorted = false;
}

void TGIFColorMap::Clear()
{
    FColors.clear();
    FCount = 0;
    FCapacity = 0;
    FSorted = false;
}

int TGIFColorMap::Add(TGIFColor color)
{
    // An index is one byte in the pixels, hence the limit of 256.
    if (FCount >= 256)
        GIFError("Color table overflow");
    SetCapacity(FCount + 1);
    FColors[size_t(FCount)] = color;
    FSorted = false;
    return FCount++;
}

int TGIFColorMap::AddUnique(TGIFColor color)
{
    // Looks first, so a full map still accepts a colour it already holds.
    int i = IndexOf(color);
    return i >= 0 ? i : Add(color);
}

void TGIFColorMap::Delete(int index)
{
    if (index < 0 || index >= FCount)
        GIFError("Invalid color index");
    FColors.erase(FColors.begin() + index);
    // The added blank keeps the vector as long as FCapacity, which SetCapacity relies on. Later
    // entries move down by one, and pixels that refer to them are not renumbered here.
    FColors.push_back({});
    --FCount;
}

int TGIFColorMap::IndexOf(TGIFColor color) const
{
    // After Optimize the most used colours are in front, so the search starts there; otherwise it
    // starts with the newest. With duplicate colours, the first is found in one case and the last
    // in the other.
    if (FSorted) {
        for (int i = 0; i < FCount; ++i)
            if (FColors[size_t(i)] == color)
                return i;
    } else {
        for (int i = FCount - 1; i >= 0; --i)
            if (FColors[size_t(i)] == color)
                return i;
    }
    return -1;
}

TColor TGIFColorMap::GetColor(int index)
{
    if (FCount == 0)
        GIFError("Color table is empty");
    // A bad index only warns and falls back to entry 0, while an empty map, which has no entry to
    // fall back on, is an error.
    if (index < 0 || index >= FCount) {
        Warning(gsWarning, "Invalid color index");
        index = 0;
    }
    return GIFColorToTColor(FColors[size_t(index)]);
}

int TGIFColorMap::BitsPerPixelFor(int n)
{
    if (n <= 0)
        return 0;
    if (n <= 2)
        return 1;
    // Finds the smallest b with 1 << b not below n: for 5 it passes 2 and 4 and stops at 8, giving
    // 3. A single colour still needs one bit.
    int b = 1;
    while ((1 << b) < n)
        ++b;
    return b;
}

int TGIFColorMap::BitsPerPixel() const
{
    return BitsPerPixelFor(FCount);
}

void TGIFColorMap::LoadFromStream(TGIFInputStream &stream, int count)
{
    Clear();
    // count must not exceed 256, the most that SetCapacity makes room for.
    SetCapacity(count);
    stream.ReadExact(FColors.data(), size_t(count) * 3);
    // Set only after the read, so an error raised there leaves a map with no entries.
    FCount = count;
}

void TGIFColorMap::SaveToStream(TGIFOutputStream &stream) const
{
    if (FCount == 0)
        return;
    stream.Write(FColors.data(), size_t(FCount) * 3);
    // A GIF colour table's size is a power of two, so the rest is filled with black: 5 entries are
    // followed by 3 blank ones.
    for (int i = FCount; i < (1 << BitsPerPixel()); ++i) {
        stream.WriteByte(0);
        stream.WriteByte(0);
        stream.WriteByte(0);
    }
}

void TGIFColorMap::Assign(const TGIFColorMap &source)
{
    if (&source == this)
        return;
    FColors = source.FColors;
    FCount = source.FCount;
    FCapacity = source.FCapacity;
    FSorted = source.FSorted;
    // The owner is not copied, only the colours; Changed tells this map's own owner to drop what
    // it built from the old ones.
    Changed();
}

void TGIFColorMap::ImportPalette(const TGIFPalette &palette)
{
    Clear();
    int n = std::min<int>(256, int(palette.size()));
    SetCapacity(n);
    for (int i = 0; i < n; ++i)
        FColors[size_t(i)] = palette[size_t(i)];
    FCount = n;
    Changed();
}

void TGIFColorMap::ImportRGBQuads(const uint8_t *quads, int count)
{
    Clear();
    int n = std::min(256, count);
    SetCapacity(n);
    // The quads are stored blue, green, red, and a fourth byte that is ignored, so the order is
    // turned round.
    for (int i = 0; i < n; ++i)
        FColors[size_t(i)] = {quads[i * 4 + 2], quads[i * 4 + 1], quads[i * 4]};
    FCount = n;
    Changed();
}

TGIFPalette TGIFColorMap::ExportPalette() const
{
    // Stops at FCount, leaving out the spare entries up to the capacity.
    return TGIFPalette(FColors.begin(), FColors.begin() + FCount);
}

void TGIFColorMap::Warning(TGIFSeverity severity, const std::string &message)
{
    if (FImage)
        FImage->Warning(nullptr, severity, message);
}

void TGIFColorMap::Optimize()
{
    if (FCount <= 1)
        return;
    FSorted = true;
    std::vector<int> histogram(256, 0);
    BuildHistogram(histogram);
    std::vector<int> order(static_cast<size_t>(FCount));
    for (int i = 0; i < FCount; ++i)
        order[size_t(i)] = i;
    // The sort is stable, so equally used colours keep their order and a map already in order
    // needs no remapping.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return histogram[size_t(a)] > histogram[size_t(b)]; });
    bool changed = false;
    for (int i = 0; i < FCount; ++i)
        changed |= order[size_t(i)] != i;
    if (changed) {
        // Starts as the identity, so pixel values beyond the map pass through unchanged.
        std::vector<int> map(256);
        for (int i = 0; i < 256; ++i)
            map[size_t(i)] = i;
        std::vector<TGIFColor> colors(FColors);
        for (int i = 0; i < FCount; ++i) {
            // order leads from new to old index, map from old to new. With order 2, 0, 1, old
            // index 2 becomes 0, 0 becomes 1 and 1 becomes 2.
            map[size_t(order[size_t(i)])] = i;
            colors[size_t(i)] = FColors[size_t(order[size_t(i)])];
        }
        MapImages(map);
        FColors = colors;
    }
    // Colours no pixel uses are dropped from the end.
    while (FCount > 1 && histogram[size_t(order[size_t(FCount - 1)])] == 0)
        --FCount;
    Changed();
}

static void HistogramOf(TGIFSubImage *frame, std::vector<int> &histogram)
{
    if (frame->Empty())
        return;
    const uint8_t *p = frame->Data();
    size_t n = size_t(frame->Width()) * size_t(frame->Height());
    for (size_t i = 0; i < n; ++i)
        ++histogram[p[i]];
    // The transparent index counts as a use even if no pixel has it, so Optimize does not drop the
    // entry it names.
    if (frame->Transparent() && frame->GraphicControlExtension())
        ++histogram[frame->GraphicControlExtension()->TransparentColorIndex()];
}

static void MapFrame(TGIFSubImage *frame, const std::vector<int> &map)
{
    if (!frame->Empty()) {
        uint8_t *p = frame->Data();
        size_t n = size_t(frame->Width()) * size_t(frame->Height());
        for (size_t i = 0; i < n; ++i)
            p[i] = uint8_t(map[p[i]]);
    }
    // The extensions are renumbered whether or not transparency is switched on, so the stored
    // index follows its colour.
    for (int i = 0; i < frame->Extensions.Count(); ++i)
        if (auto gce = dynamic_cast<TGIFGraphicControlExtension *>(frame->Extensions[i])) {
            uint8_t t = gce->TransparentColorIndex();
            // The new index travels as a negative number: 5 is passed as -6.
            gce->SetTransparentColorIndex(-1 - map[t]); // raw store, see SetTransparentColorIndex
        }
    frame->FreeBitmap();
}

TGIFGlobalColorMap::TGIFGlobalColorMap(TGIFHeader *header) : TGIFColorMap(header->Image()), FHeader(header) {}

void TGIFGlobalColorMap::BuildHistogram(std::vector<int> &histogram)
{
    TGIFImage *image = FHeader->Image();
    // Frames with an active map of their own are passed over, since their pixels do not refer to
    // this one. MapImages must choose the same frames.
    for (int i = 0; i < image->Images().Count(); ++i)
        if (&image->Images()[i]->ActiveColorMap() == this)
            HistogramOf(image->Images()[i], histogram);
    // The background colour is a use too: dropping it would leave the index out of the map.
    if (FHeader->BackgroundColorIndex < Count())
        ++histogram[FHeader->BackgroundColorIndex];
}

void TGIFGlobalColorMap::MapImages(const std::vector<int> &map)
{
    // The screen's background colour keeps its colour too.
    FHeader->BackgroundColorIndex = uint8_t(map[FHeader->BackgroundColorIndex]);
    TGIFImage *image = FHeader->Image();
    for (int i = 0; i < image->Images().Count(); ++i)
        if (&image->Images()[i]->ActiveColorMap() == this)
            MapFrame(image->Images()[i], map);
}

void TGIFGlobalColorMap::Optimize()
{
    // With no frames, at most the background colour would count as used, and the map would shrink
    // to a single entry.
    if (FHeader->Image()->Images().Count() == 0)
        return;
    TGIFColorMap::Optimize();
}

void TGIFGlobalColorMap::Changed()
{
    // This map may serve several frames, so the change is reported to the image, unlike a local
    // map, which frees only its own frame's bitmap.
    if (FHeader->Image())
        FHeader->Image()->ClearPalette();
}

TGIFLocalColorMap::TGIFLocalColorMap(TGIFSubImage *subImage) : TGIFColorMap(subImage->Image()), FSubImage(subImage) {}

void TGIFLocalColorMap::BuildHistogram(std::vector<int> &histogram)
{
    HistogramOf(FSubImage, histogram);
}

void TGIFLocalColorMap::MapImages(const std::vector<int> &map)
{
    MapFrame(FSubImage, map);
}

void TGIFLocalColorMap::Changed()
{
    FSubImage->FreeBitmap();
}
