#include "app/savedscan/SavedScanQueue.h"

namespace ovelmere {

platform::SerialQueue& savedScanQueue()
{
    // Never destroyed: queued work is abandoned with the process.
    static platform::SerialQueue* const queue = new platform::SerialQueue("com.quenmoor.Ovelmere.saved-scan", "saved-scan");
    return *queue;
}

}  // namespace ovelmere
