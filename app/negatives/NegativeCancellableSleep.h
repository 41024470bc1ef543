#pragma once

#include <chrono>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app/infrastructure/queues/AdmissionDeadline.h"

namespace ovelmere::negatives {

// Sleeps on the main thread's timers; a cancellation of `token` ends the sleep early. True when
// the whole sleep ran, false when the token was (or became) cancelled.
QCoro::Task<bool> sleepUnlessCancelled(std::chrono::milliseconds duration,
                                       std::shared_ptr<AdmissionCancellationToken> token);

}  // namespace ovelmere::negatives
