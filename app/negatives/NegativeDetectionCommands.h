#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

class QAction;

namespace ovelmere::negatives {

class NegativeDetectionService;

// The film-negative commands, shown once the service exists: "Find Film Negatives" for the
// whole catalogue (the application's menu) and "Detect Film Negatives in Selection…" (the
// gallery's and the browse view's selection menus), and the status text the strips show.
// Main thread.
class NegativeDetectionCommands : public QObject {
    Q_OBJECT
public:
    explicit NegativeDetectionCommands(NegativeDetectionService& service, QObject* parent = nullptr);

    static QString findTitle() { return QStringLiteral("Find Film Negatives"); }
    static QString selectionTitle() { return QStringLiteral("Detect Film Negatives in Selection\u2026"); }

    // Starts a user pass over the whole catalogue; enabled while no pass runs and no face-index
    // build the user started runs.
    QAction* findFilmNegativesAction() const { return m_find; }

    // Whether the selection command shows, and whether it can be chosen for `count` photos.
    bool selectionCommandShown() const { return true; }
    bool selectionCommandEnabled(size_t count) const;
    // Starts a user pass over the selected photos; an empty selection asks for nothing.
    void detectInSelection(std::vector<int64_t> ids);

    // The last pass's one-line text for the status strips; none when nothing is to be said.
    std::optional<QString> statusText() const;
    void dismissStatus();

private:
    void refresh();

    NegativeDetectionService& m_service;
    QAction* m_find = nullptr;
};

}  // namespace ovelmere::negatives
