// Bodies of the saved-query operations. Their catalogue functions take the
// catalogue lock themselves; each runs on a thread of its own.
#include "boundary/CoreOperationBodies.h"
#include "boundary/InputBounds.h"
#include "boundary/OffloadedOperation.h"
#include "work_record/SavedQueries.h"

namespace ovelmere::core::api::bodies {

namespace {

using boundary::offloadedOperation;
using boundary::OperationPtr;

}  // namespace

OperationPtr<std::optional<SavedQueryInfo>> save_query(std::string name, std::vector<QueryPredicate> predicates,
                                                       std::vector<Connector> connectors)
{
    // This runs while the name is still intact, since the capture below moves it away. A refused
    // name gives an empty optional at once and starts no thread; the reason is not part of that
    // reply.
    if (boundary::refusedInput("save_query", boundary::nameRefusal(name, "The saved query name")))
        return boundary::readyOperation<std::optional<SavedQueryInfo>>(std::nullopt);
    // The closure owns the name and both lists because it may run after this function has
    // returned. They are const inside it, so saveQuery reads them without taking them over.
    return offloadedOperation<std::optional<SavedQueryInfo>>(
        [name = std::move(name), predicates = std::move(predicates), connectors = std::move(connectors)] {
            return saveQuery(name, predicates, connectors);
        });
}

OperationPtr<std::optional<SavedQueryPayload>> load_saved_query(int64_t saved_query_id)
{
    // Only the id is captured, by value, so nothing refers back to this call's frame.
    return offloadedOperation<std::optional<SavedQueryPayload>>([=] { return loadSavedQuery(saved_query_id); });
}

OperationPtr<std::vector<SavedQueryInfo>> list_saved_queries()
{
    return offloadedOperation<std::vector<SavedQueryInfo>>([] { return listSavedQueries(); });
}

OperationPtr<bool> delete_saved_query(int64_t saved_query_id)
{
    return offloadedOperation<bool>([=] { return deleteSavedQuery(saved_query_id); });
}

}  // namespace ovelmere::core::api::bodies
