#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/wholemachine/drives/WholeMachineCloudOffer.h"
#include "app/wholemachine/drives/WholeMachineDriveRows.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryRecords.h"

namespace ovelmere {

// How the program could read one chosen drive, as the coordinator words it.
// One drive's access in the report: `plainStatus` for the report, the others for the
// technical text.
struct WholeMachineAccessLine {
    std::string displayName{};
    std::string statusLabel{};
    std::string detail{};
    std::string plainStatus{};
    bool operator==(const WholeMachineAccessLine&) const = default;
};

// "Already granted", "No access", …
std::string wholeMachineStatusLabel(WholeMachineGrantStatus status, bool isListable);
// "Allowed", "Not allowed", …
std::string wholeMachinePlainStatus(WholeMachineGrantStatus status, bool isListable);
// "Readable · permission saved for the startup disk", "Backups are never scanned", …
// `ledgerRoot`: where the saved permission lies; none when none is saved.
std::string wholeMachineAccessDetail(WholeMachineGrantStatus status, bool isListable,
                                     const std::optional<std::string>& ledgerRoot);

// The excluded groups of one drive in report order, "Other reasons" last; only counts ≥ 1.
std::vector<std::pair<std::string, int64_t>> wholeMachineLeftOutGroups(const std::map<std::string, int64_t>& exclusions);
// The notes as the report prints them: cloud-folder notes reworded, repeats dropped, permission
// and readable-folder notes merged.
std::vector<std::string> wholeMachineReportNotes(const std::vector<std::string>& notes);
// One note in the report's words; none for a note the report leaves out.
std::optional<std::string> wholeMachineReportNoteRewrite(const std::string& note);
// Two or more notes ending in `suffix` become one, in the place of the first: the permission
// notes name their drives, the readable-folder notes do not.
std::vector<std::string> wholeMachineMergedPermissionNotes(const std::vector<std::string>& notes, const std::string& suffix);
std::vector<std::string> wholeMachineMergedReadableNotes(const std::vector<std::string>& notes, const std::string& suffix);
// The folders of a drive that could not be opened, with what to do about them.
void wholeMachineFoldersNotOpenedLines(const std::optional<ScanWorklistStore::BlockedDirectories>& blocked,
                                       bool isNetworkDrive, std::vector<std::string>& lines);
// The cloud-only block of a look-only report for one drive.
void wholeMachineCloudOnlyLines(const WholeMachineRootDiscovery& root, const WholeMachineCloudOfferRoot* offer,
                                std::vector<std::string>& lines);

struct WholeMachineDiscoveryReportInputs {
    std::vector<WholeMachineAccessLine> accessLines{};
    std::vector<std::string> notes{};
    std::vector<WholeMachineCloudOfferRoot> cloudOffers{};
    int64_t permissionPrompts = 0;
    bool addsPhotos = false;  // a run that adds photos; false for a look only
};

// What the walk looked through, drive by drive, and what the program was allowed to read.
std::string wholeMachineDiscoveryReport(const WholeMachineDiscoveryResult& discovery,
                                        const WholeMachineDiscoveryReportInputs& inputs);

}  // namespace ovelmere
