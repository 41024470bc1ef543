/*
 * Converts help categories to and from the raw names used in topic headers and group ids, and
 * supplies their display titles. Raw names are therefore data: changing one stops existing topic
 * headers from matching.
 */
#include "app/help/HelpTopic.h"

namespace ovelmere::help {

QString helpCategoryRawValue(HelpCategory category)
{
    switch (category) {
    case HelpCategory::start: return QStringLiteral("start");
    case HelpCategory::importing: return QStringLiteral("importing");
    case HelpCategory::finding: return QStringLiteral("finding");
    case HelpCategory::organizing: return QStringLiteral("organizing");
    case HelpCategory::editing: return QStringLiteral("editing");
    case HelpCategory::maintaining: return QStringLiteral("maintaining");
    }
    return {};
}

QString helpCategoryTitle(HelpCategory category)
{
    switch (category) {
    case HelpCategory::start: return QStringLiteral("Start Here");
    case HelpCategory::importing: return QStringLiteral("Bring In Photos");
    case HelpCategory::finding: return QStringLiteral("Find Photos");
    case HelpCategory::organizing: return QStringLiteral("Organize and Inspect");
    case HelpCategory::editing: return QStringLiteral("Edit Photos");
    case HelpCategory::maintaining: return QStringLiteral("Maintain the Library");
    }
    return {};
}

// Searches by comparing against helpCategoryRawValue(), so the two directions cannot disagree. A
// new category must also be added to kAllHelpCategories, or its name is not recognised here.
std::optional<HelpCategory> helpCategoryFromRawValue(const QString& raw)
{
    for (HelpCategory category : kAllHelpCategories)
        if (helpCategoryRawValue(category) == raw)
            return category;
    return std::nullopt;
}

}  // namespace ovelmere::help
