// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Google Benchmark's console table (in colour only on a terminal), keeping the median of every
// benchmark and of its counters for the summary a benchmark prints against its targets.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

class MedianReporter : public benchmark::ConsoleReporter
{
public:
    MedianReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
                !run.error_occurred) {
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
                for (const auto& [name, counter] : run.counters) {
                    counterMedians[run.run_name.function_name][name] = counter.value;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians; // milliseconds, by the benchmark's name
    // The median of each counter, by the benchmark's name and the counter's.
    std::map<std::string, std::map<std::string, double>> counterMedians;
};
