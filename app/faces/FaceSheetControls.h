#pragma once

#include <functional>

#include <QPushButton>
#include <QWidget>

namespace ovelmere::faces {

// The face sheets' two buttons: the primary one starts the search or saves, the secondary one
// cancels. Fixed sizes (not scaled): at least 88 (primary) or 82 (secondary) by 32 points, one
// line, the label at its ideal width, a 1-point outline on a 6-point rounded rectangle.
class FaceRecognitionButton : public QPushButton {
    Q_OBJECT
public:
    enum class Role { primary, secondary };
    FaceRecognitionButton(const QString& title, Role role, QWidget* parent = nullptr);

    Role role() const { return m_role; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The fill, outline and text colours for the current enabled and pressed state.
    struct Look {
        QColor fill, outline, text;
    };
    Look look() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Role m_role;
};

// A transparent layer that turns a press of any mouse button into one call of `onClick`; it
// draws nothing and takes presses anywhere in its frame.
class FaceRecognitionClickCatcher : public QWidget {
    Q_OBJECT
public:
    explicit FaceRecognitionClickCatcher(std::function<void()> onClick = {}, QWidget* parent = nullptr);
    void setOnClick(std::function<void()> onClick) { m_onClick = std::move(onClick); }

protected:
    // The second press of a double click reaches this too (QWidget's double-click handling).
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void()> m_onClick;
};

}  // namespace ovelmere::faces
