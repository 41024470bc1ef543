#pragma once

#include <fstream>
#include <string>

namespace ovelmere::bench {

// The machine's 1-, 5- and 15-minute load averages, as `uptime` shows them.
inline std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace ovelmere::bench
