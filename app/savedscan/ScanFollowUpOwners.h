#pragma once

#include <optional>

#include <QPointer>
#include <QUuid>

#include "app/savedscan/ScanCatalogueBinding.h"
#include "app/savedscan/ScanFollowUpServices.h"
#include "app/savedscan/ScanSavedFollowUp.h"

namespace ovelmere {

// What a follow-up coroutine may still touch when it resumes. The follow-up and the binding each
// go at quit, perhaps while it waits; the services belong to the follow-up's owner and go with the
// follow-up.
struct ScanFollowUpOwners {
    QPointer<ScanSavedFollowUp> followUp;
    QPointer<ScanCatalogueBinding> binding;

    explicit ScanFollowUpOwners(const ScanFollowUpServices* services)
        : followUp(services->followUp), binding(services->binding)
    {
    }

    // Whether one of them went, so that the coroutine must end touching nothing; `held` then goes
    // back to a binding still there.
    bool lost(std::optional<QUuid> held = std::nullopt) const
    {
        if (followUp && binding)
            return false;
        if (binding && held)
            binding->release(*held);
        return true;
    }
};

}  // namespace ovelmere
