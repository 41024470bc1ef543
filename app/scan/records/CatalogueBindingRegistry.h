#pragma once

#include <optional>

#include "app/scan/records/FileImportRecords.h"

namespace ovelmere {

// The catalogue identity that saved work may write to: the baseline bound at launch, and
// whether it is being invalidated (a catalogue replacement is being settled). Main thread.
// Only what File Import passes read; the saved-scan binding fills it.
class CatalogueBindingRegistry {
public:
    bool isInvalidating() const { return m_invalidating; }
    const std::optional<ScanCatalogueBindingValue>& baseline() const { return m_baseline; }
    void setInvalidating(bool invalidating) { m_invalidating = invalidating; }
    void setBaseline(std::optional<ScanCatalogueBindingValue> baseline) { m_baseline = std::move(baseline); }

    // Whether a run bound to `binding` may still write: an absent binding matches while the
    // registry is invalidating or has no baseline; a present one only an equal baseline
    // while the registry is not invalidating.
    bool matches(const std::optional<ScanCatalogueBindingValue>& binding) const
    {
        if (!binding)
            return m_invalidating || !m_baseline;
        return !m_invalidating && m_baseline == binding;
    }

private:
    bool m_invalidating = false;
    std::optional<ScanCatalogueBindingValue> m_baseline{};
};

}  // namespace ovelmere
