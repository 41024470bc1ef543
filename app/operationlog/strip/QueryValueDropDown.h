#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QPointer>
#include <QWidget>

class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;

namespace ovelmere {

// The search keys of a value: its lower-case form and, when trimming blanks changes it, the
// trimmed form too.
std::vector<QString> standardQueryValueKeys(const QString& value);
// Whether some value has a key beginning with the trimmed, lower-cased text (never for blank text).
bool hasQueryValueMatch(const std::vector<QString>& values, const QString& text,
                        const std::function<std::vector<QString>(const QString&)>& keys);
// The values whose keys begin with the text, in order; all of them when the text is blank, names
// a value already, or matches nothing.
std::vector<QString> matchingQueryValues(const std::vector<QString>& values, const QString& text, bool exact,
                                         const std::function<std::vector<QString>(const QString&)>& keys);

// The value field of a query condition: a fixed-width text field with a chevron that opens the
// known values under it. Typing narrows the list; picking a row writes its value. The list never
// takes keyboard focus from the field. Main thread.
class QueryValueDropDown : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString placeholder{};
        int width = 180;
        std::function<std::vector<QString>(const QString&)> keys{};
        std::function<bool(const QString&)> names{};
        std::function<std::optional<QImage>(const QString&)> tile{};  // empty: rows without pictures
        QString emptyMessage{};
        QString help{};
        std::function<void()> onSubmit{};
        std::function<double()> nowSeconds{};  // empty: the system clock
    };

    QueryValueDropDown(Options options, QWidget* parent = nullptr);
    ~QueryValueDropDown() override;

    QString text() const;
    // Sets the text as the form would; the change reactions run as for typing.
    void setText(const QString& text);
    // The text the field starts with: no change reaction runs for it (the list stays closed).
    void setInitialText(const QString& text);
    void setValues(std::vector<QString> values);
    // The chevron and the empty list's message follow the user's text size.
    void setTextScale(double scale);
    const std::vector<QString>& values() const { return m_values; }
    std::vector<QString> filteredValues() const;

    bool isOpen() const { return m_isOpen; }
    // The chevron's action: closes an open list, or opens it unless it closed 0.3 s ago or less.
    void toggle();
    // A click elsewhere or Escape: the list closes.
    void dismissFromOutside();
    // Picks a row of the open list.
    void pick(const QString& value);

    QLineEdit* field() const { return m_field; }
    QToolButton* chevron() const { return m_chevron; }
    QListWidget* list() const { return m_list; }
    QLabel* emptyLabel() const { return m_empty; }
    QFrame* popup() const { return m_popup; }

signals:
    void textChanged(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeChevron();
    void setOpen(bool open);
    void textDidChange(const QString& text);
    void focusDidEnter();
    void rebuildList();
    double now() const;

    Options m_options;
    std::vector<QString> m_values;
    bool m_isOpen = false;
    double m_lastClosed = -1e18;  // the distant past
    bool m_settingText = false;
    QLineEdit* m_field = nullptr;
    QToolButton* m_chevron = nullptr;
    QPointer<QFrame> m_popup;
    QListWidget* m_list = nullptr;
    QLabel* m_empty = nullptr;
};

}  // namespace ovelmere
