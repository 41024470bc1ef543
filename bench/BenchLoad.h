#pragma once

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace ovelmere::bench {

// The machine's 1-, 5- and 15-minute load averages, as `uptime` shows them.
inline std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Prints the load averages with `when` ("start", "end").
inline void printLoad(const char* when)
{
    std::printf("load at %s: %s\n", when, loadAverage().c_str());
}

// The middle value (the upper one of an even count); 0 for none.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace ovelmere::bench
