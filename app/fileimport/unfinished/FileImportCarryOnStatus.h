#pragma once

#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <QObject>

#include "app/operationlog/records/StripServiceStates.h"

namespace ovelmere {

// The model of the one status line about carried-on imports: a passing notice, or the first
// waiting line the user has not dismissed. A line whose message changes counts as a new line.
// Main thread.
class FileImportCarryOnStatus : public QObject {
    Q_OBJECT
public:
    explicit FileImportCarryOnStatus(QObject* parent = nullptr) : QObject(parent) {}

    bool isCarryingOnByItself() const { return m_carryingOn; }
    bool holdsLibraryBetweenPasses() const { return m_holdsLibrary; }
    bool passInFlight() const { return m_passInFlight; }
    bool stageInFlight() const { return m_stageInFlight; }
    bool passIsFromEarlierOpening() const { return m_fromEarlierOpening; }
    const std::optional<std::string>& transientNotice() const { return m_notice; }
    bool noticeAnswersClick() const { return m_noticeAnswersClick; }
    const std::vector<FileImportWaitingItem>& waitingItems() const { return m_waiting; }

    // The notice, else the first waiting line not dismissed.
    std::optional<std::string> shownMessage() const;
    // The waiting line shown, when no notice stands in front of it.
    std::optional<FileImportWaitingItem> shownItem() const;
    void dismissShownLine();
    void clearDismissedLines();
    void setCarryingOnByItself(bool carryingOn, bool holdsLibrary);
    void setPassInFlight(bool inFlight, bool fromEarlierOpening);
    void setTransientNotice(std::optional<std::string> notice, bool answersClick);
    // Always announced, even when the lines are the same.
    void setWaitingItems(std::vector<FileImportWaitingItem> items);

    FileImportCarryOnState stripState() const { return {.passInFlight = m_passInFlight,
                                                        .passIsFromEarlierOpening = m_fromEarlierOpening}; }

signals:
    void changed();

private:
    using ShownLine = std::tuple<int64_t, std::string, std::string>;
    static ShownLine shownLine(const FileImportWaitingItem& item) { return {item.runID, item.itemID, item.message}; }
    template <typename T>
    void assign(T& field, T value)
    {
        if (field == value)
            return;
        field = std::move(value);
        emit changed();
    }

    bool m_carryingOn = false;
    bool m_holdsLibrary = false;
    bool m_passInFlight = false;
    std::optional<std::string> m_notice{};
    std::vector<FileImportWaitingItem> m_waiting{};
    std::set<ShownLine> m_dismissed{};
    bool m_stageInFlight = false;
    bool m_fromEarlierOpening = false;
    bool m_noticeAnswersClick = false;
};

}  // namespace ovelmere
