#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QUuid>

#include "app/operationlog/records/StripServiceStates.h"
#include "app/scan/records/FileImportJobRecords.h"

namespace ovelmere {

class AdmissionCancellationToken;

// A saved File Import job carried on after it was read back: its run, the binding it was
// saved under, its choice text exactly as stored, and one item per pick. Main thread.
class FileImportCarryOn {
public:
    enum class State { checking, ready, reading, editing, done, missing, unverified, deferred, reselect, failed, held };

    struct Item {
        QUuid id{};
        std::optional<FileImportPick> pick{};
        std::string path{};  // bytes
        int64_t ordinal = 0;
        State state = State::checking;
        std::optional<State> editingFrom{};
        bool userCheck = false;
        uint64_t ticket = 0;  // a check answer for an older ticket is ignored
        // Ready, but its opened pick was let go for want of room in its lane; and whether its
        // check now obtains the pick's drive again.
        bool pickLetGo = false;
        bool reacquiring = false;
        std::optional<uint64_t> lastReconnect{};  // the access grant last handled for the item
        bool checkAgain = false;  // access came back while the item was read: check it once the read ends
        // The running retry of a held item whose place came back (its token); none: no retry runs.
        std::optional<uint64_t> heldReconnectRetry{};
        // The pick's volume root by which the stage's waits group items; none without a pick.
        std::optional<std::string> effectiveVolumeRoot() const;
        // The removable volume the pick lies on (its recorded root when that is one, else the
        // removable mount of its path), for the waiting line's label, reconnect wake-ups and
        // re-checks of missing items; none off removable volumes.
        std::optional<std::string> removableVolumeRoot() const;
        // What an intake pass made of the item from its root's result: missing, unverified,
        // failed or done. `unreadable`: the unreadable paths the pick covers; with several
        // roots, the pass's issues count only where their paths lie under the pick.
        static State verdict(const ImportResult& result, const FileImportRootResult& root, const FileImportPick& pick,
                             const std::set<std::string>& unreadable, bool severalRoots);
    };

    FileImportCarryOn(const coreapi::CarryOnJob& job, ScanCatalogueBindingValue binding, std::vector<Item> items);

    int64_t runId = 0;
    ScanCatalogueBindingValue binding{};
    std::string choiceJSON{};
    std::vector<Item> items{};
    FileImportStage processingStage = FileImportStage::intake;
    std::set<QUuid> forgottenIDs{};
    QUuid stageActionID = QUuid::createUuid();
    bool needsProcessing = false;
    // A job saved in the version 1 form: the run's count its records must be covered through
    // before it may close. Its thumbnails are verified over the whole library.
    std::optional<uint64_t> legacyCoverageCount{};
    // The files the intake discovered when it read the whole job in one pass; the closed run names them.
    std::optional<int64_t> discoveredInOnePass{};
    // For each item a pass of this process read: whether it left files or folders out, and
    // whether the pass wrote all it left out to the operation log.
    std::map<QUuid, std::pair<bool, bool>> passSkips{};
    // The entry of one pick of a pass over several (a menu pass): what the pass left out under it.
    void notePassSkips(const ImportResult& result, const FileImportPick& pick);
    // The entry of an item a pass read alone: anything the pass left out is the item's.
    void noteItemPassSkips(const QUuid& itemID, const ImportResult& result);
    std::optional<FileImportStage> heldProcessingStage{};
    std::optional<QUuid> processingItemID{};
    bool processingPaused = false;
    // Why the held stage failed, for its line in place of the bare Try Again; empty when unknown.
    std::string processingCause{};
    bool processingTurnInFlight = false;
    // The stop handed to the stage the turn runs now; none between stage runs.
    std::shared_ptr<AdmissionCancellationToken> stageStop{};
    // The attempt whose stage try ended without its save being confirmed: Try Again may end it.
    std::optional<QUuid> unconfirmedStageTryID{};
    // A pending advance retry (its token; a turn that starts drops it) and its next pause.
    std::optional<uint64_t> advanceRetry{};
    int advanceRetrySeconds = 1;
    // A held stage waits for other work to let go of the library, or for drives to come back:
    // the volume roots waited for, the items the stage named, and the line's subject.
    bool waitsForProcessingRelease = false;
    bool waitsForProcessingReconnect = false;
    std::set<std::string> processingRoots{};
    std::set<QUuid> processingNamedItems{};
    std::optional<std::string> processingLabelPath{};  // bytes
    std::optional<std::string> processingLabelText{};
    // The mount of each waited-for root when the wait began; a change wakes the stage.
    std::map<std::string, uint64_t> reconnectStamps{};
    // The access grant of each waited-for root that already woke the stage.
    std::map<std::string, uint64_t> usedProcessingReconnect{};

    Item* item(const QUuid& id);
    bool allItemsDone() const;
    // What a held stage's line is filed under: the first item read in, else the stage's own id.
    QUuid namedItem() const;
    // The root a pick lies under for the stage's waits: its pick's effective volume root.
    static std::string processingRoot(const Item& item);
    // The roots still needed: a root only forgotten items need is dropped (and noted as a change).
    std::pair<std::set<std::string>, bool> prunedProcessingRoots(const std::set<std::string>& roots) const;
    // The items a stage is about: those not excluded that are preferred, else those on the
    // processing roots; in item order.
    std::vector<const Item*> stageItems(const std::set<QUuid>& excluding, const std::set<QUuid>& preferring) const;
    // After a Forget: a wait for drives only forgotten items needed ends, and the stage goes on.
    void releaseForgottenProcessingRoots();
    // The held stage is let go (Try Again, a drive back, the library released): it runs again.
    void liftProcessingHold();
    // The job is no longer carried on: the stage it runs now, if any, is stopped.
    void stopRunningStage();

    // The line of one item, or none for an item that is ready, being read or done.
    static std::optional<FileImportWaitingItem> waitingLine(const Item& item, int64_t runID);
    // The item lines in item order, then the line of a held stage.
    std::vector<FileImportWaitingItem> waitingLines() const;
};

// The path bytes as text, invalid UTF-8 replaced.
std::string pathText(const std::string& bytes);

}  // namespace ovelmere
