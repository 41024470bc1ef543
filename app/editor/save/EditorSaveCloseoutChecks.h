#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QUuid>
#include <qcoro/qcorotask.h>

#include "app/editor/save/EditorSaveRecoveryRecord.h"

namespace ovelmere {

class EditorSaveRecoveryJournal;

// What a save's closeout proves from disk before it deletes, keeps or catalogues anything: the
// saved file is exactly the proved bytes, the sidecar is the one the save wrote, an older sidecar
// is still the one seen when the name was chosen. Anything that cannot be proved is not proved;
// nothing here throws. The blocking probes may run on any thread; the tasks run them on the
// blocking metadata queue (canonical keys on the path-identity queue) and resume on the caller's.
namespace EditorSaveCloseoutChecks {

using Identity = EditorSaveRecoveryRecord::Identity;
using Proof = EditorSaveRecoveryRecord::Proof;

// A file is at `path`, is not a cloud placeholder or of unreadable allocation, and holds
// exactly the proved bytes.
bool fileMatchesProof(const std::string& path, const Proof& proof);
bool fileHasIdentity(const std::string& path, const Identity& identity);
// A file is at `path` that is not provably the recorded one.
bool unknownFileIsPresent(const std::string& path, const std::optional<Identity>& recordedIdentity);
// Deletes the file when it still has `identity`; false only when that deletion failed.
bool removeStaleSidecarIfUnchanged(const std::string& path, const Identity& identity);
// Deletes the sidecar found before the commit when it is still exactly that file.
void removeUnprovedSidecarIfUnchanged(const std::string& path, const EditorSaveRecoveryRecord& record);
// Records in the operation log that an older sidecar (its path, the notice's text) was left
// beside a saved photo. Main thread.
using StaleSidecarNoticeRecorder = std::function<void(std::string path, std::string text)>;

// The notice of an older sidecar left beside a saved photo: printed, and recorded when asked.
std::string staleSidecarNotice(const std::string& path);
void noticeStaleSidecarLeftBeside(const std::string& path, const StaleSidecarNoticeRecorder& record);
bool sidecarStateIsProvedNow(const EditorSaveRecoveryRecord& record);
struct SidecarCloseout {
    bool settled = false;
    std::optional<std::string> leftBeside{};  // an older sidecar left in place, to notice
};
SidecarCloseout closeOutSidecarNow(const EditorSaveRecoveryRecord& record);

QCoro::Task<bool> destinationMatchesProof(EditorSaveRecoveryRecord record, std::string destination);
// The sidecar on disk is the one the record proves; without a sidecar to write, no sidecar of
// the old pixels is left. A sidecar the record names but never proved is not proved.
QCoro::Task<bool> sidecarStateIsProved(EditorSaveRecoveryRecord record);
// Settles the sidecar: proved, or an old one retired; whether the sidecar closeout succeeded. A
// sidecar that was never proved leaves it unsettled, even once the old one is removed.
QCoro::Task<bool> closeOutSidecar(EditorSaveRecoveryRecord record, StaleSidecarNoticeRecorder recordNotice = {});
// Every path has the destination's canonical key and holds the proved bytes; an empty list passes.
QCoro::Task<bool> pathsResolveToProvedDestination(std::vector<std::string> paths, EditorSaveRecoveryRecord record);
// The row `imageID` and the record's catalogue path both name the proved saved file. Main thread.
QCoro::Task<bool> analysisTargetStillResolves(int64_t imageID, EditorSaveRecoveryRecord record);

// What a running save asks of its journalled record between its closeout steps; a record no
// longer in the journal proves nothing.
// The paths and the record's destination all name the file that still holds the proved bytes.
QCoro::Task<bool> verifyDestinationPaths(EditorSaveRecoveryJournal* journal, QUuid recordID, std::vector<std::string> paths);
QCoro::Task<std::optional<Proof>> loadDestinationContentProof(EditorSaveRecoveryJournal* journal, QUuid recordID);
// The sidecar state of the record is proved on disk (`sidecarStateIsProved`).
QCoro::Task<bool> verifySidecarState(EditorSaveRecoveryJournal* journal, QUuid recordID);

}  // namespace EditorSaveCloseoutChecks

}  // namespace ovelmere
