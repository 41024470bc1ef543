/*
 * Readies a query's semantic conditions through the preparer and keeps a separate outcome for each
 * tab. Both tabs share one generation number: a preparation that needs the preparer takes the next
 * value, a stop moves it on as well, and an answer whose number is no longer current is reported
 * as overtaken without touching an outcome. Outcomes and the searching flag signal when their
 * value really changes.
 */
#include "app/gallery/SemanticSearchRunner.h"

#include <QPointer>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/query/FilterSegmentPredicates.h"

namespace ovelmere {

namespace {

QCoro::Task<coreapi::SemanticPrepareResult> prepareInCore(std::vector<coreapi::QueryPredicate> predicates,
                                                          std::vector<coreapi::Connector> connectors)
{
    auto preparing = coreapi::semanticSearchPrepare(std::move(predicates), std::move(connectors));
    co_return co_await preparing;
}

}  // namespace

SemanticSearchRunner::SemanticSearchRunner(Preparer preparer, QObject* parent)
    : QObject(parent)
    , m_preparer(preparer ? std::move(preparer) : Preparer(prepareInCore))
{
}

void SemanticSearchRunner::setSearching(bool searching, std::set<SemanticSearchTab> holders)
{
    // The holders are replaced even when the flag stays the same, so a second tab can join a
    // running search without a signal.
    m_holders = searching ? std::move(holders) : std::set<SemanticSearchTab>{};
    if (searching == m_isSearching)
        return;
    m_isSearching = searching;
    emit searchingChanged(searching);
}

std::optional<SemanticSearchOutcome> SemanticSearchRunner::outcome(SemanticSearchTab tab) const
{
    return tab == SemanticSearchTab::gallery ? m_galleryOutcome : m_browseOutcome;
}

QCoro::Task<SemanticPreparation> SemanticSearchRunner::prepare(std::vector<coreapi::QueryPredicate> predicates,
                                                               std::vector<coreapi::Connector> connectors,
                                                               bool newSearch, SemanticSearchTab tab)
{
    (void)newSearch;  // what a new search changes belongs to the search itself
    const bool semantic = std::any_of(predicates.begin(), predicates.end(), [](const coreapi::QueryPredicate& p) {
        return semanticPredicateKinds().contains(p.kind);
    });
    if (!semantic)
        co_return SemanticPreparation{};
    QPointer self(this);
    // With the gallery waiting on generation 5, a preparation for the browse tab takes 6, and the
    // gallery's answer then fails the check below.
    const uint64_t generation = ++m_generation;
    auto preparing = m_preparer(std::move(predicates), std::move(connectors));
    const coreapi::SemanticPrepareResult result = co_await preparing;
    // The pointer is tested first because the runner can be destroyed during the await, and
    // reading m_generation would then touch freed memory.
    if (!self || m_generation != generation)
        co_return SemanticPreparation{.result = SemanticPreparation::Result::overtaken};
    if (result.error) {
        setOutcome(SemanticSearchOutcome{true, kPrepareFailed}, tab);
        co_return SemanticPreparation{.result = SemanticPreparation::Result::failed};
    }
    SemanticPreparation ready{.ordersByScore = result.ordersByScore};
    if (result.displayCapApplies)
        ready.displayCap = result.displayCap;
    co_return ready;
}

void SemanticSearchRunner::stopSearchHeldOnlyBy(SemanticSearchTab tab)
{
    // The sets must match exactly: with both tabs holding, a stop from one leaves the search
    // running.
    if (!m_isSearching || m_holders != std::set<SemanticSearchTab>{tab})
        return;
    ++m_generation;
    setSearching(false);
}

void SemanticSearchRunner::resetOutcome(SemanticSearchTab tab)
{
    setOutcome(std::nullopt, tab);
}

void SemanticSearchRunner::setOutcome(std::optional<SemanticSearchOutcome> outcome, SemanticSearchTab tab)
{
    std::optional<SemanticSearchOutcome>& current =
        tab == SemanticSearchTab::gallery ? m_galleryOutcome : m_browseOutcome;
    if (current == outcome)
        return;
    current = std::move(outcome);
    emit outcomeChanged(tab);
}

}  // namespace ovelmere
