#pragma once

#include <functional>
#include <string>

#include "app/operationlog/strip/CancellableProgressItem.h"

#include "app/operationlog/processingstatus/ProcessingServiceStates.h"

namespace ovelmere {

std::string thumbnailCacheBuildText(const ThumbnailCacheBuilderState& builder);

// The status-strip item of a running thumbnail cache build, with Cancel (the container asks
// for confirmation). Main thread.
class BuildProgressStatus : public CancellableProgressItem {
    Q_OBJECT
public:
    BuildProgressStatus(double textScale, std::function<void()> onCancel, QWidget* parent = nullptr);

    void setState(const ThumbnailCacheBuilderState& builder);
};

}  // namespace ovelmere
