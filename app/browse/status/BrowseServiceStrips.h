#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QString>

#include "app/operationlog/processingstatus/ProcessingServiceStates.h"

class QLabel;
class QPushButton;
class QWidget;

namespace ovelmere {

class BrowseStatusStack;
class GalleryLongJobStrip;
class NegativeDetectionStripStatus;
class ProcessingStatusSources;
class SearchIndexStripStatus;
struct ProcessingStatusSnapshot;

// The Browse tab's strips of the long-running services, from what they publish: Intelligent
// Culling while it analyses, else the summary of its last pass; the search index while it
// builds, else its failure notice; film-negative detection while it runs, else its summary. A
// summary or notice stays until dismissed. Placed above the page row. Main thread.
class BrowseServiceStrips : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> stopCulling{};
        std::function<void()> dismissCullingSummary{};
        // The failure stage of a culling pass in words.
        std::function<QString(const std::optional<std::string>&)> cullingStageText{};
        std::function<void()> pauseSearchIndex{};
        std::function<void()> dismissSearchIndexFailure{};
        std::function<void()> cancelNegativeDetection{};
        std::function<void()> dismissNegativeSummary{};
    };

    BrowseServiceStrips(BrowseStatusStack& stack, ProcessingStatusSources& sources, Actions actions,
                        double textScale = 1.0, QObject* parent = nullptr);
    // The culling summary and notices made from now on take this UI text scale; the other strips
    // shown follow it themselves.
    Q_INVOKABLE void setTextScale(double textScale);

    GalleryLongJobStrip* cullingStrip() const { return m_culling; }
    QWidget* cullingSummary() const { return m_cullingSummary; }
    QLabel* cullingSummaryText() const { return m_cullingSummaryText; }
    SearchIndexStripStatus* searchIndexStrip() const { return m_searchIndex; }
    // The failure notice and the negatives summary are made anew for each text; none while hidden.
    QWidget* searchIndexFailure() const { return m_searchFailure; }
    NegativeDetectionStripStatus* negativeStrip() const { return m_negatives; }
    QWidget* negativeSummary() const { return m_negativeSummary; }

private:
    void styleCullingSummary();
    void follow(const ProcessingStatusSnapshot& snapshot);

    BrowseStatusStack& m_stack;
    Actions m_actions;
    double m_textScale;
    GalleryLongJobStrip* m_culling = nullptr;
    QWidget* m_cullingSummary = nullptr;
    QLabel* m_cullingSummaryText = nullptr;
    SearchIndexStripStatus* m_searchIndex = nullptr;
    QWidget* m_searchFailureSlot = nullptr;
    QWidget* m_searchFailure = nullptr;
    std::optional<std::string> m_shownFailure{};
    NegativeDetectionStripStatus* m_negatives = nullptr;
    QWidget* m_negativeSummarySlot = nullptr;
    QWidget* m_negativeSummary = nullptr;
    std::optional<NegativeDetectionSummary> m_shownSummary{};
};

}  // namespace ovelmere
