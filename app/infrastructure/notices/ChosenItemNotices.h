#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovelmere {

// Words that make a notice about `count` of `total` chosen items read right: one or many, all or some.
struct ChosenItemWords {
    ChosenItemWords(int64_t count, int64_t total);

    std::string subject{};  // "The chosen item", "One chosen item", "The chosen items", "Some chosen items"
    std::string object{};   // the subject with a lower-case first letter
    std::string they{};
    std::string them{};
    std::string was{};
    std::string their{};
};

// A count with the grouping separators of the user's locale.
std::string formattedCount(int64_t count);

// Adds a section: the title, the count in parentheses, then at most 32 paths and "N more.".
void appendChosenItemsSection(const std::string& title, const std::vector<std::string>& items,
                              std::vector<std::string>& sections);

std::string couldNotImportJustNowSentence(const ChosenItemWords& words, const std::string& reason);

}  // namespace ovelmere
