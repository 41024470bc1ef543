#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QUuid>

#include "EditingCore/FileIO/AtomicExportFileWriter.h"

namespace ovelmere {

// One committed editor save whose closeout is not finished, as the save-recovery journal keeps
// it. Fields up to thumbnailBuildWasAlreadyPending and the two stale-sidecar fields never change
// after the record is made; the rest change only through the journal's operations.
struct EditorSaveRecoveryRecord {
    using Identity = editing::AtomicExportFileWriter::ExistingFileIdentity;
    using Proof = editing::AtomicExportFileWriter::FileContentProof;
    enum class CatalogueIntent { insert, refresh };

    QUuid id{};
    std::string destinationPath{};
    std::optional<std::string> cataloguePath{};
    std::vector<std::string> cleanupPaths{};
    std::optional<std::string> sidecarPath{};
    bool destinationExistedBeforeCommit = false;
    std::optional<Identity> destinationIdentityBeforeCommit{};
    bool sidecarExistedBeforeCommit = false;
    std::optional<Identity> sidecarIdentityBeforeCommit{};
    std::optional<CatalogueIntent> catalogueIntent{};
    bool cullingPassWasAlreadyPending = false;
    bool thumbnailBuildWasAlreadyPending = false;
    std::optional<Proof> destinationContentProof{};
    std::optional<Proof> sidecarContentProof{};
    std::optional<bool> companionCloseoutComplete{};
    std::optional<bool> pixelCloseoutComplete{};
    std::optional<bool> analysisComplete{};
    std::optional<int64_t> analysisImageID{};
    std::optional<int64_t> launchAttemptCount{};
    std::optional<std::string> staleSidecarPath{};
    std::optional<Identity> staleSidecarIdentityBeforeCommit{};

    // Companion and pixel closeout done, and the analysis done or never owed.
    bool isComplete() const;
    // Nothing past the commit was recorded: no sidecar proof and no closeout flag set.
    bool hasNoRecordedProgress() const;

    // Absent optionals leave their key out; the id is its upper-case 36-character text.
    editing::Json toJson() const;
    // Throws editing::JsonDecodingError for a missing field, a wrong type or an unknown intent;
    // keys that are no field are ignored.
    static EditorSaveRecoveryRecord fromJson(const editing::Json& json);

    friend bool operator==(const EditorSaveRecoveryRecord&, const EditorSaveRecoveryRecord&) = default;
};

std::string uuidText(const QUuid& id);

}  // namespace ovelmere
