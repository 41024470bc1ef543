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

class KeywordStore;

// "Keyword N photos": keyword paths are built level by level (Return adds a level, "Stage"
// moves the path to the apply list), with the catalogue's labels suggested while typing, and
// applied together through the store. Made new for each showing; window-modal. Main thread.
class KeywordSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxSuggestionRows = 40;
    using Path = std::vector<std::string>;

    explicit KeywordSheet(KeywordStore& store, QWidget* parent = nullptr);

    const std::vector<Path>& stagedPaths() const { return m_staged; }
    const Path& builderSegments() const { return m_builder; }
    // Vocabulary labels starting with the typed text (case-insensitive), each text once, in
    // plain text order (upper case first).
    std::vector<std::string> suggestions() const;
    bool canApply() const;

    void addLevel();
    void stagePath();
    void pickSuggestion(const std::string& label);
    void removeLevel(size_t position);
    void editStagedPath(size_t position);
    void addSibling(size_t position);
    void unstage(size_t position);
    void applyStaged();

    QLineEdit* field() const { return m_field; }
    QPushButton* addLevelButton() const { return m_addLevel; }
    QPushButton* stageButton() const { return m_stage; }
    QPushButton* applyButton() const { return m_apply; }
    QListWidget* suggestionList() const { return m_suggestions; }
    QLabel* title() const { return m_title; }

protected:
    // Return in the field adds a level; it never reaches Apply.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> applyThenClose(std::vector<Path> paths);
    std::string typedLevel() const;
    void refresh();
    void rebuildStaged();
    void rebuildBuilder();

    KeywordStore& m_store;
    std::vector<Path> m_staged{};
    Path m_builder{};
    QLabel* m_title = nullptr;
    QLabel* m_emptyStaged = nullptr;
    QScrollArea* m_stagedArea = nullptr;
    QWidget* m_builderRow = nullptr;
    QLineEdit* m_field = nullptr;
    QPushButton* m_addLevel = nullptr;
    QPushButton* m_stage = nullptr;
    QListWidget* m_suggestions = nullptr;
    QPushButton* m_apply = nullptr;
};

}  // namespace ovelmere
