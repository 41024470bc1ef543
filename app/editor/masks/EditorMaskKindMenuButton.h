#pragma once

#include <QRectF>
#include <QToolButton>

namespace ovelmere {

// The kind menu button of the combine controls, in `EditorDarkRestActionButtonStyle`: the plus
// over stacked squares, the title and, across a flexible gap at the trailing edge, the up and down
// chevrons. It takes the whole width its layout gives it, and at least its content's. The symbols
// are drawn, not typeset (no symbol font can be counted on), so a screen reader meets the button's
// name alone. The title is set once, at its making. Main thread.
class EditorMaskKindMenuButton : public QToolButton {
    // A meta-object of its own: the button style draws a plain QToolButton's label itself and
    // leaves a subclass's to its paintEvent.
    Q_OBJECT
public:
    explicit EditorMaskKindMenuButton(const QString& title, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Parts {
        QRectF leading;   // the plus over stacked squares
        QRectF title;
        QRectF trailing;  // the chevrons
    };
    Parts parts() const;
    double contentWidth() const;
    void takeTheWholeWidth();
};

}  // namespace ovelmere
