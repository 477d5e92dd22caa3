// Helpers shared by the codec's source files.
#pragma once

#include "gif/GIFImage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gifimpl {

inline uint16_t ReadWord(TGIFInputStream &s)
{
    uint8_t b[2];
    s.ReadExact(b, 2);
    return uint16_t(b[0] | (b[1] << 8));
}

inline uint8_t ReadByteExact(TGIFInputStream &s)
{
    uint8_t b;
    s.ReadExact(&b, 1);
    return b;
}

// Writes text as data sub-blocks of at most 255 bytes each, then the zero terminator.
void WriteStrings(TGIFOutputStream &s, const std::vector<std::string> &strings);
// Reads data sub-blocks, one string each, up to a zero length or the end of the data.
void ReadStrings(TGIFInputStream &s, std::vector<std::string> &strings);

// Rows of a frame in the order the four interlace passes store them.
std::vector<int> InterlaceOrder(int height);

void CheckPixelCount(int64_t width, int64_t height);
// Frames read from a file: their areas together must be what the bytes read so far could fill,
// beyond a floor of GIFFreePixels ("Image is too large"), so that a few bytes never claim
// gigabytes, in one frame or in many.
void CheckFrameData(int64_t totalArea, size_t bytesRead);
// The canvas of the still image: the logical screen, bounded by the frames when it is huge.
void StillCanvasSize(TGIFImage &image, int &width, int &height);
// Whole files by their 1251 names. Reading fails with "Cannot open file ...", writing with the
// user's message naming the system's cause (the old file kept).
std::string ReadWholeFile(const std::string &fileName);
void WriteWholeFile(const std::string &fileName, const std::vector<uint8_t> &bytes);

// Colour of an index in a colour map, black outside it.
inline TGIFColor SafeColor(const TGIFColorMap &map, int index)
{
    return index >= 0 && index < map.Count() ? map.Color(index) : TGIFColor{};
}

} // namespace gifimpl
