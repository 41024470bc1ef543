// Bodies of the saved-query operations. Their catalogue functions take the
// catalogue lock themselves; each runs on a thread of its own.
#include "boundary/CoreOperationBodies.h"
#include "boundary/InputBounds.h"
#include "boundary/OffloadedOperation.h"
#include "boundary/bodies/RecordCopy.h"
#include "work_record/SavedQueries.h"

namespace ovelmere::core::api::bodies {

namespace {

using boundary::offloadedOperation;
using boundary::OperationPtr;

SavedQueryInfo boundaryInfo(core::SavedQueryInfo&& from)
{
    SavedQueryInfo to;
    OVELMERE_API_FIELDS_SavedQueryInfo(OVELMERE_MOVE_FIELD)
    return to;
}

}  // namespace

OperationPtr<std::optional<SavedQueryInfo>> save_query(std::string name, std::vector<QueryPredicate> predicates,
                                                       std::vector<Connector> connectors)
{
    if (boundary::refusedInput("save_query", boundary::nameRefusal(name, "The saved query name")))
        return boundary::readyOperation<std::optional<SavedQueryInfo>>(std::nullopt);
    auto cataloguePredicates = convertAll<core::QueryPredicate>(std::move(predicates), [](QueryPredicate&& from) {
        core::QueryPredicate to;
        OVELMERE_API_FIELDS_QueryPredicate(OVELMERE_MOVE_FIELD)
        return to;
    });
    std::vector<core::Connector> catalogueConnectors;
    for (const Connector connector : connectors)
        catalogueConnectors.push_back(connector);
    return offloadedOperation<std::optional<SavedQueryInfo>>(
        [name = std::move(name), predicates = std::move(cataloguePredicates),
         connectors = std::move(catalogueConnectors)]() -> std::optional<SavedQueryInfo> {
            std::optional<core::SavedQueryInfo> saved = saveQuery(name, predicates, connectors);
            if (!saved)
                return std::nullopt;
            return boundaryInfo(std::move(*saved));
        });
}

OperationPtr<std::optional<SavedQueryPayload>> load_saved_query(int64_t saved_query_id)
{
    return offloadedOperation<std::optional<SavedQueryPayload>>([=]() -> std::optional<SavedQueryPayload> {
        std::optional<core::SavedQueryPayload> loaded = loadSavedQuery(saved_query_id);
        if (!loaded)
            return std::nullopt;
        SavedQueryPayload payload;
        payload.predicates = convertAll<QueryPredicate>(std::move(loaded->predicates), [](core::QueryPredicate&& from) {
            QueryPredicate to;
            OVELMERE_API_FIELDS_QueryPredicate(OVELMERE_MOVE_FIELD)
            return to;
        });
        for (const core::Connector connector : loaded->connectors)
            payload.connectors.push_back(connector);
        return payload;
    });
}

OperationPtr<std::vector<SavedQueryInfo>> list_saved_queries()
{
    return offloadedOperation<std::vector<SavedQueryInfo>>([] {
        return convertAll<SavedQueryInfo>(listSavedQueries(),
                                          [](core::SavedQueryInfo&& info) { return boundaryInfo(std::move(info)); });
    });
}

OperationPtr<bool> delete_saved_query(int64_t saved_query_id)
{
    return offloadedOperation<bool>([=] { return deleteSavedQuery(saved_query_id); });
}

}  // namespace ovelmere::core::api::bodies
