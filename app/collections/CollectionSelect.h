#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QDialog>
#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

class QCompleter;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QWidget;

namespace ovelmere {

// The collections one tab is limited to, in picking order. Never persisted. Main thread.
class CollectionSelectModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const std::vector<std::string>& labels() const { return m_labels; }
    // An equal list is stored without a change notification.
    void setLabels(std::vector<std::string> labels);

    // One "collection_is" condition per label, joined by `or`: a photo of any picked collection.
    struct Predicates {
        std::vector<coreapi::QueryPredicate> predicates{};
        std::vector<coreapi::Connector> connectors{};
    };
    Predicates collectionPredicates() const;
    // Each label in straight double quotes, joined by " and ".
    QString quotedLabels() const;

signals:
    void labelsChanged();

private:
    std::vector<std::string> m_labels{};
};

QString quotedLabelList(const std::vector<std::string>& labels);

// "Select Collection": picks existing collections for a tab. Select writes the picks to the
// model and calls `onCommit`; Clear Collection empties the model first; Cancel leaves it.
// Window-modal; made new for each showing. Main thread.
class CollectionSelectSheet : public QDialog {
    Q_OBJECT
public:
    CollectionSelectSheet(CollectionSelectModel& model, std::function<void()> onCommit, QWidget* parent = nullptr);

    const std::vector<std::string>& draftLabels() const { return m_draft; }
    const std::vector<std::string>& knownCollections() const { return m_known; }
    void setKnownCollections(std::vector<std::string> known);
    bool showSuggestions() const { return m_showSuggestions; }
    bool showingAll() const { return m_showingAll; }

    // Known collections starting with the typed text, ignoring case; none for an exact name.
    std::vector<std::string> suggestions() const;
    bool canAddTypedCollection() const;
    void addTypedCollection();
    void pick(const std::string& label);
    void remove(const std::string& label);
    void toggleShowingAll();
    void commitSelection();
    void clearSelection();

    QLineEdit* field() const { return m_field; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* selectButton() const { return m_select; }
    QPushButton* clearButton() const { return m_clear; }
    QCompleter* suggestionPopover() const { return m_suggestionPopover; }
    QCompleter* allPopover() const { return m_allPopover; }
    QWidget* chipRow() const { return m_chipRow; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> loadKnownCollections();
    void typedTextChanged();
    std::string typedName() const;
    void showPopovers();
    void refresh();
    void rebuildChips();

    CollectionSelectModel& m_model;
    std::function<void()> m_onCommit;
    std::vector<std::string> m_draft{};
    std::vector<std::string> m_known{};
    bool m_showSuggestions = false;
    bool m_showingAll = false;
    QLineEdit* m_field = nullptr;
    QPushButton* m_showAll = nullptr;
    QPushButton* m_add = nullptr;
    QLabel* m_empty = nullptr;
    QLabel* m_noCollections = nullptr;
    QWidget* m_chipRow = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_select = nullptr;
    QCompleter* m_suggestionPopover = nullptr;
    QCompleter* m_allPopover = nullptr;
    QStandardItemModel* m_suggestionRows = nullptr;
    QStandardItemModel* m_allRows = nullptr;
};

}  // namespace ovelmere
