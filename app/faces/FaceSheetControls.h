#pragma once

#include <functional>
#include <vector>

#include <QPushButton>
#include <QWidget>

class QButtonGroup;
class QLabel;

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

// A colour as a style-sheet value, alpha included.
QString styleSheetColour(const QColor& colour);

// A small label over a sheet's control: caption size times `scale`, in the secondary text colour.
QLabel* faceSheetCaption(const QString& text, double scale = 1.0);

// A labelled segmented choice: `label` over side-by-side exclusive segments, one per title, the
// current one filled with the selection colour. A segment is at least `minimumWidth` × scale
// wide plus 8 × scale padding each side and 28 × scale high; `help` (one per title, or empty)
// becomes each segment's tool tip. `group` receives the segments with their index as id.
QWidget* faceSheetSegmentColumn(const QString& label, QButtonGroup*& group, const std::vector<QString>& titles,
                                const std::vector<QString>& help, int minimumWidth, int current, double scale);

}  // namespace ovelmere::faces
