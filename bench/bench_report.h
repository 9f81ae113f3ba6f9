// What the benchmarks share: order statistics of repeated measurements and
// the table of figures, measured values, goals and verdicts they print.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// The short run that the test scripts make (VARDELUNE_BENCH_SHORT=1, as the
// target run_bench_short sets it): fewer and shorter samples, every figure
// and verdict still shown.
inline bool ShortRun() {
    const char* value = std::getenv("VARDELUNE_BENCH_SHORT");
    return value != nullptr && *value != '\0' && *value != '0';
}

// The value below which `fraction` of the samples lie (nearest rank); NaN
// without samples, so that no goal counts as met on nothing.
inline double Quantile(std::vector<double> samples, double fraction) {
    if (samples.empty()) return std::numeric_limits<double>::quiet_NaN();
    std::sort(samples.begin(), samples.end());
    const auto rank = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(rank, samples.size() - 1)];
}

inline double Median(const std::vector<double>& samples) { return Quantile(samples, 0.5); }
inline double Worst(const std::vector<double>& samples) { return Quantile(samples, 1.0); }

inline std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

struct Row {
    std::string figure;
    std::string measured;
    std::string goal;              // empty for a figure shown for context
    std::optional<bool> met = {};  // no verdict without a goal
};

inline void PrintTable(std::FILE* out, const std::string& title, const std::vector<Row>& rows) {
    std::size_t widths[3] = {6, 8, 4};
    for (const Row& row : rows) {
        widths[0] = std::max(widths[0], row.figure.size());
        widths[1] = std::max(widths[1], row.measured.size());
        widths[2] = std::max(widths[2], row.goal.size());
    }
    auto line = [&](const std::string& a, const std::string& b, const std::string& c, const char* d) {
        std::fprintf(out, "  %-*s  %*s  %-*s  %s\n", static_cast<int>(widths[0]), a.c_str(),
                     static_cast<int>(widths[1]), b.c_str(), static_cast<int>(widths[2]), c.c_str(), d);
    };
    std::fprintf(out, "\n%s\n", title.c_str());
    line("figure", "measured", "goal", "verdict");
    line(std::string(widths[0], '-'), std::string(widths[1], '-'), std::string(widths[2], '-'), "-------");
    for (const Row& row : rows) line(row.figure, row.measured, row.goal, !row.met ? "" : *row.met ? "met" : "MISSED");
    std::fflush(out);
}

}  // namespace bench
