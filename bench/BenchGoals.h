#pragma once
// Runs a benchmark program and then prints each goal's ratio beside the goal, from the runs of
// the same process. A goal compares one run with its baseline: a time ratio ("at most 1.5x"),
// a time difference ("at most 2 us more") or a rate ratio ("at least 6x"). Missing runs (a
// filter, a skipped run) print as not measured. Nothing fails on a missed goal: machines differ.
#include <benchmark/benchmark.h>
#include <unistd.h>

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
            m_ns[name] = run.GetAdjustedRealTime() * TimeUnitFactor(run.time_unit);
            m_cpuNs[name] = run.GetAdjustedCPUTime() * TimeUnitFactor(run.time_unit);
            auto rate = run.counters.find("items_per_second");
            if (rate != run.counters.end()) m_rate[name] = rate->second.value;
        }
    }
    bool Ns(const std::string& name, double* ns) const { return Find(m_ns, name, ns); }
    bool Rate(const std::string& name, double* rate) const { return Find(m_rate, name, rate); }
    bool CpuNs(const std::string& name, double* ns) const { return Find(m_cpuNs, name, ns); }

private:
    static double TimeUnitFactor(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kSecond: return 1e9;
            case benchmark::kMillisecond: return 1e6;
            case benchmark::kMicrosecond: return 1e3;
            default: return 1.0;
        }
    }
    // With repetitions, the median of the runs.
    static bool Find(const std::map<std::string, double>& in, const std::string& name, double* value) {
        auto it = in.find(name + "_median");
        if (it == in.end()) it = in.find(name);
        if (it == in.end()) return false;
        *value = it->second;
        return true;
    }
    std::string m_prefix;
    std::map<std::string, double> m_ns;
    std::map<std::string, double> m_cpuNs;
    std::map<std::string, double> m_rate;
};

inline void PrintGoals(const Reporter& reporter, const std::vector<Goal>& goals) {
    std::printf("\n%-58s %12s   %s\n", "goal", "measured", "limit");
    for (const Goal& goal : goals) {
        double a = 0, b = 0;
        bool haveBoth = false;
        if (goal.kind == Goal::kRateRatioAtLeast) {
            haveBoth = reporter.Rate(goal.measured, &a) && reporter.Rate(goal.baseline, &b);
        } else if (goal.kind == Goal::kCpuRatioAtMost) {
            haveBoth = reporter.CpuNs(goal.measured, &a) && reporter.CpuNs(goal.baseline, &b);
        } else {
            haveBoth = reporter.Ns(goal.measured, &a) && reporter.Ns(goal.baseline, &b);
        }
        if (!haveBoth || (goal.kind != Goal::kTimeDifferenceAtMostNs && b <= 0)) {
            std::printf("%-58s %12s   (not measured)\n", goal.what.c_str(), "-");
            continue;
        }
        switch (goal.kind) {
            case Goal::kTimeRatioAtMost:
            case Goal::kCpuRatioAtMost:
                std::printf("%-58s %11.2fx   <= %.2fx  %s\n", goal.what.c_str(), a / b, goal.limit,
                            a / b <= goal.limit ? "met" : "MISSED");
                break;
            case Goal::kTimeDifferenceAtMostNs:
                std::printf("%-58s %+9.0f ns   <= %+.0f ns  %s\n", goal.what.c_str(), a - b, goal.limit,
                            a - b <= goal.limit ? "met" : "MISSED");
                break;
            case Goal::kRateRatioAtLeast:
                std::printf("%-58s %11.2fx   >= %.2fx  %s\n", goal.what.c_str(), a / b, goal.limit,
                            a / b >= goal.limit ? "met" : "MISSED");
                break;
        }
    }
}

// main() of a program with goals; extra arguments come before the command line's, so the
// command line still wins.
inline int Main(int argc, char** argv, const std::vector<Goal>& goals, std::vector<std::string> defaults = {}) {
    std::vector<char*> args{argv[0]};
    for (std::string& d : defaults) args.push_back(&d[0]);
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintGoals(reporter, goals);
    return 0;
}

}  // namespace benchgoals
