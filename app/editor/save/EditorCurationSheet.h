#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <qcoro/qcorotask.h>

#include "app/collections/CurationLabels.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QStringListModel;

namespace ovelmere {

class EditorSaveDestinationCoordinator;

// "Tag the Saved Photo": keywords (completed from the catalogue's vocabulary), a colour label and
// a flag for a photo a save has just catalogued. Apply writes them under an external catalogue
// mutation, checks every keyword arrived and reports what did not; Skip writes nothing.
// Window-modal on the editor. Main thread.
class EditorCurationSheet : public QDialog {
    Q_OBJECT
public:
    // `textScale` is the editor window's text size, which its texts follow.
    EditorCurationSheet(coreapi::ImageRecord record, EditorSaveDestinationCoordinator& coordinator, QWidget* parent = nullptr,
                        double textScale = 1.0);

    // Labels of the vocabulary whose lower-cased form starts with the trimmed, lower-cased input
    // (full Unicode lower-casing), each once, sorted by plain comparison.
    static std::vector<std::string> suggestions(const std::string& input, const std::vector<coreapi::KeywordNode>& vocabulary);

    const std::vector<std::string>& keywords() const { return m_keywords; }
    void addKeyword(const std::string& text);
    void removeKeyword(const std::string& keyword);
    void setColorLabel(ColorLabel label);
    void setFlag(PhotoFlag flag);
    bool isApplying() const { return m_isApplying; }
    void apply();

signals:
    // Every choice was written: the views showing the catalogue reload. The sheet then closes.
    void catalogueDidChange();
    // An apply ended with this text in its alert.
    void applyFailed(const QString& message);

protected:
    void reject() override;  // Skip and Escape, refused while applying
    // Return in the keyword field adds the keyword (its returnPressed); it never reaches Apply.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QCoro::Task<void> loadVocabulary();
    QCoro::Task<void> runApply(uint64_t mutation);
    void refreshSuggestions();
    void refreshChips();
    void setApplying(bool applying);
    void showFailure(const QString& message);

    coreapi::ImageRecord m_record;
    EditorSaveDestinationCoordinator& m_coordinator;
    std::vector<coreapi::KeywordNode> m_vocabulary{};
    std::vector<std::string> m_keywords{};
    bool m_isApplying = false;
    double m_textScale = 1.0;
    QWidget* m_panel = nullptr;
    QLineEdit* m_keywordInput = nullptr;
    QPushButton* m_add = nullptr;
    QHBoxLayout* m_suggestionRow = nullptr;
    QHBoxLayout* m_chipRow = nullptr;
    QComboBox* m_colorLabel = nullptr;
    QComboBox* m_flag = nullptr;
    QPushButton* m_skip = nullptr;
    QPushButton* m_apply = nullptr;
    QStringListModel* m_completions = nullptr;
};

}  // namespace ovelmere
