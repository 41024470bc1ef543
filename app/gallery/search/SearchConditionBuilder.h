#pragma once

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/gallery/search/SearchSheetState.h"

class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;

namespace ovelmere {

class QueryValueDropDown;

// The search sheet's condition builder: the add-condition button with the subject menu while no
// condition is being built; otherwise the subject-switch button, the subject's editor, "Add" or
// "Update" and "Clear". It edits the sheet's state; structural changes rebuild its widgets,
// typing only re-checks completeness. Value lists (keywords, metadata and numeric values) load
// from the core and are kept only if the builder still shows what they were asked for. Main thread.
class SearchConditionBuilder : public QWidget {
    Q_OBJECT
public:
    SearchConditionBuilder(SearchSheetState& state, coreapi::MediaType mediaType, QWidget* parent = nullptr);

    // Rebuilds the widgets from the state.
    void rebuild();
    QPushButton* actionButton() const { return m_action; }
    // "Add condition" reads semibold 14 × scale, bold 15 × scale under the pointer.
    void setTextScale(double scale);
    QPushButton* addConditionButton() const { return m_addCondition; }

    // The subject menu's columns and entries offered for a media type.
    struct MenuEntry {
        QString title;
        BuilderSubject subject;
    };
    struct MenuColumn {
        QString header;
        std::vector<MenuEntry> entries;
    };
    static std::vector<MenuColumn> subjectMenu(coreapi::MediaType mediaType);
    static QString subjectTitle(const BuilderSubject& subject, const SearchSheetState& state);

    // Starts a subject from the menu and loads its value lists.
    void choose(BuilderSubject subject);
    // Opens a condition of the working copy in the builder.
    void openForEditing(const FilterSegment& segment);

signals:
    // The working copy or the builder changed; the sheet redraws its strip and commands.
    void stateChanged();
    // A draft changed by typing; only enabling depends on it.
    void draftEdited();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMenu* makeSubjectMenu();
    void addEditor(QHBoxLayout* row);
    // "Breadth", then the breadth picker of a looks-like or similar-to condition.
    void addBreadthControl(QHBoxLayout* row);
    void addNumericEditor(QHBoxLayout* row, NumericField field);
    void focusSoon(std::optional<BuilderFocusField> field);
    void add();
    void changed();
    void edited();
    QCoro::Task<void> loadKeywordLabels(KeywordOrigin origin);
    QCoro::Task<void> loadMetadataValues(MetadataField field);
    QCoro::Task<void> loadNumericValues(NumericField field);

    SearchSheetState& m_state;
    coreapi::MediaType m_mediaType;
    QPushButton* m_action = nullptr;
    QPushButton* m_addCondition = nullptr;
    double m_textScale = 1.0;
    std::map<BuilderFocusField, QWidget*> m_focusTargets{};
    QPointer<QueryValueDropDown> m_keywordEntry{};  // the keyword value field, while shown
};

}  // namespace ovelmere
