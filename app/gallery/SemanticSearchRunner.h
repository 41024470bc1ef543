#pragma once

#include <functional>
#include <optional>
#include <set>
#include <vector>

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/operationlog/StripServiceStates.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

struct SemanticPreparation {
    enum class Result { ready, failed, overtaken };
    Result result = Result::ready;
    bool ordersByScore = false;
    std::optional<uint64_t> displayCap{};
};

// Prepares the description and similar-photo conditions of a query for one tab before the tab
// asks the core for pages, and keeps each tab's shown outcome. This holds the least the search
// sheet and the query header need: the searching flag, the outcomes and the preparation through
// the core; the search's progress and stop live with the semantic search itself. Main thread.
class SemanticSearchRunner : public QObject {
    Q_OBJECT
public:
    using Preparer = std::function<QCoro::Task<coreapi::SemanticPrepareResult>(
        std::vector<coreapi::QueryPredicate>, std::vector<coreapi::Connector>)>;

    static inline const std::string kPrepareFailed =
        "The search could not be prepared. Try again; if it keeps happening, use File ▸ Rebuild Search Index.";

    // `preparer` defaults to the core's preparation.
    explicit SemanticSearchRunner(Preparer preparer = {}, QObject* parent = nullptr);

    bool isSearching() const { return m_isSearching; }
    void setSearching(bool searching, std::set<SemanticSearchTab> holders = {});
    std::optional<SemanticSearchOutcome> outcome(SemanticSearchTab tab) const;

    // A query without semantic conditions is ready at once. A failure becomes the tab's problem
    // outcome; a newer preparation or a stop meanwhile makes this one overtaken.
    QCoro::Task<SemanticPreparation> prepare(std::vector<coreapi::QueryPredicate> predicates,
                                             std::vector<coreapi::Connector> connectors, bool newSearch,
                                             SemanticSearchTab tab);
    void stopSearchHeldOnlyBy(SemanticSearchTab tab);
    void resetOutcome(SemanticSearchTab tab);
    void setOutcome(std::optional<SemanticSearchOutcome> outcome, SemanticSearchTab tab);

signals:
    void searchingChanged(bool searching);
    void outcomeChanged(SemanticSearchTab tab);

private:
    Preparer m_preparer;
    bool m_isSearching = false;
    std::set<SemanticSearchTab> m_holders{};
    uint64_t m_generation = 0;
    std::optional<SemanticSearchOutcome> m_galleryOutcome{};
    std::optional<SemanticSearchOutcome> m_browseOutcome{};
};

}  // namespace ovelmere
