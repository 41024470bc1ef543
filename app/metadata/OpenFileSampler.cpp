/*
 * Lets one of many reading threads log the open-file counts when the interval has passed, while
 * the others return at once.
 */
#include "app/metadata/OpenFileSampler.h"

#include "app/metadata/MetadataReadOutcome.h"
#include "app/metadata/MetadataReaderSettings.h"

namespace ovelmere {

bool OpenFileSampler::sampleIfDue()
{
    {
        std::lock_guard lock(m_lock);
        const double now = uptimeSeconds();
        if (m_lastSample != 0 && now - m_lastSample < m_interval)
            return false;
        // Claims the turn before the slow scan, so threads arriving meanwhile see a fresh time and
        // skip; 0 means no sample yet.
        m_lastSample = now;
    }
    const OpenFileCounts counts = openFileCounts();
    metadataReaderLog().notice("Open files while reading metadata: " + std::to_string(counts.open) +
                               ", highest number " + std::to_string(counts.highest) + ", limit " +
                               std::to_string(counts.limit));
    return true;
}

}  // namespace ovelmere
