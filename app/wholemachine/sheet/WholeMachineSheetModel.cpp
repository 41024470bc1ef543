/*
 * Keeps one line and its first-shown time per drive root, in memory.
 */
#include "app/wholemachine/sheet/WholeMachineSheetModel.h"

namespace ovelmere {

QDateTime WholeMachineSheetModel::activityLineShownAt(const std::string& root, const std::string& line)
{
    auto [entry, added] = m_activityLinesShownAt.try_emplace(root, line, QDateTime::currentDateTime());
    // A different line replaces both, so returning to an earlier line restarts its clock.
    if (!added && entry->second.first != line)
        entry->second = {line, QDateTime::currentDateTime()};
    return entry->second.second;
}

}  // namespace ovelmere
