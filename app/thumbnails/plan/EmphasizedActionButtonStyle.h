#pragma once

#include <QColor>
#include <QPushButton>
#include <QVariantAnimation>

namespace ovelmere {

// The in-row action button of the "Build Thumbnails" sheet: white semibold label on a compact
// slate-blue rounded fill, lighter under the pointer, darker while held (held wins), with short
// eased changes between the fills (0.12 s for hover, 0.08 s for press). No border, shadow or
// separate disabled look. The whole fill takes clicks.
class EmphasizedActionButton : public QPushButton {
    Q_OBJECT
public:
    static inline const QColor resting{0x3A, 0x4A, 0x5E};
    static inline const QColor hover{0x4E, 0x66, 0x82};
    static inline const QColor pressed{0x2C, 0x39, 0x49};

    explicit EmphasizedActionButton(const QString& text, QWidget* parent = nullptr);

    bool isHovering() const { return m_hovering; }
    // The fill the button settles on in its present state.
    QColor targetFill() const;
    QColor currentFill() const { return m_fill; }
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void animateTo(int milliseconds);

    bool m_hovering = false;
    QColor m_fill = resting;
    QVariantAnimation m_animation{this};
};

}  // namespace ovelmere
