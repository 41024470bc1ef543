#pragma once

#include <string>
#include <vector>

#include <QDialog>
#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QWidget;

namespace ovelmere {

class CollectionStore;

// "Add N photos to a Collection": names are typed or picked from the catalogue's labels,
// staged as chips (at most `maxStaged` through Add or a suggestion) and applied together
// through the store. Made new for each showing; window-modal. Main thread.
class CollectionSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxStaged = 10;
    static constexpr int kMaxSuggestionRows = 60;

    explicit CollectionSheet(CollectionStore& store, QWidget* parent = nullptr);

    const std::vector<std::string>& stagedLabels() const { return m_staged; }
    bool showingAll() const { return m_showingAll; }
    // Labels whose lower-cased form starts with the lower-cased trimmed text; every label while
    // nothing is typed and the whole list is asked for.
    std::vector<std::string> suggestions() const;
    bool canApply() const;

    void addTypedLabel();
    void stage(const std::string& label);
    void unstage(const std::string& label);
    void toggleShowingAll();
    void applyStaged();

    QLineEdit* field() const { return m_field; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* applyButton() const { return m_apply; }
    QListWidget* suggestionList() const { return m_suggestions; }
    QLabel* limitNotice() const { return m_limitNotice; }
    QLabel* title() const { return m_title; }
    QWidget* chips() const { return m_chips; }

protected:
    // Return in the name field stages the name; it never reaches Apply.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> applyThenClose(std::vector<std::string> labels);
    std::string typedName() const;
    void refresh();
    void rebuildChips();
    // The chips in as many columns as the area's width holds.
    void layOutChips();
    int chipColumns() const;

    CollectionStore& m_store;
    std::vector<std::string> m_staged{};
    bool m_showingAll = false;
    QLabel* m_title = nullptr;
    QLineEdit* m_field = nullptr;
    QPushButton* m_showAll = nullptr;
    QPushButton* m_add = nullptr;
    QLabel* m_limitNotice = nullptr;
    QListWidget* m_suggestions = nullptr;
    QLabel* m_emptyStaged = nullptr;
    QScrollArea* m_chipArea = nullptr;
    QWidget* m_chips = nullptr;
    QPushButton* m_apply = nullptr;
};

}  // namespace ovelmere
