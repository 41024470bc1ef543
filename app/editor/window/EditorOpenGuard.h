#pragma once

#include <map>
#include <vector>

#include <QObject>
#include <QPointF>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

struct EditorServices;
class FloatingImageEditorWindowController;

// The one door to the editor: decides which record is edited (the RAW partner of a JPEG or HEIF
// when pairs show as one), claims the source, focuses the editor already open on it or refuses
// while a save replaces it, and otherwise opens, places and shows a new editor window. Keeps the
// open windows in opening order, the cascade point, and the quit gate. Main thread.
class EditorOpenGuard : public QObject {
    Q_OBJECT
public:
    using SourceClaim = EditorSaveDestinationCoordinator::SourceClaim;
    using SourceClaimFailure = EditorSaveDestinationCoordinator::SourceClaimFailure;

    explicit EditorOpenGuard(EditorServices& services, QObject* parent = nullptr);
    ~EditorOpenGuard() override;

    // Returns at once; the opening runs as a task.
    void openFloatingImageEditor(coreapi::ImageRecord record, bool pairsShownAsOne);
    QCoro::Task<void> open(coreapi::ImageRecord record, bool pairsShownAsOne);
    QCoro::Task<coreapi::ImageRecord> resolveEditorRecord(coreapi::ImageRecord record, bool pairsShownAsOne);
    void presentFloatingImageEditor(const coreapi::ImageRecord& record, SourceClaim claim);

    const std::vector<FloatingImageEditorWindowController*>& openControllers() const { return m_openControllers; }
    QPointF cascadePoint() const { return m_cascadePoint; }
    // True when quitting may go on; otherwise the first editor whose save is writing comes forward
    // with its alert. On true every pending open is cancelled and every editor window closed.
    bool quitGate();

private:
    void unregisterController(FloatingImageEditorWindowController* controller);
    void presentSourceSaveInProgressAlert(const QString& fileName);

    EditorServices& m_services;
    std::vector<FloatingImageEditorWindowController*> m_openControllers{};
    QPointF m_cascadePoint{0, 0};
    // Opening tasks still running, each under a fresh id; a quit marks them cancelled.
    std::map<QUuid, bool> m_openTasks{};
};

}  // namespace ovelmere
