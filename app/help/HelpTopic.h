#pragma once

#include <cstdint>
#include <optional>

#include <QString>

namespace ovelmere::help {

// The sections of the help sidebar and the welcome page's cards, in display order.
enum class HelpCategory { start, importing, finding, organizing, editing, maintaining };

inline constexpr HelpCategory kAllHelpCategories[] = {HelpCategory::start,      HelpCategory::importing,
                                                      HelpCategory::finding,    HelpCategory::organizing,
                                                      HelpCategory::editing,    HelpCategory::maintaining};

QString helpCategoryRawValue(HelpCategory category);
QString helpCategoryTitle(HelpCategory category);
// Exact match of a raw value, letter case included.
std::optional<HelpCategory> helpCategoryFromRawValue(const QString& raw);

// One help topic as read from its file. Topics are equal by `id` alone.
struct HelpTopic {
    QString id{};
    QString title{};
    int64_t order = 1000;
    HelpCategory category = HelpCategory::start;
    QString summary{};
    QString body{};  // the text after the header comments, LF line ends

    friend bool operator==(const HelpTopic& a, const HelpTopic& b) { return a.id == b.id; }
};

// One heading of a topic: its block index, its plain title and its anchor.
struct HelpHeading {
    int64_t index = 0;
    QString title{};
    QString slug;
};

}  // namespace ovelmere::help
