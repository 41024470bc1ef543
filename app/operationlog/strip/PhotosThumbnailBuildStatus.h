#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "app/operationlog/processingstatus/ProcessingServiceStates.h"

class QBoxLayout;
class QLabel;
class QProgressBar;

namespace ovelmere {

class StripPauseButton;

// The texts of one row of the thumbnail build item.
struct ThumbnailStripRow {
    std::string text{};
    double fraction = 0;
    bool tinted = false;
    int barBaseWidth = 180;
    std::string accessibleLabel{};
    std::string accessibleValue{};
    bool operator==(const ThumbnailStripRow&) const = default;
};

// The preparing row alone while records are prepared, else the built row and the check row.
std::vector<ThumbnailStripRow> thumbnailStripRows(const ThumbnailBuilderState& builder);

// The status-strip item of a running thumbnail build, with its Pause button in every state.
// Wide: the rows side by side; when that does not fit, stacked with wrapping texts. Main thread.
class PhotosThumbnailBuildStatus : public QWidget {
    Q_OBJECT
public:
    PhotosThumbnailBuildStatus(double textScale, std::function<void()> onPause, QWidget* parent = nullptr);

    void setState(const ThumbnailBuilderState& builder);
    // Fonts, spacings and the bars' widths follow a new UI text scale; the rows are arranged again.
    Q_INVOKABLE void setTextScale(double textScale);
    bool isCompact() const { return m_compact; }
    StripPauseButton* pauseButton() const { return m_pause; }
    std::vector<QLabel*> rowTexts() const { return m_texts; }
    std::vector<QProgressBar*> rowBars() const { return m_bars; }
    std::vector<QWidget*> rowWidgets() const { return m_rowWidgets; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();

    double m_textScale;
    std::function<void()> m_onPause;
    QBoxLayout* m_rows = nullptr;
    StripPauseButton* m_pause = nullptr;
    std::vector<ThumbnailStripRow> m_models;
    std::vector<QWidget*> m_rowWidgets;
    std::vector<QLabel*> m_texts;
    std::vector<QProgressBar*> m_bars;
    bool m_compact = false;
};

}  // namespace ovelmere
