#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "app/help/HelpTopic.h"

namespace ovelmere::help {

// One group of a category in the help sidebar.
struct HelpSidebarGroup {
    // One row of the fixed grouping table.
    struct Definition {
        QString title{};
        std::optional<QString> overview{};
        QStringList ids{};
        QStringList prefixes{};
    };

    QString id{};  // "<category>.<title>", or "<category>.other" for the leftovers
    QString title{};
    std::vector<HelpTopic> topics{};  // never empty; the overview topic first

    // The category's groups over the loaded topics, in table order, then "Other Topics".
    static std::vector<HelpSidebarGroup> groups(HelpCategory category, const std::vector<HelpTopic>& topics);
    static const std::vector<Definition>& definitions(HelpCategory category);
};

}  // namespace ovelmere::help
