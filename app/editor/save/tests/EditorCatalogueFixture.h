/*
 * Opens a catalogue database under isolated user folders and sets up a scan service; tests must
 * check `opened` before using either. Member order matters, since `scan` is built from references
 * to members above it.
 */
#pragma once

#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/service/ScanService.h"
#include "app/scan/testing/ReaderHarness.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::testing {

// A real catalogue in isolated user folders, and the scan service that catalogues saved photos.
struct EditorCatalogue {
    IsolatedUserFolders folders;
    ReaderHarness harness;
    platform::Preferences preferences{folders.root() / "preferences.json"};
    QThreadPool metadataLane;
    QThreadPool wholeMachineLane;
    ScanService scan{harness.reader, preferences, metadataLane, wholeMachineLane};
    bool opened = false;

    EditorCatalogue()
    {
        ensureApplication();
        opened = QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string()));
    }
    // Members are destroyed in reverse order, `scan` first, so metadata work is drained while the
    // service still exists.
    ~EditorCatalogue() { metadataLane.waitForDone(); }
};

}  // namespace ovelmere::testing
