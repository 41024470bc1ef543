#pragma once

#include "app/wholemachine/sheet/WholeMachineSheetModel.h"

class QWidget;

namespace ovelmere {

// The phase bodies of the "Scan Everything" sheet, built from one state. Every control calls one
// model operation and changes nothing itself. Main thread.
namespace WholeMachineSheetBodies {

inline constexpr const char* kLibrarySelectionName = "scan-library-selection";
// The key under which the model keeps the start of the streaming scan's estimated bar; no drive
// root is empty.
inline constexpr const char* kStreamingEstimateKey = "";

QWidget* loading(double scale, QWidget* parent);
QWidget* choosing(const WholeMachineSheetState& state, WholeMachineSheetModel& model, double scale, QWidget* parent);
QWidget* granting(const WholeMachineSheetState& state, double scale, QWidget* parent);
QWidget* discovering(const WholeMachineSheetState& state, double scale, QWidget* parent);
QWidget* review(const WholeMachineSheetState& state, WholeMachineSheetModel& model, double scale, QWidget* parent);
QWidget* libraryImport(const WholeMachineSheetState& state, double scale, QWidget* parent);
// While found photos stream in, its estimated bar keeps the clock of its first showing.
QWidget* addingPhotos(const WholeMachineSheetState& state, WholeMachineSheetModel& model, double scale, QWidget* parent);
QWidget* finished(const WholeMachineSheetState& state, double scale, QWidget* parent);
QWidget* failure(const WholeMachineSheetState& state, double scale, QWidget* parent);

// The catalogue list; `done` adds the explanation of the import order.
QWidget* catalogueList(const WholeMachineSheetState& state, WholeMachineSheetModel& model, double scale, bool done,
                       QWidget* parent);
QWidget* cloudOffer(const WholeMachineSheetState& state, WholeMachineSheetModel& model, double scale, QWidget* parent);
QWidget* driveResultRow(const WholeMachineDriveResult& result, double scale, QWidget* parent);

}  // namespace WholeMachineSheetBodies

}  // namespace ovelmere
