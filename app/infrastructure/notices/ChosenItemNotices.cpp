/*
 * Supplies the wording for notices about items chosen for import: grammatical forms that fit the
 * count, locale-formatted numbers and capped path lists. Sentences are put together from
 * ChosenItemWords, while sections are appended to a list that the caller owns.
 */
#include "app/infrastructure/notices/ChosenItemNotices.h"

#include <algorithm>
#include <cctype>

#include <QLocale>

namespace ovelmere {
namespace {

constexpr size_t kListedPaths = 32;

std::string listedPaths(const std::vector<std::string>& items)
{
    std::string text;
    const size_t shown = std::min(items.size(), kListedPaths);
    for (size_t index = 0; index < shown; ++index)
        text += (index == 0 ? "" : "\n") + items[index];
    // With 40 items, 32 are listed and "8 more." follows; with exactly 32 this line is left out.
    if (items.size() > kListedPaths)
        text += "\n" + formattedCount(static_cast<int64_t>(items.size() - kListedPaths)) + " more.";
    return text;
}

}  // namespace

ChosenItemWords::ChosenItemWords(int64_t count, int64_t total)
{
    // A count of 0 takes the plural branch: 0 of 5 reads "Some chosen items".
    const bool all = count == total;
    if (count == 1) {
        subject = all ? "The chosen item" : "One chosen item";
        they = "it";
        them = "it";
        was = "was";
        their = "its";
    } else {
        subject = all ? "The chosen items" : "Some chosen items";
        they = "they";
        them = "them";
        was = "were";
        their = "their";
    }
    object = subject;
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    // Index 0 exists, since both branches set a non-empty subject.
    object[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(object[0])));
}

std::string formattedCount(int64_t count)
{
    return QLocale().toString(static_cast<qlonglong>(count)).toStdString();
}

void appendChosenItemsSection(const std::string& title, const std::vector<std::string>& items,
                              std::vector<std::string>& sections)
{
    sections.push_back(title + " (" + formattedCount(static_cast<int64_t>(items.size())) + ")\n" + listedPaths(items));
}

std::string couldNotImportJustNowSentence(const ChosenItemWords& words, const std::string& reason)
{
    return words.subject + " could not be imported just now, because " + reason + ". Choose " + words.them
           + " again with File > Import when that is done.";
}

}  // namespace ovelmere
