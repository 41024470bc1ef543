#pragma once

#include <functional>

#include <QWidget>

namespace ovelmere {

// Widths in points of the four-panel split: sources, dates, gallery and detail.
struct StablePanelSplitConfiguration {
    bool sourcesCollapsed = false;
    bool datesCollapsed = false;
    bool detailCollapsed = false;
    double collapsedWidth = 28;
    double sourcesPreferredWidth = 220;
    double datesPreferredWidth = 200;
    double detailPreferredWidth = 300;
    int detailWidthRequestToken = 0;
    double sidebarMinimumWidth = 150;
    double sourcesDragMinimumWidth = 170;
    double sidebarMaximumWidth = 420;
    double detailMinimumWidth = 240;
    double detailMaximumWidth = 560;
    double galleryHardMinimumWidth = 320;
};

struct StablePanelWidths {
    double sources = 0;
    double dates = 0;
    double gallery = 0;
    double detail = 0;
};

inline constexpr double kPanelDividerWidth = 6;

// Lays out `totalWidth` from the remembered widths: the gallery takes what is left, and the
// side panels give way (detail, then dates, then sources) only to keep the gallery at its
// hard minimum. Nothing is ever negative.
StablePanelWidths layoutStablePanels(const StablePanelSplitConfiguration& configuration, double totalWidth,
                                     double requestedSources, double requestedDates, double requestedDetail);

// The largest width a drag may give a side bar or the detail panel.
double sidebarDragMaximum(const StablePanelSplitConfiguration& configuration, double totalWidth,
                          double otherSidebarWidth, double requestedDetail);
double detailDragMaximum(const StablePanelSplitConfiguration& configuration, double totalWidth,
                         double requestedSources, double requestedDates);

// A four-panel horizontal split that keeps each side panel's width as the user set it:
// resizing the window changes only the gallery until it reaches its hard minimum.
class StablePanelSplitView : public QWidget {
    Q_OBJECT
public:
    StablePanelSplitView(QWidget* sources, QWidget* dates, QWidget* gallery, QWidget* detail,
                         QWidget* parent = nullptr);

    void setConfiguration(const StablePanelSplitConfiguration& configuration);
    const StablePanelSplitConfiguration& configuration() const { return m_configuration; }
    StablePanelWidths currentWidths() const;
    // A divider drag of `dx` points from its position when the drag began: 0 sources, 1 dates, 2 detail.
    void beginDrag(int divider);
    void dragBy(int divider, double dx);

signals:
    void sourcesWidthChanged(double width);
    void datesWidthChanged(double width);
    void detailWidthChanged(double width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    double limitedSources() const;
    double limitedDates() const;

    QWidget* m_panels[4] = {};
    QWidget* m_dividers[3] = {};
    StablePanelSplitConfiguration m_configuration{};
    double m_requestedSources = 0;
    double m_requestedDates = 0;
    double m_requestedDetail = 0;
    double m_dragStart[3] = {0, 0, 0};
    bool m_configuredByOwner = false;
};

}  // namespace ovelmere
