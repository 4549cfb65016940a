// Speed of BuildIndex against pugixml's default parse of the same document,
// at several sizes so that the growth with size shows, and BuildIndex on
// malformed shapes that need the most repair beside the skin-like document of
// the same size. The summaries after the runs print throughputs, ratios and
// the time per byte; nothing here fails on time.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "xml_document.h"
#include "cpu_seconds_reporter.h"
#include "utf8_text.h"

namespace {

constexpr long KIB = 1024;
const std::vector<long> sizesKib = {1024, 2560, 5120, 10240};

// A skin-like document of at least the given number of bytes, all ASCII so
// that its UTF-8 bytes and its UTF-16 units count the same.
std::string MakeDocument(long bytes)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Skins>\n";
    for (int block = 0; static_cast<long>(text.size()) < bytes; ++block) {
        const std::string n = std::to_string(block);
        text += "  <!-- skin " + n + " -->\n  <Skin name=\"skin" + n + "\" version='1." + n + "'>\n";
        text += "    <Window width=\"400\" height=\"300\" background=\"skins\\main" + n + ".bmp\"/>\n";
        text += "    <Button id=\"update\" x=\"10\" y=\"20\" normal=\"skins/b_n.bmp\" tooltip=\"Update &amp; "
                "restart\">Update firmware</Button>\n";
        text += "    <Strings>\n";
        for (int s = 0; s < 4; ++s)
            text +=
                "      <String id=\"s" + std::to_string(s) + "\">Click update to begin &lt;" + n + "&gt;</String>\n";
        text += "      <Note><![CDATA[free <text> here]]></Note>\n    </Strings>\n  </Skin>\n";
    }
    return text + "</Skins>\n";
}

// Documents that keep many elements open and make the builder repair them;
// each is measured at the sizes below beside the skin-like document.
enum Shape {
    SHAPE_WELL_FORMED,  // the skin-like document
    SHAPE_STRAY_END,    // "<a>" n times, then n end tags that close nothing
    SHAPE_UNENDED,      // "<a><b/>" n times, never ended: every child moves up at the end
    SHAPE_OUTER_END,    // "<a><b><c/><d>" n times, then "</a>" n times: each ends the two inside it
    SHAPE_PREFIX_STRAY, // names that an end tag closes by their start, then end tags that close nothing
    SHAPE_COUNT
};
const char *const shapeNames[SHAPE_COUNT] = {"well-formed", "stray end tags", "unended + children", "outer end tags",
                                             "prefix names, strays"};
const std::vector<long> shapeSizesKib = {1024, 4096};

std::string Repeated(const std::string &piece, long bytes)
{
    std::string text;
    text.reserve(static_cast<size_t>(bytes) + piece.size());
    while (static_cast<long>(text.size()) < bytes)
        text += piece;
    return text;
}

// A document of the shape, about the given number of bytes.
std::string MakeShape(int shape, long bytes)
{
    switch (shape) {
    case SHAPE_STRAY_END: return Repeated("<a>", bytes / 2) + Repeated("</b>", bytes / 2);
    case SHAPE_UNENDED: return Repeated("<a><b/>", bytes);
    case SHAPE_OUTER_END: return Repeated("<a><b><c/><d>", bytes * 3 / 4) + Repeated("</a>", bytes / 4);
    case SHAPE_PREFIX_STRAY: return Repeated("<a=b><a[c>", bytes / 2) + Repeated("</a=>", bytes / 2);
    default: return MakeDocument(bytes);
    }
}

struct Texts {
    std::string utf8;
    std::u16string wide;
};

const Texts &TextOfSize(long kib)
{
    static std::map<long, Texts> texts;
    Texts &entry = texts[kib];
    if (entry.utf8.empty()) {
        entry.utf8 = MakeDocument(kib * KIB);
        entry.wide.assign(entry.utf8.begin(), entry.utf8.end());
    }
    return entry;
}

void BM_BuildIndex(benchmark::State &state)
{
    std::u16string text = TextOfSize(state.range(0)).wide;
    for (auto _ : state) {
        XmlDocument document;
        document.docText.swap(text); // hand the text over without copying it
        benchmark::DoNotOptimize(document.BuildIndex());
        benchmark::DoNotOptimize(document.elementCount);
        document.docText.swap(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_Pugixml(benchmark::State &state)
{
    const std::string &text = TextOfSize(state.range(0)).utf8;
    for (auto _ : state) {
        pugi::xml_document document;
        benchmark::DoNotOptimize(document.load_buffer(text.data(), text.size()).status);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// The very UTF-16 text that BuildIndex reads; pugixml converts it to UTF-8 first.
void BM_PugixmlUtf16(benchmark::State &state)
{
    const std::u16string &text = TextOfSize(state.range(0)).wide;
    for (auto _ : state) {
        pugi::xml_document document;
        benchmark::DoNotOptimize(
            document.load_buffer(text.data(), text.size() * 2, pugi::parse_default, pugi::encoding_utf16_le).status);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void Sizes(benchmark::internal::Benchmark *benchmark)
{
    for (long kib : sizesKib)
        benchmark->Arg(kib);
    benchmark->Unit(benchmark::kMillisecond);
}

// One shape at one size; the text is made once, outside the timing.
void BM_BuildIndexShape(benchmark::State &state)
{
    const int shape = static_cast<int>(state.range(0));
    std::u16string text = Utf8ToUtf16(MakeShape(shape, state.range(1) * KIB));
    for (auto _ : state) {
        XmlDocument document;
        document.docText.swap(text);
        benchmark::DoNotOptimize(document.BuildIndex());
        benchmark::DoNotOptimize(document.elementCount);
        document.docText.swap(text);
    }
    state.counters["ns/B"] = benchmark::Counter(
        static_cast<double>(text.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void ShapesAndSizes(benchmark::internal::Benchmark *benchmark)
{
    for (int shape = 0; shape < SHAPE_COUNT; ++shape)
        for (long kib : shapeSizesKib)
            benchmark->Args({shape, kib});
    benchmark->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_BuildIndex)->Apply(Sizes);
BENCHMARK(BM_BuildIndexShape)->Apply(ShapesAndSizes);
BENCHMARK(BM_Pugixml)->Apply(Sizes);
BENCHMARK(BM_PugixmlUtf16)->Apply(Sizes);

void PrintSummary(const CpuSecondsReporter &reporter)
{
    std::printf("\n%10s %12s %14s %14s %8s %16s %14s %8s\n", "size", "bytes", "BuildIndex", "pugixml", "ratio",
                "BuildIndex ns/B", "pugixml UTF-16", "ratio");
    for (long kib : sizesKib) {
        const auto ours = reporter.seconds.find("BM_BuildIndex/" + std::to_string(kib));
        const auto theirs = reporter.seconds.find("BM_Pugixml/" + std::to_string(kib));
        const auto theirsWide = reporter.seconds.find("BM_PugixmlUtf16/" + std::to_string(kib));
        if (ours == reporter.seconds.end() || theirs == reporter.seconds.end() || theirsWide == reporter.seconds.end())
            continue;
        const double bytes = static_cast<double>(TextOfSize(kib).utf8.size());
        const double oursMbps = bytes / ours->second / 1e6, theirsMbps = bytes / theirs->second / 1e6;
        const double theirsWideMbps = bytes / theirsWide->second / 1e6;
        std::printf("%7.1f MiB %12.0f %9.1f MB/s %9.1f MB/s %8.2f %16.3f %9.1f MB/s %8.2f\n",
                    static_cast<double>(kib) / KIB, bytes, oursMbps, theirsMbps, oursMbps / theirsMbps,
                    ours->second * 1e9 / bytes, theirsWideMbps, oursMbps / theirsWideMbps);
    }
    std::printf("CPU time, MB of document characters per second; ratio = BuildIndex / pugixml. pugixml parses\n"
                "the UTF-8 bytes (its own form), then the UTF-16 text BuildIndex reads. A flat ns/B column means\n"
                "linear growth.\n");
}

// CPU ns per byte of each shape at each size, and how much slower than the
// well-formed document of that size it is.
void PrintShapeSummary(const CpuSecondsReporter &reporter)
{
    std::printf("\n%-24s", "BuildIndex ns/B");
    for (long kib : shapeSizesKib)
        std::printf(" %9ld KiB %8s", kib, "x well");
    std::printf("\n");
    for (int shape = 0; shape < SHAPE_COUNT; ++shape) {
        std::printf("%-24s", shapeNames[shape]);
        for (long kib : shapeSizesKib) {
            const auto name = [kib](int s) {
                return "BM_BuildIndexShape/" + std::to_string(s) + "/" + std::to_string(kib);
            };
            const auto ours = reporter.seconds.find(name(shape));
            const auto well = reporter.seconds.find(name(SHAPE_WELL_FORMED));
            if (ours == reporter.seconds.end() || well == reporter.seconds.end()) {
                std::printf(" %13s %8s", "-", "-");
                continue;
            }
            const double bytes = static_cast<double>(MakeShape(shape, kib * KIB).size());
            const double wellBytes = static_cast<double>(MakeShape(SHAPE_WELL_FORMED, kib * KIB).size());
            const double nsPerByte = ours->second * 1e9 / bytes;
            std::printf(" %13.3f %8.2f", nsPerByte, nsPerByte / (well->second * 1e9 / wellBytes));
        }
        std::printf("\n");
    }
    std::printf("CPU time per byte of document characters. The same figure at both sizes means linear growth.\n");
}

} // namespace

int main(int argc, char **argv)
{
    // Keep freed memory in the heap for the next run. Otherwise whether a run
    // gets its tens of MiB of records fresh from the system, paying a page
    // fault per page (more than the build itself on a virtual machine), or
    // from the heap depends on the runs before it, and the figures scatter.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    CpuSecondsReporter reporter;
    if (!RunBenchmarks(argc, argv, reporter))
        return 1;
    PrintSummary(reporter);
    PrintShapeSummary(reporter);
    return 0;
}
