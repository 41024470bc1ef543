#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QDate>

#include "app/wholemachine/sheet/WholeMachineSheetState.h"

namespace ovelmere {

// The fixed texts of the "Scan Everything" sheet and strip, chosen by state. Pure functions.

// The text-size preference 0 to 3 as a factor 1.1 to 1.55; anything else 1.1.
double wholeMachineTextScale(int64_t textSizePreference);

std::string wholeMachinePhaseTitle(const WholeMachineSheetState& state);
// Width in points of the question after Go: the sheet's width for a screen whose visible frame is
// `screenWidth` wide (1232 when there is no screen), less 24, kept within 260 to 400.
double wholeMachineMinimizeQuestionWidth(std::optional<double> screenWidth, double textScale);

// The progress strip.
std::string wholeMachineStripPhaseLabel(const WholeMachineSheetState& state);
std::string wholeMachineStripDetailText(const WholeMachineSheetState& state);
std::optional<double> wholeMachineStripProgressValue(const WholeMachineSheetState& state);
// The estimated bar's label when no measured fraction applies; none when no bar shows.
std::optional<std::string> wholeMachineStripEstimateLabel(const WholeMachineSheetState& state);
std::string wholeMachineStripReportButtonTitle(const WholeMachineSheetState& state);
bool wholeMachineStripShowsStop(const WholeMachineSheetState& state);
bool wholeMachineStripIsStopping(const WholeMachineSheetState& state);

// Run controls.
std::string wholeMachineGoHelpText(const WholeMachineSheetState& state);
std::string wholeMachineAddingStopHelpText(const WholeMachineSheetState& state);
// The phase's own stop flag or the accepted stop: the button reads "Stopping…" and is disabled.
bool wholeMachineStopRequested(const WholeMachineSheetState& state);

// "about 1.2 GB"; "size unavailable" for a saturated total.
std::string approximateSizeText(uint64_t bytes);
// yyyy-MM-dd of `day`, whatever the user's region.
std::string reportDateStamp(const QDate& day = QDate::currentDate());

// The drive list.
std::string wholeMachineChoiceText(WholeMachineDriveChoice choice);
std::string wholeMachineKindText(WholeMachineVolumeKind kind);
std::string wholeMachineCapacityText(const WholeMachineVolume& volume);
std::string wholeMachineDriveRowTooltip(const WholeMachineVolume& volume);
// The activity line's text and, for an estimated bar, its estimate in seconds.
struct WholeMachineActivityLine {
    std::string text{};
    std::optional<double> estimateSeconds{};
};
WholeMachineActivityLine wholeMachineActivityLine(const WholeMachineDriveActivity& activity, WholeMachineVolumeKind kind);
// The grant panel's sentences; empty when it has nothing to say.
std::vector<std::string> wholeMachineGrantPanelLines(const WholeMachineSheetState& state);

// The review panel.
std::string wholeMachinePermissionPanelText(int64_t panelsPresented, int64_t fallbackPanelsPresented);
std::string wholeMachineDoneBanner(const WholeMachineSheetState& state);  // empty unless partial

// The cloud offer.
std::string wholeMachineVerdictSentence(WholeMachineDiskVerdict verdict);
std::string wholeMachineDownloadToggleLabel(const WholeMachineCloudOffer& offer);
std::string wholeMachineOfferRowFigure(const WholeMachineCloudOfferRoot& root);

// The catalogue list.
std::string wholeMachineCatalogueCountText(const WholeMachineSheetState& state);  // "2 of 3 selected"
std::string wholeMachineCatalogueSummaryText(const WholeMachineSheetState& state);
bool wholeMachineSelectAllIsOn(const WholeMachineSheetState& state);

}  // namespace ovelmere
