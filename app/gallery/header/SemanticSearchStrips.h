#pragma once

#include "app/operationlog/records/StripServiceStates.h"

namespace ovelmere {

class SemanticSearchOutcomeStatus;
class SemanticSearchRunner;
class SemanticSearchStripStatus;

// A tab's two strips of the semantic search: the running search with Stop (which stops a search
// only this tab holds), shown while one runs, and the message the runner left for the tab with
// its dismiss. Both follow the runner; the caller places them. Main thread.
struct SemanticSearchStrips {
    SemanticSearchStripStatus* running = nullptr;
    SemanticSearchOutcomeStatus* outcome = nullptr;
};

SemanticSearchStrips makeSemanticSearchStrips(SemanticSearchRunner& runner, SemanticSearchTab tab,
                                              double textScale = 1.0);

}  // namespace ovelmere
