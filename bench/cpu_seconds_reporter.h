// The benchmarks' console output as usual, plus the CPU seconds per
// iteration of every run, for the summary a benchmark prints after its runs.
// CPU time, because wall time on a shared build machine mostly measures the
// other jobs.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class CpuSecondsReporter : public benchmark::ConsoleReporter {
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

// Runs the benchmarks the command line selects through reporter; false when
// the command line holds an argument the library does not know.
inline bool RunBenchmarks(int &argc, char **argv, CpuSecondsReporter &reporter)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}
