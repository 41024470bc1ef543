#pragma once

#include <QAbstractButton>
#include <QWidget>

#include "app/editor/inspector/EditorInlineToolSurfaces.h"
#include "app/editor/model/EditorWhiteBalancePicker.h"

class QLabel;
class QPainter;
class QPushButton;

namespace ovelmere {

class FloatingImageEditorModel;

// A tilted eyedropper filling `box` (a square), in one colour.
void drawEyedropper(QPainter& painter, const QRectF& box, const QColor& colour);

// The eyedropper that arms white-balance sampling for one target and disarms it again: a square
// of min(text scale, 1.25) x 26 points, filled while armed; disabled while a measurement runs
// (and drawn at 0.55) or before the photo is shown.
class EditorWhiteBalancePickerButton : public QAbstractButton {
    Q_OBJECT
public:
    EditorWhiteBalancePickerButton(FloatingImageEditorModel& model, EditorWhiteBalanceScope scope, const QString& help,
                                   QWidget* parent = nullptr);

    bool isArmed() const;
    void setTextScale(double scale);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void press();
    void refresh();

    FloatingImageEditorModel& m_model;
    EditorWhiteBalanceScope m_scope;
    double m_textScale = 1;
};

// "White Balance" with its eyedropper, and the status line under it while the message is about
// this row's target (or no target is armed).
class EditorWhiteBalanceRow : public QWidget {
    Q_OBJECT
public:
    EditorWhiteBalanceRow(FloatingImageEditorModel& model, EditorWhiteBalanceScope scope, QWidget* parent = nullptr);

    EditorWhiteBalancePickerButton* pickerButton() const { return m_button; }
    QLabel* messageLabel() const { return m_message; }

private:
    void refresh();

    FloatingImageEditorModel& m_model;
    EditorWhiteBalanceScope m_scope;
    EditorWhiteBalancePickerButton* m_button = nullptr;
    QLabel* m_message = nullptr;
};

// "WHITE BALANCE": what the eyedropper is doing, and Done.
class EditorInlineWhiteBalanceSurface : public EditorInlineToolChrome {
    Q_OBJECT
public:
    explicit EditorInlineWhiteBalanceSurface(FloatingImageEditorModel& model, QWidget* parent = nullptr);

    QLabel* guidanceLabel() const { return m_guidance; }
    QPushButton* doneButton() const { return m_done; }

private:
    void refresh();

    FloatingImageEditorModel& m_model;
    QLabel* m_guidance = nullptr;
    QPushButton* m_done = nullptr;
};

}  // namespace ovelmere
