#include "app/gallery/search/GallerySearchModel.h"

#include "app/query/FilterSegmentPredicates.h"
#include "app/query/FilterSegmentSummary.h"
#include "app/query/QueryHeaderFieldState.h"

namespace ovelmere {

namespace {

bool holdsSemantic(const std::vector<FilterSegment>& segments)
{
    return std::any_of(segments.begin(), segments.end(),
                       [](const FilterSegment& segment) { return isSemantic(segment.kind); });
}

}  // namespace

GallerySearchModel::GallerySearchModel(SemanticSearchTab tab, SemanticSearchRunner& runner, QObject* parent)
    : QObject(parent)
    , m_tab(tab)
    , m_runner(runner)
{
}

void GallerySearchModel::setSegments(std::vector<FilterSegment> segments)
{
    if (segments == m_segments)
        return;
    m_segments = std::move(segments);
    emit segmentsChanged();
}

void GallerySearchModel::setConnectors(std::vector<Connector> connectors)
{
    if (connectors == m_connectors)
        return;
    m_connectors = std::move(connectors);
    emit connectorsChanged();
}

QString GallerySearchModel::summary() const
{
    return querySentence(m_segments, m_connectors);
}

void GallerySearchModel::clear()
{
    m_runner.stopIfOnlyTab(m_tab);
    ++m_applyToken;
    m_applyPending = false;
    m_runner.resetTab(m_tab);
    m_unappliedDialogDraft.reset();
    setSegments({});
    setConnectors({});
}

std::optional<FilterQuery> GallerySearchModel::takeUnappliedDialogDraft()
{
    return std::exchange(m_unappliedDialogDraft, std::nullopt);
}

int64_t GallerySearchModel::takeToken()
{
    m_applyPending = true;
    m_unappliedDialogDraft.reset();
    return ++m_applyToken;
}

void GallerySearchModel::write(const FilterQuery& query)
{
    setSegments(query.segments);
    setConnectors(query.connectors);
}

void GallerySearchModel::submitDescriptionSearch(DescriptionSearchChange change, std::function<void()> onApplied,
                                                 QueryHeaderFieldState& field)
{
    QPointer<QueryHeaderFieldState> fieldPointer(&field);
    QPointer<GallerySearchModel> self(this);
    // A model released meanwhile holds no query, so the field is left without words.
    auto resynchronize = [self, fieldPointer](bool applied) {
        if (fieldPointer)
            fieldPointer->refreshDraft(self ? self->descriptionWords().value_or(QString()) : QString(), applied);
    };
    if (m_runner.isSearching() || m_applyPending) {
        resynchronize(false);
        return;
    }
    const bool reorder = std::holds_alternative<description::OrdersByMatch>(change);
    FilterQuery merged = merging(change, FilterQuery{m_segments, m_connectors});
    if (merged.segments.empty()) {
        clear();
        if (onApplied)
            onApplied();
        resynchronize(true);
        return;
    }
    m_unappliedDialogDraft.reset();
    const int64_t token = takeToken();
    if (reorder) {
        applyWhenPrepared(this, &m_runner, m_tab, token, std::move(merged), std::nullopt, false, false,
                          std::move(onApplied), resynchronize);
        return;
    }
    const std::optional<SemanticSearchOutcome> saved = m_runner.outcome(m_tab);
    m_runner.resetTab(m_tab);
    if (holdsSemantic(merged.segments)) {
        applyWhenPrepared(this, &m_runner, m_tab, token, std::move(merged), saved, false, true,
                          std::move(onApplied), resynchronize);
        return;
    }
    write(merged);
    m_applyPending = false;
    if (onApplied)
        onApplied();
    resynchronize(true);
}

void GallerySearchModel::applyQuery(FilterQuery query, bool fromSheet, std::function<void()> onCommit)
{
    const int64_t token = takeToken();
    const std::optional<SemanticSearchOutcome> saved = m_runner.outcome(m_tab);
    m_runner.resetTab(m_tab);
    if (holdsSemantic(query.segments)) {
        applyWhenPrepared(this, &m_runner, m_tab, token, std::move(query), saved, fromSheet, true,
                          std::move(onCommit), {});
        return;
    }
    write(query);
    m_applyPending = false;
    if (onCommit)
        onCommit();
}

QCoro::Task<void> GallerySearchModel::applyWhenPrepared(QPointer<GallerySearchModel> model,
                                                        SemanticSearchRunner* runner, SemanticSearchTab tab,
                                                        int64_t token, FilterQuery query,
                                                        std::optional<SemanticSearchOutcome> savedOutcome,
                                                        bool fromSheet, bool newSearch,
                                                        std::function<void()> onCommit,
                                                        std::function<void(bool)> resynchronize)
{
    auto [predicates, connectors] = queryPredicates(query.segments, query.connectors);
    QPointer<SemanticSearchRunner> runnerPointer(runner);
    auto preparing = runner->prepare(std::move(predicates), std::move(connectors), newSearch, tab);
    const SemanticPreparation outcome = co_await preparing;
    if (!model || model->m_applyToken != token) {
        if (resynchronize)
            resynchronize(false);
        co_return;
    }
    model->m_applyPending = false;
    if (outcome.result == SemanticPreparation::Result::ready) {
        model->write(query);
        if (onCommit)
            onCommit();
        if (model && resynchronize)
            resynchronize(true);
        co_return;
    }
    // Only the description apply with a saved outcome restores it; the reorder variant has none.
    if (outcome.result == SemanticPreparation::Result::stopped && newSearch && runnerPointer)
        runnerPointer->setOutcome(savedOutcome, tab);
    if (fromSheet)
        model->m_unappliedDialogDraft = std::move(query);
    if (resynchronize)
        resynchronize(false);
}

}  // namespace ovelmere
