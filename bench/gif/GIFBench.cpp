// Decoding a 4000 x 4000 noise picture and a many-frame animation: our reader and decoder
// against giflib's DGifSlurp on the same bytes (written by giflib); and colour reduction. Each run also reports the
// process's peak resident memory; run one benchmark per process to read it per case:
//   gif_bench --benchmark_filter='^Ours/Noise$'
#include "gif/GIFImage.h"

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <sys/resource.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

std::vector<uint8_t> Encode(int sw, int sh, int frames, int colors, unsigned seed)
{
    std::vector<uint8_t> out;
    int error = 0;
    auto writer = [](GifFileType *gif, const GifByteType *data, int n) -> int {
        auto *v = static_cast<std::vector<uint8_t> *>(gif->UserData);
        v->insert(v->end(), data, data + n);
        return n;
    };
    GifFileType *gif = EGifOpen(&out, writer, &error);
    ColorMapObject *map = GifMakeMapObject(colors, nullptr);
    for (int i = 0; i < colors; ++i)
        map->Colors[i] = {GifByteType(i * 3), GifByteType(255 - i), GifByteType(i * 7)};
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, sw, sh, 8, 0, map);
    std::mt19937 rng(seed);
    std::vector<GifPixelType> line(static_cast<size_t>(sw));
    for (int f = 0; f < frames; ++f) {
        GraphicsControlBlock gcb{1, false, 5, NO_TRANSPARENT_COLOR};
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        EGifPutImageDesc(gif, 0, 0, sw, sh, false, nullptr);
        for (int y = 0; y < sh; ++y) {
            for (int x = 0; x < sw; ++x) // noise for stills, smoother content for animations
                line[size_t(x)] = GifPixelType(frames == 1 ? rng() % unsigned(colors) : ((x + f) / 4 + y / 8 + (rng() % 3)) % unsigned(colors));
            EGifPutLine(gif, line.data(), sw);
        }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

const std::vector<uint8_t> &Noise()
{
    static std::vector<uint8_t> bytes = Encode(4000, 4000, 1, 256, 1);
    return bytes;
}

const std::vector<uint8_t> &Movie()
{
    static std::vector<uint8_t> bytes = Encode(320, 240, 300, 64, 2);
    return bytes;
}

void ReportPeak(benchmark::State &state)
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    state.counters["peak_rss_MB"] = double(u.ru_maxrss) / 1024.0;
}

void Giflib(benchmark::State &state, const std::vector<uint8_t> &bytes)
{
    for (auto _ : state) {
        struct Src {
            const std::vector<uint8_t> *Bytes;
            size_t Pos;
        } src{&bytes, 0};
        auto reader = [](GifFileType *gif, GifByteType *buf, int n) -> int {
            auto *s = static_cast<Src *>(gif->UserData);
            int k = int(std::min<size_t>(size_t(n), s->Bytes->size() - s->Pos));
            std::memcpy(buf, s->Bytes->data() + s->Pos, size_t(k));
            s->Pos += size_t(k);
            return k;
        };
        int error = 0;
        GifFileType *gif = DGifOpen(&src, reader, &error);
        DGifSlurp(gif);
        benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits[0]);
        DGifCloseFile(gif, &error);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    ReportPeak(state);
}

// Every frame decoded, as DGifSlurp does.
void OursAllFrames(benchmark::State &state, const std::vector<uint8_t> &bytes)
{
    for (auto _ : state) {
        TGIFImage image;
        image.LoadFromData(bytes.data(), bytes.size());
        for (int i = 0; i < image.Images().Count(); ++i)
            benchmark::DoNotOptimize(image.Images()[i]->Data()[0]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    ReportPeak(state);
}

// What a document does with a picture: the still image (first frame on the screen).
void OursStill(benchmark::State &state, const std::vector<uint8_t> &bytes)
{
    for (auto _ : state) {
        TGIFImage image;
        image.LoadFromData(bytes.data(), bytes.size());
        QImage still = image.StillImage();
        benchmark::DoNotOptimize(still.constBits());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    ReportPeak(state);
}

// Reducing a 2000 x 2000 picture to 256 octree colours (method 7), looked up through the
// nearest-colour cache; the red channel lies at or above 128, or below it. Both should take
// the same time.
QImage Smooth(int redBase)
{
    QImage image(2000, 2000, QImage::Format_RGB32);
    for (int y = 0; y < 2000; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < 2000; ++x)
            row[x] = qRgb(redBase + x * 127 / 1999, y * 255 / 1999, (x + y) % 64);
    }
    return image;
}

void Reduce(benchmark::State &state, int redBase)
{
    QImage source = Smooth(redBase);
    for (auto _ : state) {
        QImage reduced = ReduceColors(source, 7, 0, 8);
        benchmark::DoNotOptimize(reduced.constBits());
    }
    ReportPeak(state);
}

} // namespace

BENCHMARK_CAPTURE(Reduce, RedHigh, 128)->Name("Reduce/RedFrom128")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Reduce, RedLow, 0)->Name("Reduce/RedBelow128")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Giflib, Noise, Noise())->Name("Giflib/Noise")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursAllFrames, Noise, Noise())->Name("Ours/Noise")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursStill, Noise, Noise())->Name("OursStill/Noise")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Giflib, Movie, Movie())->Name("Giflib/Movie")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursAllFrames, Movie, Movie())->Name("Ours/Movie")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursStill, Movie, Movie())->Name("OursStill/Movie")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
