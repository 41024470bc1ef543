#pragma once

#include <string>
#include <vector>

#include <QPointer>
#include <qcoro/qcorotask.h>

namespace ovelmere {

class EditorSaveDestinationCoordinator;
class FolderAccessGrant;
class ScanService;
class WholeMachineGeneralIngest;

// Scan Everything's ingest catalogues through the application's scan service and gives way to
// editor saves: a group of found files waits for a deferred writer admission, hands it back at
// once and goes on; without an admission the run stops. Main thread.
void installScanEverythingIngest(WholeMachineGeneralIngest& ingest, ScanService& scan,
                                 QPointer<EditorSaveDestinationCoordinator> editorSaves);

// The ingest's wait: true once no editor save or other catalogue writer holds the catalogue,
// false when no admission came before the coordinator's deadline. True at once without one.
QCoro::Task<bool> waitForEditorSaves(QPointer<EditorSaveDestinationCoordinator> editorSaves);

// Drives the Scan Everything window was just granted: each not yet granted in this process is
// registered (as a folder, kept for the next launch when its grant was stored and it is not
// "/"), then the change is announced once.
void registerScanEverythingDriveGrants(FolderAccessGrant& access, const std::vector<std::string>& roots);

}  // namespace ovelmere
