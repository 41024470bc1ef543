#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QColor>
#include <QString>
#include <QWidget>

#include "app/infrastructure/widgets/TextScale.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;

namespace ovelmere {

// Gradient colours of the slider tracks, leading to trailing.
namespace EditorTrackPalette {
std::vector<QColor> luminance();
std::vector<QColor> temperature();
std::vector<QColor> tint();
std::vector<QColor> redBalance();
std::vector<QColor> greenBalance();
std::vector<QColor> blueBalance();
std::vector<QColor> shadowTint();
std::vector<QColor> redPrimaryHue();
std::vector<QColor> greenPrimaryHue();
std::vector<QColor> bluePrimaryHue();
std::vector<QColor> redPrimarySaturation();
std::vector<QColor> greenPrimarySaturation();
std::vector<QColor> bluePrimarySaturation();
std::vector<QColor> dehaze();
std::vector<QColor> vibrance();
std::vector<QColor> monochromeBand(double hue);
}  // namespace EditorTrackPalette

// Fraction digits a printf-style format names: 3 for ".3", 2 for ".2", else 0.
int fractionDigits(const QString& format);
// A value field's text: the value in the user's locale with up to that many fraction digits,
// trailing zeros dropped ("0.5", "1", never "-0").
QString sliderFieldText(double value, const QString& format);

// The drawn track of a slider row: a gradient bar and a thumb; a drag sets the value, a double
// click restores the default, the arrow keys step by a hundredth of the range. A reversed track
// runs from the upper bound at its leading end to the lower bound at its trailing end.
class EditorTrackSlider : public QWidget {
    Q_OBJECT
public:
    EditorTrackSlider(double lower, double upper, std::vector<QColor> colors, bool isReversed = false, QWidget* parent = nullptr);

    void setValue(double value);
    double value() const { return m_value; }
    // What a screen reader is told of the value: this printf-style format applied to it ("%.2f" unless set).
    void setValueFormat(QString format) { m_valueFormat = std::move(format); }
    // Or this text of the value, where a format cannot say it (a percentage of a fraction).
    void setValueText(std::function<QString(double)> text) { m_valueSpeech = std::move(text); }
    QString valueText() const;
    double lower() const { return m_lower; }
    double upper() const { return m_upper; }
    // Sets the value within the range as an edit (what the arrow keys and a screen reader do).
    void editTo(double value);
    // Where a pointer x maps to, and the thumb's fraction along the track.
    double valueAt(double x) const;
    double fraction() const;
    bool isReversed() const { return m_isReversed; }
    QSize sizeHint() const override;

signals:
    void valueEdited(double value);
    void editingChanged(bool editing);
    void resetRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void dragTo(double x);
    void endEditing();

    double m_lower;
    double m_upper;
    std::vector<QColor> m_colors;
    bool m_isReversed;
    double m_value = 0;
    bool m_isEditing = false;
    QString m_valueFormat = QStringLiteral("%.2f");
    std::function<QString(double)> m_valueSpeech;
};

// One continuous adjustment: its name, its value (a typed-value field, a plain text or nothing)
// and the track, the track under a header line or all on one line. The row keeps no value of its
// own: `read` gives the shown value, `write` stores an edited one (through the owner's binding
// over the recipe). Return in the field clamps the typed value to the range.
class EditorSliderRow : public QWidget {
    Q_OBJECT
public:
    // A field to type a value into; `format` applied to the value as plain text, which the track
    // also speaks; or no value beside the label.
    enum class ValueDisplay { field, text, none };

    struct Definition {
        QString label;
        double lower = 0;
        double upper = 1;
        QString format = QStringLiteral("%.0f");
        double defaultValue = 0;
        std::vector<QColor> track{};
        QString help{};
        bool isReversed = false;
        // A label frame of this many points times the text scale (0: the room the field leaves).
        double labelWidth = 0;
        // The label's style, and how far it may shrink to stay on one line before it is cut short.
        TextStyle labelStyle = TextStyle::caption;
        double labelMinimumScale = 0.8;
        ValueDisplay valueDisplay = ValueDisplay::field;
        // Label, track and then any trailing widget on one line, centred on it.
        bool isOneLine = false;
        // The label's colour, which a value text shares.
        QColor labelColor{181, 181, 181};
        // A double click on the label or the track restores `defaultValue`; the tooltips say so.
        bool resetsOnDoubleClick = true;
    };

    EditorSliderRow(Definition definition, std::function<double()> read, std::function<void(double)> write, QWidget* parent = nullptr);

    // Shows the bound value again (the owner calls it when the recipe changes).
    void refresh();
    const Definition& definition() const { return m_definition; }
    QLabel* label() const { return m_label; }
    // The typed-value field and the plain value text, each null when the row shows its value otherwise.
    QLineEdit* field() const { return m_field; }
    QLabel* valueText() const { return m_valueText; }
    EditorTrackSlider* track() const { return m_track; }
    // Ends the label's line with `widget` (after the track on a one-line row), centred on the line.
    void addTrailing(QWidget* widget);

signals:
    void editingChanged(bool editing);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void commitField(bool clamp);
    // Sizes, fonts and insets by the editor's text scale.
    void applyTextScale();
    void fitLabel();

    Definition m_definition;
    std::function<double()> m_read;
    std::function<void(double)> m_write;
    QLabel* m_label = nullptr;
    QLineEdit* m_field = nullptr;
    QLabel* m_valueText = nullptr;
    EditorTrackSlider* m_track = nullptr;
    QHBoxLayout* m_line = nullptr;
    QHBoxLayout* m_trackInsets = nullptr;
};

}  // namespace ovelmere
