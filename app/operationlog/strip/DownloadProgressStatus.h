#pragma once

#include <functional>
#include <string>

#include "app/operationlog/strip/CancellableProgressItem.h"

#include "app/operationlog/records/StripServiceStates.h"

namespace ovelmere {

std::string downloadProgressText(const MaterializeProgress& progress);

// A running download of cloud-only files, before a thumbnail build (the build plan's) or a copy
// (the copy gate's): the same view on either. Cancel asks the download to stop. Main thread.
class DownloadProgressStatus : public CancellableProgressItem {
    Q_OBJECT
public:
    DownloadProgressStatus(double textScale, std::function<void()> onCancel, QWidget* parent = nullptr);

    void setState(const MaterializeProgress& progress);
};

}  // namespace ovelmere
