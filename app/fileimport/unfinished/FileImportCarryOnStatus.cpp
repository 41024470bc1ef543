/*
 * Picks the one line to show from a notice and a list of waiting lines, and keeps the flags for
 * the running work. Dismissals are kept apart from the waiting list, so setting the same lines
 * again does not bring a dismissed one back. The flag setters emit changed once per field that
 * differs, so a listener can run between two assignments.
 */
#include "app/fileimport/unfinished/FileImportCarryOnStatus.h"

namespace ovelmere {

std::optional<FileImportWaitingItem> FileImportCarryOnStatus::shownItem() const
{
    if (m_notice)
        return std::nullopt;
    for (const FileImportWaitingItem& item : m_waiting)
        if (!m_dismissed.contains(shownLine(item)))
            return item;
    return std::nullopt;
}

std::optional<std::string> FileImportCarryOnStatus::shownMessage() const
{
    if (m_notice)
        return m_notice;
    if (const std::optional<FileImportWaitingItem> item = shownItem())
        return item->message;
    return std::nullopt;
}

void FileImportCarryOnStatus::dismissShownLine()
{
    // One dismissal clears only the notice; a waiting line behind it then shows and needs its own.
    if (m_notice) {
        m_notice.reset();
        m_noticeAnswersClick = false;
        emit changed();
        return;
    }
    if (const std::optional<FileImportWaitingItem> item = shownItem()) {
        m_dismissed.insert(shownLine(*item));
        emit changed();
    }
}

void FileImportCarryOnStatus::clearDismissedLines()
{
    assign(m_dismissed, {});
}

void FileImportCarryOnStatus::setCarryingOnByItself(bool carryingOn, bool holdsLibrary)
{
    assign(m_carryingOn, carryingOn);
    assign(m_holdsLibrary, carryingOn && holdsLibrary);
    // While carrying on, one of the two flags is set and the other cleared: (true, false) sets
    // this one, (true, true) the library one.
    assign(m_stageInFlight, carryingOn && !holdsLibrary);
    if (!carryingOn) {
        assign(m_passInFlight, false);
        assign(m_fromEarlierOpening, false);
    }
}

void FileImportCarryOnStatus::setPassInFlight(bool inFlight, bool fromEarlierOpening)
{
    assign(m_passInFlight, inFlight);
    assign(m_fromEarlierOpening, inFlight && fromEarlierOpening);
    // Between two reads of a pass that carries on by itself the library stays held.
    assign(m_holdsLibrary, m_carryingOn && !inFlight && !m_stageInFlight);
}

void FileImportCarryOnStatus::setTransientNotice(std::optional<std::string> notice, bool answersClick)
{
    assign(m_notice, std::move(notice));
    assign(m_noticeAnswersClick, answersClick);
}

void FileImportCarryOnStatus::setWaitingItems(std::vector<FileImportWaitingItem> items)
{
    m_waiting = std::move(items);
    emit changed();
}

}  // namespace ovelmere
