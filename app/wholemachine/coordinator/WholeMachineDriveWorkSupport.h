#pragma once

#include <utility>

#include <QtConcurrent/QtConcurrentRun>

#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/wholemachine/coordinator/WholeMachineDriveWork.h"

// Small helpers shared by the source files of WholeMachineDriveWork.
namespace ovelmere::drivework {

using Activity = WholeMachineDriveActivity;

template <class Work>
inline auto offMain(Work work)
{
    return QtConcurrent::run(&blockingMetadataQueue(), std::move(work));
}

}  // namespace ovelmere::drivework
