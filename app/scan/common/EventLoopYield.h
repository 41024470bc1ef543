#pragma once

#include <qcoro/qcorotask.h>

namespace ovelmere {

// Resumes after the event loop has handled what was waiting: long loops on the main thread call
// it every few hundred items so that the window stays responsive.
QCoro::Task<void> yieldToEventLoop();

}  // namespace ovelmere
