#pragma once

#include <optional>

#include <QObject>
#include <QRect>
#include <QSize>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

class QTimer;
class QWidget;

namespace ovelmere {

// The widths of the Photos tab's three side panels (sources, dates, the floating detail
// panel), their collapse switches and how the main window is widened, never narrowed, so that
// the configuration a switch produces fits on screen. Widths are in points. Main thread.
class GalleryPanelLayout : public QObject {
    Q_OBJECT
public:
    static constexpr double collapsedStripWidth = 44;
    static constexpr double panelFloatGap = 8;
    static constexpr double panelCornerRadius = 12;
    static constexpr double detailPanelMinWidth = 320;
    static constexpr double detailPanelDefaultWidth = 456;
    static constexpr double detailPanelLandscapeWidth = 612;
    static constexpr double detailPanelMaxWidth = 680;
    static constexpr double galleryHardMinimumWidth = 480;
    static constexpr double splitDividerAllowance = 12;
    static constexpr double galleryFrameInset = 8;

    explicit GalleryPanelLayout(QObject* parent = nullptr);

    // The window fitted to a required content width; none leaves windows alone (tests).
    void setWindow(QWidget* window) { m_window = window; }
    void setTextScale(double scale) { m_textScale = scale; }

    bool sourcesPanelCollapsed() const { return m_sourcesCollapsed; }
    bool datesPanelCollapsed() const { return m_datesCollapsed; }
    bool detailPanelCollapsed() const { return m_detailCollapsed; }
    // Opening the sources panel closes the dates panel and the other way round; the window is
    // fitted first, for the configuration the switch produces, unless a width drag holds it.
    void setSourcesPanelCollapsed(bool collapsed);
    void setDatesPanelCollapsed(bool collapsed);
    void setDetailPanelCollapsed(bool collapsed);

    double sourcesPanelOpenWidth() const { return m_sourcesOpenWidth; }
    double datesPanelOpenWidth() const { return m_datesOpenWidth; }
    void splitSourcesWidthChanged(double width) { m_sourcesOpenWidth = width; }
    void splitDatesWidthChanged(double width) { m_datesOpenWidth = width; }
    // A divider drag of the detail column, clamped into 320 … 680.
    void splitDetailWidthChanged(double width);

    // The detail panel's record and its decoded picture's size, when one is shown.
    void setDetailRecord(std::optional<coreapi::ImageRecord> record, std::optional<QSize> decodedSize = {});
    bool detailPanelIsLandscape() const;
    static double preferredDetailPanelWidth(const coreapi::ImageRecord& record);
    // The detail panel's width now: the strip when collapsed, else the dragged width, else
    // the landscape or default width.
    double currentDetailWidth() const;
    // The detail panel's width when open: the dragged width, else the landscape or default width.
    double openDetailWidth() const;
    std::optional<double> detailPanelWidthOverride() const { return m_widthOverride; }
    int detailPanelWidthRequestToken() const { return m_widthRequestToken; }
    bool detailPanelAspectResizeActive() const { return m_aspectResizeActive; }
    double detailPanelImageRegionHeight() const { return m_imageRegionHeight; }
    void setDetailPanelImageRegionHeight(double height) { m_imageRegionHeight = height; }

    // The user drags the detail panel's edge; while dragging and for 0.5 s after, panel
    // switches do not resize the window.
    void detailPanelPreferredWidthChanged(double width);
    void detailPanelPreferredWidthChangeEnded();
    // Another photo is shown in the panel: its size state starts over.
    void resetDetailPanelSizing();
    // Another photo is about to be shown beside the selection: a width the user dragged stays,
    // else the width in force for the photo shown now is kept from then on.
    void keepDetailPanelWidth();

    double requiredWindowWidth(bool sourcesCollapsed, bool datesCollapsed, double panelWidth) const;
    double currentRequiredWindowWidth() const;
    // Widens the window to hold `width` of content, within the screen's visible area, and
    // moves it inside that area; a full-screen window is left alone.
    void fitWindow(double width) const;
    // The frame a window gets: never narrower than `frame`, at most the visible area, moved
    // inside it. `chrome` is what the frame adds to the content's width. Pure.
    static QRect fittedFrame(const QRect& frame, double chrome, double contentWidth, const QRect& visible);

signals:
    void changed();
    // The detail panel's collapse flag changed; sent after `changed`.
    void detailPanelCollapsedChanged(bool collapsed);

private:
    void fitFor(bool sourcesCollapsed, bool datesCollapsed, double panelWidth) const;

    QWidget* m_window = nullptr;
    QTimer* m_aspectRelease = nullptr;
    double m_textScale = 1;
    bool m_sourcesCollapsed = true;
    bool m_datesCollapsed = true;
    bool m_detailCollapsed = true;
    double m_sourcesOpenWidth = 320;
    double m_datesOpenWidth = 260;
    std::optional<double> m_widthOverride{};
    int m_widthRequestToken = 0;
    bool m_aspectResizeActive = false;
    double m_imageRegionHeight = -1;
    std::optional<coreapi::ImageRecord> m_record{};
    std::optional<QSize> m_decodedSize{};
};

}  // namespace ovelmere
