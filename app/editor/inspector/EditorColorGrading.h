#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

class QLabel;
class QPushButton;

namespace ovelmere {

class EditorAdjustPicker;

namespace platform {
class Preferences;
}
class EditorSliderRow;

// Which grading wheels a group shows; the preference "editorColorGradingFocus", shared by all.
enum class EditorColorGradingFocus { overview, shadows, midtones, highlights, global };
std::optional<EditorColorGradingFocus> colorGradingFocusFromRawValue(const std::string& raw);
const char* rawValue(EditorColorGradingFocus focus);

// A read and a write of one value, as the owner binds it to the recipe or a mask layer.
struct EditorValueBinding {
    std::function<double()> read;
    std::function<void(double)> write;

    // Reads 1 − value and stores 1 − the written value.
    EditorValueBinding complemented() const { return reflected(0.5); }
    // Reads 2c − value and stores 2c − the written value.
    EditorValueBinding reflected(double centre) const
    {
        return {[read = read, centre] { return 2 * centre - read(); },
                [write = write, centre](double value) { write(2 * centre - value); }};
    }
};

// One hue-and-strength wheel: a press or drag sets the hue from the direction and the strength
// from the distance to the centre (100 from 7 points inside the rim), a double click resets the
// strength.
class EditorColorGradeWheel : public QWidget {
    Q_OBJECT
public:
    EditorColorGradeWheel(const QString& title, EditorValueBinding hue, EditorValueBinding amount, QWidget* parent = nullptr);

    void setDiameter(double diameter);
    double diameter() const { return m_diameter; }
    // The wheel's centre relative to the widget, and the puck's for the current values.
    QPointF centre() const;
    QPointF puckCentre() const;
    QString accessibleValue() const;
    // The strength read-out's font: caption 2 at the text scale, its digits of one width so the
    // number does not shift while the strength changes.
    QFont readoutFont() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool isOnFace(QPointF position) const;
    void pointAt(QPointF position);

    QString m_title;
    EditorValueBinding m_hue;
    EditorValueBinding m_amount;
    double m_diameter = 168;
    bool m_dragging = false;  // a press on the face is being dragged
};

// The grading group: the focus chooser, the wheels of the focus, the Global note, and the
// "Blending" and "Balance" rows. Values go through the bindings; `refresh` shows them again.
class EditorColorGradingControls : public QWidget {
    Q_OBJECT
public:
    struct Bindings {
        EditorValueBinding shadowsHue, shadowsAmount, midtonesHue, midtonesAmount, highlightsHue, highlightsAmount, globalHue,
            globalAmount, blending, balance;
    };

    EditorColorGradingControls(Bindings bindings, platform::Preferences* preferences, QWidget* parent = nullptr);
    ~EditorColorGradingControls() override;

    // Wheel diameters for a measured width (0 before the first layout) at a text scale: the
    // focused wheel, and the overview's midtones and its shadows and highlights.
    static double focusedDiameter(double availableWidth, double textScale = 1);
    static std::pair<double, double> overviewDiameters(double availableWidth, double textScale = 1);

    EditorColorGradingFocus focus() const;
    void setFocus(EditorColorGradingFocus focus);
    void refresh();
    EditorColorGradeWheel* wheel(const QString& title) const;
    QPushButton* focusButton(EditorColorGradingFocus focus) const;
    EditorAdjustPicker* focusPicker() const { return m_picker; }
    QLabel* globalNote() const { return m_note; }
    EditorSliderRow* blendingRow() const { return m_blending; }
    EditorSliderRow* balanceRow() const { return m_balance; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutWheels();

    platform::Preferences* m_preferences = nullptr;
    uint64_t m_observer = 0;
    EditorColorGradingFocus m_fallbackFocus = EditorColorGradingFocus::overview;
    double m_availableWidth = 0;  // 0 until the group is first laid out
    EditorAdjustPicker* m_picker = nullptr;
    std::vector<EditorColorGradeWheel*> m_wheels{};  // shadows, midtones, highlights, global
    QWidget* m_wheelArea = nullptr;
    QLabel* m_note = nullptr;
    EditorSliderRow* m_blending = nullptr;
    EditorSliderRow* m_balance = nullptr;
};

}  // namespace ovelmere
