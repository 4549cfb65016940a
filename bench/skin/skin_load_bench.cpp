// The skin reading the window does before it shows: the three description
// files loaded, the texts of one language taken from Strings.xml, the four
// picture names and the three button descriptions looked up. Each skin here
// is hostile: all three files of one shape, just under the size limit, beside
// the default skin for comparison. It prints milliseconds of CPU per start;
// nothing here fails on time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "skin_documents.h"
#include "skin_limits.h"
#include "skin_texts.h"
#include "cpu_seconds_reporter.h"
#include "utf8_text.h"

namespace {

// A file of the shape: head, then opening n times, then closing n times.
struct SkinShape {
    const char *name;
    std::string head, opening, closing;
};

// The shapes that cost the reader or the lookups the most: repairs of
// unended and stray markup, and groups nested or spread as far as a file of
// this size allows, which each lookup walks.
const std::vector<SkinShape> SHAPES = {
    {"stray end tags", "<SKIN>", "<MAIN><LANG_de></x>", ""},
    {"unended groups with items", "<SKIN>", "<MAIN><NORMAL>a.bmp</NORMAL><LANG_de>", ""},
    {"groups nested, no items", "<SKIN>", "<MAIN><x/>", "</MAIN>"},
    {"one group, many children", "<SKIN><MAIN><LANG_de>", "<TITLE_X>t</TITLE_X>", ""},
};

std::string Folder(const std::string &shape)
{
    std::string name = shape;
    for (char &c : name)
        if (c == ' ' || c == ',')
            c = '_';
    return (std::filesystem::temp_directory_path() / ("q7n0_skin_bench_" + name)).string() + "/";
}

// Writes the three files of the shape, each just under the size limit.
std::string WriteSkin(const SkinShape &shape)
{
    const std::string folder = Folder(shape.name);
    std::filesystem::create_directories(folder);
    const size_t count = (static_cast<size_t>(SKIN_DOCUMENT_MAX_BYTES) - shape.head.size()) /
                         (shape.opening.size() + shape.closing.size());
    std::string text = shape.head;
    for (size_t i = 0; i < count; ++i)
        text += shape.opening;
    for (size_t i = 0; i < count; ++i)
        text += shape.closing;
    for (const char *file : {"Skins.xml", "Buttons.xml", "Strings.xml"})
        std::ofstream(folder + file, std::ios::binary) << text;
    return folder;
}

// What the window reads from its skin before it shows, in the same order.
void ReadSkinAsTheWindowDoes(const std::u16string &folder)
{
    SkinDocuments skin;
    LoadSkinDocuments(skin, folder);
    Texts texts;
    LoadTexts(texts, skin.stringsDocument, u"de");
    for (const char16_t *item : {u"NORMAL", u"DOWN", u"OVER", u"BAR"}) {
        benchmark::DoNotOptimize(GetLocalizedSkinItem(skin.skinsDocument, u"de", item));
        benchmark::DoNotOptimize(GetSkinItem(skin.skinsDocument, u"MAIN", item));
    }
    for (const char16_t *item : {u"BUTTON_UPDATE", u"BUTTON_CANCEL", u"BUTTON_OFFSITE"})
        benchmark::DoNotOptimize(GetSkinItem(skin.buttonsDocument, u"MAIN", item));
}

void BM_DefaultSkin(benchmark::State &state)
{
    const std::u16string folder = Utf8ToUtf16(std::string(Q7N0_ASSETS_DIR) + "/");
    for (auto _ : state)
        ReadSkinAsTheWindowDoes(folder);
}

void BM_HostileSkin(benchmark::State &state)
{
    const std::u16string folder = Utf8ToUtf16(WriteSkin(SHAPES[static_cast<size_t>(state.range(0))]));
    for (auto _ : state)
        ReadSkinAsTheWindowDoes(folder);
}

void Shapes(benchmark::internal::Benchmark *benchmark)
{
    for (size_t shape = 0; shape < SHAPES.size(); ++shape)
        benchmark->Arg(static_cast<long>(shape));
    benchmark->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_DefaultSkin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileSkin)->Apply(Shapes);

void PrintSummary(const CpuSecondsReporter &reporter)
{
    std::printf("\n%-28s %12s\n", "skin beside the window", "ms per start");
    const auto found = reporter.seconds.find("BM_DefaultSkin");
    if (found != reporter.seconds.end())
        std::printf("%-28s %12.2f\n", "default skin", found->second * 1e3);
    for (size_t shape = 0; shape < SHAPES.size(); ++shape) {
        const auto hostile = reporter.seconds.find("BM_HostileSkin/" + std::to_string(shape));
        if (hostile != reporter.seconds.end())
            std::printf("%-28s %12.2f\n", SHAPES[shape].name, hostile->second * 1e3);
    }
    std::printf("CPU time to read the skin before the window shows; each hostile skin has three files of\n"
                "at most %lld bytes, the size limit.\n",
                SKIN_DOCUMENT_MAX_BYTES);
}

} // namespace

int main(int argc, char **argv)
{
    CpuSecondsReporter reporter;
    if (!RunBenchmarks(argc, argv, reporter))
        return 1;
    PrintSummary(reporter);
    for (const SkinShape &shape : SHAPES)
        std::filesystem::remove_all(Folder(shape.name));
    return 0;
}
