#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include "app/operationlog/processingstatus/ProcessingStatusContent.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ovelmere {

class ProcessingStatusRowView;
class ProcessingStatusSavedResults;
namespace platform {
class Preferences;
}

// The body of the Processing Status panel: the heading, "Show Library" and the row views of each
// kind (several of one kind as one group), live kinds first. Holds no state of its own beyond when each estimated row first showed; it is
// rebuilt from the sources whenever one changes (once per burst). Main thread.
class ProcessingStatusContentView : public QWidget {
    Q_OBJECT
public:
    ProcessingStatusContentView(ProcessingStatusSources& sources, platform::Preferences& preferences,
                                ProcessingStatusSavedResults* savedResults, std::function<void()> showLibrary,
                                QWidget* parent = nullptr);
    ~ProcessingStatusContentView() override;

    // Rebuilds at once (a change schedules a rebuild on the event loop).
    void rebuildNow();
    // The stages in the order shown and the row views of each.
    const std::vector<ProcessingStage>& shownStages() const { return m_shownStages; }
    std::vector<ProcessingStatusRowView*> rowViews() const;
    QPushButton* showLibraryButton() const { return m_showLibrary; }
    double textScale() const { return m_textScale; }

signals:
    // The text size preference changed; the panel's footer follows it.
    void textScaleChanged(double textScale);

private:
    void scheduleRebuild();

    ProcessingStatusSources& m_sources;
    platform::Preferences& m_preferences;
    QPointer<ProcessingStatusSavedResults> m_savedResults;
    std::function<void()> m_showLibraryAction;
    uint64_t m_preferenceObserver = 0;
    bool m_rebuildScheduled = false;
    double m_textScale = 1.1;
    QLabel* m_heading = nullptr;
    QLabel* m_caption = nullptr;
    QPushButton* m_showLibrary = nullptr;
    QVBoxLayout* m_rows = nullptr;
    std::vector<ProcessingStage> m_shownStages;
    std::map<std::string, QDateTime> m_estimateStarts;
};

}  // namespace ovelmere
