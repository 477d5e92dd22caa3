// Colour lookups, ditherers, the octree quantizer, colour reduction and frames from pictures.
#include "gif/GIFImage.h"
#include "gif/GIFImagePrivate.h"

#include <algorithm>
#include <array>
#include <cstring>

using namespace gifimpl;

// Turns pictures into palette indices and then into GIF frames. ReduceColors picks a palette,
// fixed, supplied or built by the octree quantizer, pairs it with a colour lookup, and sends each
// pixel through a ditherer that asks the lookup for an index. Ditherers keep a column and a
// direction between calls, so pixels must arrive in the order Direction() gives, with NextLine
// after each row. TGIFSubImage::Assign sits on top: it fills the frame's pixels and colour map,
// and gives see-through pixels an index of their own.
TGIFPalette GIFWebPalette()
{
    TGIFPalette p;
    p.reserve(216);
    // Blue runs fastest and red slowest, so a colour sits at r * 36 + g * 6 + b, the index
    // TNetscapeColorLookup computes without searching. Levels (1, 2, 0), the colour (51, 102, 0),
    // are entry 48.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                p.push_back({uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51)});
    return p;
}

TGIFPalette GIFSystemPalette()
{
    // The order matters: ReduceColors method 8 puts the first ten entries at the bottom of a
    // 256-entry palette and the last ten at its top.
    return {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
            {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
            {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
            {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
}

// ---------------------------------------------------------------------------------------------
// Lookups

namespace {
// A cache entry is colour << 8 | index in 32 bits; an unused slot has bits above them.
constexpr uint64_t CacheEmpty = ~uint64_t(0);
} // namespace

// Entries past 256 are ignored, since an index has to fit in one byte. The palette must have at
// least one entry before Lookup is called; ReduceColors checks Colors() for that.
TSlowColorLookup::TSlowColorLookup(const TGIFPalette &palette)
    : TColorLookup(int(std::min<size_t>(256, palette.size()))), FPalette(palette.begin(), palette.begin() + FColors),
      FCache(size_t(1) << 16, CacheEmpty)
{
}

int TSlowColorLookup::Lookup(int red, int green, int blue, int &r, int &g, int &b)
{
    // Each component must be 0 to 255, or it would spill into its neighbour's bits and spoil the
    // cache key. The ditherers clamp for this reason.
    uint32_t rgb = uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
    // Direct-mapped cache: slot by a hash of the colour, holding colour and index.
    size_t slot = ((rgb * 2654435761u) >> 16) & 0xFFFF;
    int index = -1;
    uint64_t cached = FCache[slot];
    if (cached != CacheEmpty && uint32_t(cached >> 8) == rgb)
        index = int(cached & 0xFF);
    else {
        // On a miss the whole palette is searched by squared distance. The strict comparison keeps
        // the lowest index when two entries are equally near.
        int best = INT32_MAX;
        for (int i = 0; i < FColors; ++i) {
            int dr = red - FPalette[size_t(i)].Red, dg = green - FPalette[size_t(i)].Green,
                db = blue - FPalette[size_t(i)].Blue;
            int dist = dr * dr + dg * dg + db * db;
            if (dist < best) {
                best = dist;
                index = i;
            }
        }
        // A colour that hashes to an occupied slot simply replaces the old one. Because the full
        // colour is compared on reading, a collision costs a new search but cannot return the
        // wrong index.
        FCache[slot] = uint64_t(rgb) << 8 | uint32_t(index);
    }
    r = FPalette[size_t(index)].Red;
    g = FPalette[size_t(index)].Green;
    b = FPalette[size_t(index)].Blue;
    return index;
}

int TNetscapeColorLookup::Lookup(int red, int green, int blue, int &r, int &g, int &b)
{
    // A level starts three below its multiple of 51, so 48 to 98 give level 1 and 99 gives level
    // 2. 255 gives 258 / 51 = 5, which keeps the index within the 216 entries.
    int ri = (red + 3) / 51, gi = (green + 3) / 51, bi = (blue + 3) / 51;
    r = ri * 51;
    g = gi * 51;
    b = bi * 51;
    // This must stay in step with the loop order in GIFWebPalette, as nothing here looks at the
    // palette itself.
    return ri * 36 + gi * 6 + bi;
}

int TGrayScaleLookup::Lookup(int red, int green, int blue, int &r, int &g, int &b)
{
    // The weights add up to 256, so white stays 255. Pure red gives 77 * 255 / 256 = 76. The grey
    // value doubles as the index, which holds only for a palette whose entry i is grey i.
    int i = (77 * red + 150 * green + 29 * blue) / 256;
    r = g = b = i;
    return i;
}

int TMonochromeLookup::Lookup(int red, int green, int blue, int &r, int &g, int &b)
{
    int s = 77 * red + 150 * green + 29 * blue;
    // 32512 is 127 * 256, compared before any division: grey 127 gives exactly that sum and turns
    // black, grey 128 turns white. The returned 0 and 1 rely on a palette with black first.
    if (s > 32512) {
        r = g = b = 255;
        return 1;
    }
    r = g = b = 0;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Ditherers

TDitherEngine::TDitherEngine(int width, TColorLookup *lookup) : FLookup(lookup), FWidth(width) {}

// No error is spread here, but the column still advances to keep the base class's position in step
// with the pixels.
int TDitherEngine::Dither(int red, int green, int blue, int &r, int &g, int &b)
{
    FColumn += FDirection;
    return FLookup->Lookup(red, green, blue, r, g, b);
}

void TDitherEngine::NextLine()
{
    // Rows are walked in alternate directions. When the direction turns to -1 in a picture 10
    // wide, the next row starts at column 9.
    FDirection = -FDirection;
    FColumn = FDirection > 0 ? 0 : FWidth - 1;
}

// The margin of three cells on both sides matches the kernel's reach of -3 to 3, so weights at the
// row's ends land in spare cells and the inner loop needs no bounds test.
TErrorDiffusionDitherer::TErrorDiffusionDitherer(int width, TColorLookup *lookup, const TDitherKernel &kernel)
    : TDitherEngine(width, lookup), FKernel(kernel), FMargin(3)
{
    // Three buffers, one per colour component, for each kernel row, found at row * 3 + component.
    // Kernel row 0 is the line being dithered, the later ones the lines below it.
    FErrors.assign(FKernel.Weights.size() * 3, std::vector<int>(size_t(width + 2 * FMargin), 0));
}

int TErrorDiffusionDitherer::Dither(int red, int green, int blue, int &r, int &g, int &b)
{
    const int x = FColumn + FMargin;
    const int div = FKernel.Divisor;
    int value[3] = {red, green, blue};
    for (int c = 0; c < 3; ++c) {
        int e = FErrors[size_t(c)][size_t(x)];
        // The stored errors are still multiplied by their weights and are divided only here, which
        // loses less than dividing every share. With RoundDivide, halves go away from zero: for
        // divisor 42, 21 gives 1 and -21 gives -1. Without it both give 0.
        int q = FKernel.RoundDivide ? (e >= 0 ? (e + div / 2) / div : -((-e + div / 2) / div)) : e / div;
        // The clamp keeps the lookup's input in range. Whatever it cuts off is dropped, because
        // the error below is measured from the clamped value.
        value[c] = std::clamp(value[c] + q, 0, 255);
    }
    int index = FLookup->Lookup(value[0], value[1], value[2], r, g, b);
    int err[3] = {value[0] - r, value[1] - g, value[2] - b};
    for (size_t row = 0; row < FKernel.Weights.size(); ++row)
        for (int dx = -3; dx <= 3; ++dx) {
            int w = FKernel.Weights[row][size_t(dx + 3)];
            if (w == 0)
                continue;
            // On right-to-left rows the kernel is mirrored, so the weights of row 0 still fall on
            // pixels that have yet to be visited.
            size_t at = size_t(x + dx * FDirection);
            for (int c = 0; c < 3; ++c)
                FErrors[row * 3 + size_t(c)][at] += err[c] * w;
        }
    // The column moves only after the error is spread, since x was taken from it at the start.
    FColumn += FDirection;
    return index;
}

void TErrorDiffusionDitherer::NextLine()
{
    size_t rows = FKernel.Weights.size();
    // The swaps move each line's errors up one place and carry the finished line's buffers to the
    // end, where they are zeroed and serve as the new lowest line. Without the clearing, old
    // errors would return a few rows later.
    for (size_t row = 0; row + 1 < rows; ++row)
        for (int c = 0; c < 3; ++c)
            FErrors[row * 3 + size_t(c)].swap(FErrors[(row + 1) * 3 + size_t(c)]);
    for (int c = 0; c < 3; ++c)
        std::fill(FErrors[(rows - 1) * 3 + size_t(c)].begin(), FErrors[(rows - 1) * 3 + size_t(c)].end(), 0);
    TDitherEngine::NextLine();
}

namespace {
using Row = std::array<int, 7>; // dx = -3 .. 3
}

// As in the kernels below, the weights add up to the divisor (7 + 3 + 5 + 1 = 16), so apart from
// rounding and clamping the whole error is handed on.
TFloydSteinbergDitherer::TFloydSteinbergDitherer(int width, TColorLookup *lookup)
    : TErrorDiffusionDitherer(width, lookup, {{Row{0, 0, 0, 0, 7, 0, 0}, Row{0, 0, 3, 5, 1, 0, 0}}, 16, false})
{
}

TStuckiDitherer::TStuckiDitherer(int width, TColorLookup *lookup)
    : T5by3Ditherer(width, lookup,
                    {{Row{0, 0, 0, 0, 8, 4, 0}, Row{0, 2, 4, 8, 4, 2, 0}, Row{0, 1, 2, 4, 2, 1, 0}}, 42, true})
{
}

TSierraDitherer::TSierraDitherer(int width, TColorLookup *lookup)
    : T5by3Ditherer(width, lookup,
                    {{Row{0, 0, 0, 0, 5, 3, 0}, Row{0, 2, 4, 5, 4, 2, 0}, Row{0, 0, 2, 3, 2, 0, 0}}, 32, true})
{
}

TJaJuNiDitherer::TJaJuNiDitherer(int width, TColorLookup *lookup)
    : T5by3Ditherer(width, lookup,
                    {{Row{0, 0, 0, 0, 7, 5, 0}, Row{0, 3, 5, 7, 5, 3, 0}, Row{0, 1, 3, 5, 3, 1, 0}}, 48, true})
{
}

// The only kernel here with weights at -3 and 3, thus the one that needs the full margin. The next
// pixel gets nothing directly; the row's share of 32 goes two columns ahead.
TSteveArcheDitherer::TSteveArcheDitherer(int width, TColorLookup *lookup)
    : TErrorDiffusionDitherer(width, lookup,
                              {{Row{0, 0, 0, 0, 0, 32, 0}, Row{12, 0, 26, 0, 30, 0, 16},
                                Row{0, 12, 0, 26, 0, 12, 0}, Row{5, 0, 12, 0, 12, 0, 5}},
                               200,
                               false})
{
}

TBurkesDitherer::TBurkesDitherer(int width, TColorLookup *lookup)
    : TErrorDiffusionDitherer(width, lookup, {{Row{0, 0, 0, 0, 8, 4, 0}, Row{0, 2, 4, 8, 4, 2, 0}}, 32, false})
{
}

// The ditherer keeps the bare lookup pointer, so the lookup has to outlive it. An unknown mode
// gives null, which ReduceColors rules out by checking the range beforehand.
std::unique_ptr<TDitherEngine> CreateDitherer(int ditherMode, int width, TColorLookup *lookup)
{
    switch (ditherMode) {
    case 0: return std::make_unique<TDitherEngine>(width, lookup);
    case 1: return std::make_unique<TFloydSteinbergDitherer>(width, lookup);
    case 2: return std::make_unique<TStuckiDitherer>(width, lookup);
    case 3: return std::make_unique<TSierraDitherer>(width, lookup);
    case 4: return std::make_unique<TJaJuNiDitherer>(width, lookup);
    case 5: return std::make_unique<TSteveArcheDitherer>(width, lookup);
    case 6: return std::make_unique<TBurkesDitherer>(width, lookup);
    default: return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Octree quantizer

struct TColorQuantizer::Node {
    bool Leaf = false;
    // Count and the sums are filled only in leaves. An inner node's stay zero until Reduce folds
    // its children into it.
    int64_t Count = 0;
    int64_t Red = 0, Green = 0, Blue = 0;
    Node *Child[8] = {};
    // Links the inner nodes of one level into a list headed by FReducible, so Reduce finds a node
    // to fold without walking the tree.
    Node *NextReducible = nullptr;
    // Deletes the whole subtree. Code that deletes a child on its own must clear the slot as well,
    // or it would be freed twice.
    ~Node()
    {
        for (Node *c : Child)
            delete c;
    }
};

// The root starts as an inner node and is not put in a reducible list; Reduce treats it
// separately. colorBits sets the tree's depth, and at least one colour is kept.
TColorQuantizer::TColorQuantizer(int maxColors, int colorBits)
    : FRoot(new Node), FMaxColors(std::max(1, maxColors)), FColorBits(std::clamp(colorBits, 1, 8))
{
}

TColorQuantizer::~TColorQuantizer()
{
    delete FRoot;
}

void TColorQuantizer::AddColor(int red, int green, int blue)
{
    Node *node = FRoot;
    // The descent stops at the first leaf, which may lie above full depth when a node was folded
    // earlier. Later colours of that region are then summed there instead of growing new branches.
    for (int level = 0; !node->Leaf; ++level) {
        int bit = 7 - level;
        // One bit of each component, highest first, picks the child. For (200, 100, 50) the first
        // level gives 4 (only red has bit 7), the second gives 6 (red and green have bit 6).
        int index = ((red >> bit) & 1) << 2 | ((green >> bit) & 1) << 1 | ((blue >> bit) & 1);
        Node *&child = node->Child[index];
        if (!child) {
            child = new Node;
            if (level + 1 == FColorBits) {
                child->Leaf = true;
                ++FLeafCount;
            } else {
                // New inner nodes go to the head of their level's list, so Reduce takes the newest
                // one first.
                child->NextReducible = FReducible[size_t(level + 1)];
                FReducible[size_t(level + 1)] = child;
            }
        }
        node = child;
    }
    ++node->Count;
    node->Red += red;
    node->Green += green;
    node->Blue += blue;
    // One call can add one leaf at most, yet a loop is needed: folding a node with a single child
    // leaves the leaf count unchanged.
    while (FLeafCount > FMaxColors)
        Reduce();
}

void TColorQuantizer::Reduce()
{
    // The search starts at the deepest level that can hold inner nodes. Level 0 has no list
    // entries, since the root is not linked.
    int level = FColorBits - 1;
    while (level > 0 && !FReducible[size_t(level)])
        --level;
    Node *node = FReducible[size_t(level)];
    if (!node) // only the root is left to merge into
        node = FRoot;
    // Every child is a leaf here: deeper inner nodes would still be reducible.
    int children = 0;
    for (Node *c : node->Child)
        children += c != nullptr;
    // With 237 leaves and 236 wanted, folding four children would leave 234, so one pair is merged
    // instead. Folding two leaves exactly 236 and goes ahead. The test passes only with three or
    // more children, so a pair to merge exists.
    if (FLeafCount - (children - 1) < FMaxColors) {
        // Merging all children would leave fewer colours than asked for: merge only the closest
        // pairs, until the leaf count fits. The node stays reducible with fewer children.
        while (FLeafCount > FMaxColors)
            MergeClosestChildren(node);
        return;
    }
    // The chosen node is the head of its list, so moving the head on unlinks it. This must happen
    // once it becomes a leaf, or it would be picked again.
    if (node != FRoot)
        FReducible[size_t(level)] = node->NextReducible;
    for (Node *&c : node->Child)
        if (c) {
            node->Count += c->Count;
            node->Red += c->Red;
            node->Green += c->Green;
            node->Blue += c->Blue;
            delete c;
            c = nullptr;
        }
    node->Leaf = true;
    // The children's leaves go and the node becomes one: folding four lowers the count by three.
    FLeafCount -= children - 1;
}

// Merges the two leaf children of a node whose union costs least (Ward's criterion: the growth
// of the squared error), keeping the merged leaf in the first one's slot.
void TColorQuantizer::MergeClosestChildren(Node *node)
{
    int bestA = -1, bestB = -1;
    double bestCost = 0;
    for (int a = 0; a < 8; ++a)
        for (int b = a + 1; b < 8; ++b) {
            const Node *p = node->Child[a], *q = node->Child[b];
            if (!p || !q)
                continue;
            double na = double(p->Count), nb = double(q->Count);
            double dr = double(p->Red) / na - double(q->Red) / nb, dg = double(p->Green) / na - double(q->Green) / nb,
                   db = double(p->Blue) / na - double(q->Blue) / nb;
            // The cost grows with both distance and pixel counts. A leaf of one pixel and a leaf
            // of three whose means differ by 8 in red cost 3 / 4 * 64 = 48. Counts are at least 1
            // here, because AddColor counts the pixel before it reduces.
            double cost = na * nb / (na + nb) * (dr * dr + dg * dg + db * db);
            if (bestA < 0 || cost < bestCost) {
                bestA = a;
                bestB = b;
                bestCost = cost;
            }
        }
    Node *p = node->Child[bestA], *q = node->Child[bestB];
    // Adding sums rather than averaging two means keeps the result the true mean of all the pixels
    // involved.
    p->Count += q->Count;
    p->Red += q->Red;
    p->Green += q->Green;
    p->Blue += q->Blue;
    delete q;
    // The emptied slot can be filled again: a later colour that falls there starts a new leaf.
    node->Child[bestB] = nullptr;
    --FLeafCount;
}

// Expects tightly packed RGB triples. Rows may be padded, so ReduceColors passes one row at a
// time.
void TColorQuantizer::ProcessImage(const uint8_t *rgb, size_t pixels)
{
    for (size_t i = 0; i < pixels; ++i)
        AddColor(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
}

TGIFPalette TColorQuantizer::Palette() const
{
    TGIFPalette palette;
    // A lambda cannot name itself, so it receives itself as an argument to recurse. Entries come
    // out in tree order, not by use, and with no colours added the palette is empty.
    auto walk = [&](auto &&self, const Node *n) -> void {
        if (n->Leaf) {
            if (n->Count == 0)
                palette.push_back({});
            else
                palette.push_back({uint8_t(n->Red / n->Count), uint8_t(n->Green / n->Count), uint8_t(n->Blue / n->Count)});
            return;
        }
        for (const Node *c : n->Child)
            if (c)
                self(self, c);
    };
    walk(walk, FRoot);
    return palette;
}

// ---------------------------------------------------------------------------------------------
// Reduction

QImage ReduceColors(const QImage &source, int reductionMethod, int ditherMode, int reductionBits, const TGIFPalette *palette)
{
    if (source.isNull())
        return QImage();
    if (reductionMethod == 0)
        return source.convertToFormat(QImage::Format_RGB888);
    if (ditherMode < 0 || ditherMode > 6)
        return QImage();
    // The reader converts the picture it is given to 24 bits, so it gets a copy and the caller's
    // source stays as it is.
    QImage src = source;
    TDIBReader reader(src, pf24bit);
    const int w = src.width(), h = src.height();

    TGIFPalette pal;
    std::unique_ptr<TColorLookup> lookup;
    // Reads the whole picture once to build the palette; the dithering pass then reads it again.
    auto quantize = [&](int colors) {
        TColorQuantizer q(colors);
        for (int y = 0; y < h; ++y)
            q.ProcessImage(reader.Scanline(y), size_t(w));
        return q.Palette();
    };
    switch (reductionMethod) {
    case 1: pal = GIFSystemPalette(); break;
    case 3: pal = {{0, 0, 0}, {0x80, 0x80, 0x80}, {0xC0, 0xC0, 0xC0}, {0xFF, 0xFF, 0xFF}}; break;
    case 4:
        pal = {{0, 0, 0}, {255, 255, 255}};
        lookup = std::make_unique<TMonochromeLookup>();
        break;
    case 5:
        for (int i = 0; i < 256; ++i)
            pal.push_back({uint8_t(i), uint8_t(i), uint8_t(i)});
        lookup = std::make_unique<TGrayScaleLookup>();
        break;
    case 6:
        pal = GIFWebPalette();
        lookup = std::make_unique<TNetscapeColorLookup>();
        break;
    // The bits are clamped to 1 to 8 and give a power of two: 3 asks for at most 8 colours. The
    // quantizer may return fewer.
    case 7: pal = quantize(1 << std::clamp(reductionBits, 1, 8)); break;
    case 8: {
        TGIFPalette sys = GIFSystemPalette(), q = quantize(236);
        // The quantizer may find fewer than 236 colours. Padding keeps the last ten system colours
        // at indices 246 to 255.
        q.resize(236);
        pal.assign(sys.begin(), sys.begin() + 10);
        pal.insert(pal.end(), q.begin(), q.end());
        pal.insert(pal.end(), sys.end() - 10, sys.end());
        break;
    }
    case 9:
        if (!palette)
            return QImage();
        pal = *palette;
        break;
    default: return QImage(); // 2: the screen's halftone palette does not exist here
    }
    // Palettes without a computed index fall back to the nearest-colour search.
    if (!lookup)
        lookup = std::make_unique<TSlowColorLookup>(pal);
    // Catches an empty palette, from which no index could be chosen.
    if (lookup->Colors() == 0)
        return QImage();
    std::unique_ptr<TDitherEngine> ditherer = CreateDitherer(ditherMode, w, lookup.get());

    QImage result;
    {
        // The writer hands its rows to result in its destructor, so it lives in a block of its own
        // that ends before the return.
        TDIBWriter writer(result, pal, w, h, pf8bit);
        for (int y = 0; y < h; ++y) {
            const uint8_t *s = reader.Scanline(y);
            uint8_t *d = writer.Scanline(y);
            for (int i = 0; i < w; ++i) {
                // The pixel visited has to match the ditherer's own column, or errors would be
                // spread around the wrong place. In a row 10 wide going left, i = 0 is x = 9.
                int x = ditherer->Direction() > 0 ? i : w - 1 - i;
                int r, g, b;
                d[x] = uint8_t(ditherer->Dither(s[x * 3], s[x * 3 + 1], s[x * 3 + 2], r, g, b));
            }
            ditherer->NextLine();
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Frames from pictures

namespace {

// An index for the transparent pixels of a frame: a new black entry while the map has room,
// else an entry no visible pixel uses, else the least used one, whose pixels move to the
// nearest other colour of the map.
int TransparentSlot(TGIFColorMap &map, std::vector<uint8_t> &pixels, const std::vector<bool> &masked)
{
    if (map.Count() < 256)
        return map.Add({0, 0, 0});
    // Only visible pixels count as uses, since the masked ones are about to be given the slot
    // anyway. The map is full here, so all 256 counters stand for real entries.
    std::array<size_t, 256> uses{};
    for (size_t i = 0; i < pixels.size(); ++i)
        if (!masked[i])
            ++uses[pixels[i]];
    int slot = int(std::min_element(uses.begin(), uses.end()) - uses.begin());
    if (uses[size_t(slot)] == 0)
        return slot;
    TGIFColor c = map.Color(slot);
    int nearest = -1, best = INT32_MAX;
    for (int i = 0; i < map.Count(); ++i) {
        if (i == slot)
            continue;
        TGIFColor o = map.Color(i);
        int dr = c.Red - o.Red, dg = c.Green - o.Green, db = c.Blue - o.Blue;
        if (dr * dr + dg * dg + db * db < best) {
            best = dr * dr + dg * dg + db * db;
            nearest = i;
        }
    }
    // Visible pixels must leave the slot before it becomes the transparent index, or they would
    // vanish with the masked ones.
    for (size_t i = 0; i < pixels.size(); ++i)
        if (!masked[i] && pixels[i] == slot)
            pixels[i] = uint8_t(nearest);
    return slot;
}

} // namespace

void TGIFSubImage::Assign(const QImage &source)
{
    // Tested before Clear, so a null picture does not cost the frame its present content.
    if (source.isNull())
        GIFError("Object type not supported for operation");
    Clear();
    if (FImage)
        FImage->Progress(psStarting, 0, false, "Converting...");
    const int w = source.width(), h = source.height();
    CheckPixelCount(w, h);
    std::vector<bool> masked; // pixels that become transparent
    QImage indexed;
    // Pictures that already have a colour table keep their indices and colours; no reduction or
    // dithering is applied to them.
    if (source.format() == QImage::Format_Indexed8 || source.format() == QImage::Format_Mono ||
        source.format() == QImage::Format_MonoLSB) {
        indexed = source.convertToFormat(QImage::Format_Indexed8);
    } else {
        QImage rgb = source;
        if (source.hasAlphaChannel()) {
            QImage argb = source.convertToFormat(QImage::Format_ARGB32);
            masked.assign(size_t(w) * size_t(h), false);
            for (int y = 0; y < h; ++y) {
                const QRgb *s = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
                // GIF has no partial transparency, so alpha is cut at the middle: 127 becomes
                // transparent, 128 opaque.
                for (int x = 0; x < w; ++x)
                    masked[size_t(y) * size_t(w) + size_t(x)] = qAlpha(s[x]) < 128;
            }
        }
        // A frame without an image has no settings to follow and uses the web palette without
        // dithering.
        int method = FImage ? FImage->ReductionMethod : 6;
        if (method == 0) {
            // Exact colours: more than 256 raise "Color table overflow".
            QImage c = rgb.convertToFormat(QImage::Format_RGB888);
            SetBounds(0, 0, w, h);
            for (int y = 0; y < h; ++y) {
                const uint8_t *s = c.constScanLine(y);
                uint8_t *d = FPixels.data() + size_t(y) * size_t(w);
                // Masked pixels are skipped so that their hidden colours take up no map entries.
                // They get their index further down.
                for (int x = 0; x < w; ++x)
                    if (masked.empty() || !masked[size_t(y) * size_t(w) + size_t(x)])
                        d[x] = uint8_t(ColorMap.AddUnique({s[x * 3], s[x * 3 + 1], s[x * 3 + 2]}));
            }
        } else {
            indexed = ReduceColors(rgb, method, FImage ? FImage->DitherMode : 0, FImage ? FImage->ReductionBits : 8);
            if (indexed.isNull())
                GIFError("Invalid reduction method");
        }
    }
    // Exact-colour frames skip this part: indexed stays null for them, as their pixels and map are
    // already filled.
    if (!indexed.isNull()) {
        QList<QRgb> table = indexed.colorTable();
        SetBounds(0, 0, w, h);
        TGIFPalette pal;
        for (QRgb c : table)
            pal.push_back({uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))});
        // An empty table still gets one entry, so that Count() - 1 below is a valid index.
        if (pal.empty())
            pal.push_back({});
        ColorMap.ImportPalette(pal);
        bool alphaTable = false;
        for (QRgb c : table)
            alphaTable |= qAlpha(c) < 128;
        if (alphaTable && masked.empty())
            masked.assign(size_t(w) * size_t(h), false);
        for (int y = 0; y < h; ++y) {
            const uint8_t *s = indexed.constScanLine(y);
            uint8_t *d = FPixels.data() + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x) {
                // Pixels beyond the table are pulled back to its last entry: with 4 colours, a 9
                // becomes 3.
                uint8_t v = std::min<uint8_t>(s[x], uint8_t(ColorMap.Count() - 1));
                d[x] = v;
                // The size test matters when the table is empty and v points at the stand-by entry
                // added above.
                if (alphaTable && v < table.size() && qAlpha(table[v]) < 128)
                    masked[size_t(y) * size_t(w) + size_t(x)] = true;
            }
            if (FImage && y % 32 == 0)
                FImage->Progress(psRunning, y * 100 / h, false, "Converting...");
        }
    }
    // An alpha channel whose pixels are all opaque adds neither a map entry nor an extension.
    if (!masked.empty() && std::find(masked.begin(), masked.end(), true) != masked.end()) {
        int t = TransparentSlot(ColorMap, FPixels, masked);
        for (size_t i = 0; i < masked.size(); ++i)
            if (masked[i])
                FPixels[i] = uint8_t(t);
        auto gce = std::make_unique<TGIFGraphicControlExtension>(this);
        // The plain pointer is taken before the move, which leaves gce empty. From then on the
        // extension list owns the object.
        TGIFGraphicControlExtension *g = gce.get();
        Extensions.Add(std::move(gce));
        g->SetTransparentColorIndex(t);
        g->SetTransparent(true);
    }
    if (ColorMap.Count() == 0)
        ColorMap.Add({});
    FreeBitmap();
    if (FImage)
        FImage->Progress(psEnding, 100, false, "Converting...");
}
