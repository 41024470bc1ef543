#pragma once

#include <vector>

#include <QPoint>
#include <QSize>
#include <QWidget>

#include "app/editor/window/FloatingImageViewerModel.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QFrame;

namespace ovelmere {

class ExifInfoView;
class SinglePhotoDownloadOverlay;

// The picture area of a viewer: the photo fitted on the backdrop with 8 points around it.
class FloatingViewerPicture : public QWidget {
    Q_OBJECT
public:
    explicit FloatingViewerPicture(QWidget* parent = nullptr);
    void setImage(QImage image);
    const QImage& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image{};
};

// The content of one viewer window: the picture (or a loading or download pill, or "No preview
// available"), the details pane on either side, the fallback banner, the pane placement button
// and the context menu. It follows the model; Escape is the window's.
class FloatingImageViewerContentView : public QWidget {
    Q_OBJECT
public:
    FloatingImageViewerContentView(FloatingImageViewerModel& model, double textScale, QWidget* parent = nullptr);

    FloatingViewerPicture* picture() const { return m_picture; }
    SinglePhotoDownloadOverlay* pill() const { return m_pill; }
    QWidget* noPreview() const { return m_noPreview; }
    QLabel* noPreviewReason() const { return m_noPreviewReason; }
    QLabel* banner() const { return m_banner; }
    QToolButton* placementButton() const { return m_placement; }
    QScrollArea* detailsPane() const { return m_pane; }
    // The context menu as it would open now; the caller owns it.
    QMenu* buildContextMenu(QWidget* parent);
    // The user's text size changed: the pills, the no-preview block and the banner follow it.
    void setTextScale(double textScale);
    QLabel* noPreviewTitle() const { return m_noPreviewTitle; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void placeOverlays();

    FloatingImageViewerModel& m_model;
    double m_textScale;
    QWidget* m_imageArea = nullptr;
    FloatingViewerPicture* m_picture = nullptr;
    SinglePhotoDownloadOverlay* m_pill = nullptr;
    QWidget* m_noPreview = nullptr;
    QLabel* m_noPreviewTitle = nullptr;
    QLabel* m_noPreviewReason = nullptr;
    QLabel* m_banner = nullptr;
    QToolButton* m_placement = nullptr;
    QScrollArea* m_pane = nullptr;
    ExifInfoView* m_details = nullptr;
    QFrame* m_leftDivider = nullptr;
    QFrame* m_rightDivider = nullptr;
};

class FloatingImageViewerWindowController;

// A free-standing window showing one photo; Escape closes it as its close button does.
class FloatingImageViewerWindow : public QWidget {
    Q_OBJECT
public:
    explicit FloatingImageViewerWindow(FloatingImageViewerWindowController& controller);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    FloatingImageViewerWindowController& m_controller;
};

// Owns one viewer window and its model. Any number are open at once, one per opened photo,
// never reused; the first opens centred on the screen and later ones cascade from it.
class FloatingImageViewerWindowController : public QObject {
    Q_OBJECT
public:
    FloatingImageViewerWindowController(coreapi::ImageRecord record, FloatingViewerServices services);
    ~FloatingImageViewerWindowController() override;

    // Creates a controller, keeps it among the open viewers, places its window and shows it.
    static FloatingImageViewerWindowController* openViewer(coreapi::ImageRecord record, FloatingViewerServices services);
    static const std::vector<FloatingImageViewerWindowController*>& openViewers();
    // The window's content size for a record on a screen with this visible area.
    static QSize initialContentSize(const coreapi::ImageRecord& record, const QRect& visibleFrame);
    static QPoint cascadePoint();

    FloatingImageViewerWindow* window() const { return m_window; }
    FloatingImageViewerModel& model() { return *m_model; }
    FloatingImageViewerContentView* contentView() const { return m_content; }

    // The window closed: the controller leaves the open viewers and goes.
    void windowClosed();

private:
    FloatingImageViewerModel* m_model = nullptr;
    FloatingImageViewerWindow* m_window = nullptr;
    FloatingImageViewerContentView* m_content = nullptr;
    platform::Preferences* m_preferences = nullptr;
    uint64_t m_textSizeObserver = 0;
};

}  // namespace ovelmere
