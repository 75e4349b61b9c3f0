#pragma once
// Runs a benchmark program and then prints each goal's ratio beside the goal, from the runs of
// the same process. A goal compares one run with its baseline: a time ratio ("at most 1.5x"),
// a time difference ("at most 2 us more") or a rate ratio ("at least 6x"). With repetitions the
// medians are compared, and the spread of the two (their standard deviations, combined) is
// printed beside the ratio, so a verdict inside the noise reads as one. Missing runs (a filter,
// a skipped run) print as not measured. Nothing fails on a missed goal: machines differ.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchgoals {

struct Goal {
    // kCpuRatioAtMost compares CPU time per iteration (all threads together): it shows threads
    // waiting on each other even where a busy machine has no free cores to show the rate.
    enum Kind { kTimeRatioAtMost, kTimeDifferenceAtMostNs, kRateRatioAtLeast, kCpuRatioAtMost };
    std::string what;      // printed
    std::string measured;  // run name, as the console shows it (aggregates: "..._median")
    std::string baseline;  // run name
    Kind kind;
    double limit;
};

// The console output, and each run's time per iteration (ns) and items per second kept by name.
class Reporter : public benchmark::ConsoleReporter {
public:
    Reporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}
    // Runs reported from here on are kept under prefix + their name (a program that runs its
    // benchmarks twice, under two settings).
    void SetPrefix(const std::string& prefix) { m_prefix = prefix; }

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = m_prefix + run.benchmark_name();
            m_values[kRealNs][name] = run.GetAdjustedRealTime() * TimeUnitFactor(run.time_unit);
            m_values[kCpuNs][name] = run.GetAdjustedCPUTime() * TimeUnitFactor(run.time_unit);
            auto rate = run.counters.find("items_per_second");
            if (rate != run.counters.end()) m_values[kRate][name] = rate->second.value;
        }
    }
    enum Measure { kRealNs, kCpuNs, kRate };
    // The median with repetitions, else the one run.
    bool Value(Measure measure, const std::string& name, double* value) const {
        return Find(m_values[measure], name + "_median", value) || Find(m_values[measure], name, value);
    }
    // The standard deviation over the repetitions; false without repetitions.
    bool Deviation(Measure measure, const std::string& name, double* value) const {
        return Find(m_values[measure], name + "_stddev", value);
    }

private:
    static double TimeUnitFactor(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kSecond: return 1e9;
            case benchmark::kMillisecond: return 1e6;
            case benchmark::kMicrosecond: return 1e3;
            default: return 1.0;
        }
    }
    static bool Find(const std::map<std::string, double>& in, const std::string& name, double* value) {
        auto it = in.find(name);
        if (it == in.end()) return false;
        *value = it->second;
        return true;
    }
    std::string m_prefix;
    std::map<std::string, double> m_values[3];
};

// The spread of a/b from the two deviations (first-order propagation), as a text: "±4%" for a
// ratio, "±120 ns" for a difference; "one run" without repetitions.
inline std::string Spread(const Reporter& reporter, Reporter::Measure measure, const Goal& goal, double a, double b) {
    double da = 0, db = 0;
    if (!reporter.Deviation(measure, goal.measured, &da) || !reporter.Deviation(measure, goal.baseline, &db)) {
        return "one run";
    }
    char text[32];
    if (goal.kind == Goal::kTimeDifferenceAtMostNs) {
        std::snprintf(text, sizeof text, "+-%.0f ns", std::sqrt(da * da + db * db));
    } else {
        const double ra = a > 0 ? da / a : 0, rb = b > 0 ? db / b : 0;
        std::snprintf(text, sizeof text, "+-%.0f%%", 100.0 * std::sqrt(ra * ra + rb * rb));
    }
    return text;
}

inline void PrintGoals(const Reporter& reporter, const std::vector<Goal>& goals) {
    std::printf("\n%-58s %12s %10s   %s\n", "goal", "measured", "spread", "limit");
    for (const Goal& goal : goals) {
        const Reporter::Measure measure = goal.kind == Goal::kRateRatioAtLeast ? Reporter::kRate
                                          : goal.kind == Goal::kCpuRatioAtMost ? Reporter::kCpuNs
                                                                               : Reporter::kRealNs;
        double a = 0, b = 0;
        const bool haveBoth = reporter.Value(measure, goal.measured, &a) && reporter.Value(measure, goal.baseline, &b);
        if (!haveBoth || (goal.kind != Goal::kTimeDifferenceAtMostNs && b <= 0)) {
            std::printf("%-58s %12s %10s   (not measured)\n", goal.what.c_str(), "-", "-");
            continue;
        }
        const std::string spread = Spread(reporter, measure, goal, a, b);
        switch (goal.kind) {
            case Goal::kTimeRatioAtMost:
            case Goal::kCpuRatioAtMost:
                std::printf("%-58s %11.2fx %10s   <= %.2fx  %s\n", goal.what.c_str(), a / b, spread.c_str(),
                            goal.limit, a / b <= goal.limit ? "met" : "MISSED");
                break;
            case Goal::kTimeDifferenceAtMostNs:
                std::printf("%-58s %+9.0f ns %10s   <= %+.0f ns  %s\n", goal.what.c_str(), a - b, spread.c_str(),
                            goal.limit, a - b <= goal.limit ? "met" : "MISSED");
                break;
            case Goal::kRateRatioAtLeast:
                std::printf("%-58s %11.2fx %10s   >= %.2fx  %s\n", goal.what.c_str(), a / b, spread.c_str(),
                            goal.limit, a / b >= goal.limit ? "met" : "MISSED");
                break;
        }
    }
}

// Repeated, interleaved runs reported as aggregates: every row meets the same machine states,
// and the goals compare medians.
inline std::vector<std::string> Interleaved(int repetitions) {
    return {"--benchmark_repetitions=" + std::to_string(repetitions), "--benchmark_enable_random_interleaving=true",
            "--benchmark_report_aggregates_only=true"};
}

// Initialises Google Benchmark with the program's defaults before the command line's, so the
// command line still wins; false on an unknown argument.
inline bool Initialize(int argc, char** argv, std::vector<std::string> defaults) {
    std::vector<char*> args{argv[0]};
    for (std::string& d : defaults) args.push_back(&d[0]);
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

// main() of a program with goals.
inline int Main(int argc, char** argv, const std::vector<Goal>& goals, std::vector<std::string> defaults = {}) {
    if (!Initialize(argc, argv, std::move(defaults))) return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintGoals(reporter, goals);
    return 0;
}

}  // namespace benchgoals
