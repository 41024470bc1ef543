/*
 * Writes the text by its length, so it needs no terminating null.
 */
#include "app/infrastructure/ConsoleLine.h"

#include <cstdio>

namespace ovelmere {

void printConsoleLine(std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace ovelmere
