#pragma once

#include <optional>
#include <vector>

#include <QPixmap>
#include <QPointF>
#include <QWidget>

namespace ovelmere {

class FloatingImageEditorModel;

// The Heal workspace's painting surface: the display image at the workspace's zoom, the stroke
// being painted and the brush ring. A finished stroke goes to the model as unit points of the
// shown image with the radius as a fraction of its width, so the brush keeps its size on screen
// whatever the zoom. Main thread.
class EditorHealLayer : public QWidget {
    Q_OBJECT
public:
    explicit EditorHealLayer(FloatingImageEditorModel& model, QWidget* parent = nullptr);

    // The image scaled to `shown`, which becomes the layer's size. The scaled copy is kept until
    // the image or the size changes: at a deep zoom a rescale costs the main thread a large image.
    void setImage(const QImage& image, QSize shown);
    const QPixmap& shownPixmap() const { return m_pixmap; }
    const std::vector<QPointF>& strokePoints() const { return m_strokePoints; }
    const std::optional<QPointF>& hoverLocation() const { return m_hover; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void capture(QPointF at);

    FloatingImageEditorModel& m_model;
    QPixmap m_pixmap{};
    qint64 m_imageKey = 0;  // cacheKey() of the image m_pixmap was scaled from
    std::vector<QPointF> m_strokePoints{};
    std::optional<QPointF> m_hover{};
    bool m_painting = false;
};

}  // namespace ovelmere
