// Speed of BuildIndex against pugixml's default parse of the same document,
// at several sizes so that the growth with size shows. The summary after the
// runs prints both throughputs and their ratio; nothing here fails on time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "xml_document.h"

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

BENCHMARK(BM_BuildIndex)->Apply(Sizes);
BENCHMARK(BM_Pugixml)->Apply(Sizes);
BENCHMARK(BM_PugixmlUtf16)->Apply(Sizes);

// Console output as usual, plus the CPU seconds per iteration of every run for
// the summary: CPU time, because wall time on a shared build machine mostly
// measures the other jobs.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds; // "BM_BuildIndex/10240" -> CPU seconds per iteration

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds[run.benchmark_name()] = run.cpu_accumulated_time / static_cast<double>(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

void PrintSummary(const SummaryReporter &reporter)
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

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintSummary(reporter);
    return 0;
}
