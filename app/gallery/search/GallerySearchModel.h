#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/search/SemanticSearchRunner.h"
#include "app/query/FilterSegment.h"

namespace ovelmere {

class QueryHeaderFieldState;

// The find query of one tab: its conditions and connectors. A query holding a description or
// similar-photo condition is written only after the runner has prepared it, under an apply
// token: a clear or a newer attempt voids an older preparation's result. Only `segments` and
// `connectors` notify, and only when they change. Main thread.
class GallerySearchModel : public QObject {
    Q_OBJECT
public:
    GallerySearchModel(SemanticSearchTab tab, SemanticSearchRunner& runner, QObject* parent = nullptr);

    SemanticSearchTab tab() const { return m_tab; }
    SemanticSearchRunner& runner() const { return m_runner; }
    const std::vector<FilterSegment>& segments() const { return m_segments; }
    const std::vector<Connector>& connectors() const { return m_connectors; }
    int64_t applyToken() const { return m_applyToken; }
    bool applyPending() const { return m_applyPending; }

    void setSegments(std::vector<FilterSegment> segments);
    void setConnectors(std::vector<Connector> connectors);

    // The query sentence: summaries joined by connector words, a missing connector reading "AND BOTH".
    QString summary() const;
    // The words of the last description condition, none without one.
    std::optional<QString> descriptionWords() const { return looksLikeWords(m_segments); }
    // The seed of the query's semantic condition when it is a "similar to" one.
    std::optional<int64_t> similarSeedID() const { return ovelmere::similarSeedID(m_segments); }

    // Removes the whole query; an apply waiting for its preparation is void.
    void clear();

    // A query the sheet ran whose preparation failed or was overtaken: read and forgotten in one step.
    std::optional<FilterQuery> takeUnappliedDialogDraft();

    // Commits one change of the Description Search field. `onApplied` runs after the query changed.
    void submitDescriptionSearch(DescriptionSearchChange change, std::function<void()> onApplied,
                                 QueryHeaderFieldState& field);

    // Applies a query from the sheet (`fromSheet`: a failure keeps it as the unapplied draft) or from
    // a saved query. The caller has checked that no search runs. Writes at once when the query has
    // no semantic condition; otherwise after the preparation, if this attempt is still the latest.
    void applyQuery(FilterQuery query, bool fromSheet, std::function<void()> onCommit);

signals:
    void segmentsChanged();
    void connectorsChanged();

private:
    int64_t takeToken();
    void write(const FilterQuery& query);
    static QCoro::Task<void> applyWhenPrepared(QPointer<GallerySearchModel> model, SemanticSearchRunner* runner,
                                               SemanticSearchTab tab, int64_t token, FilterQuery query,
                                               std::optional<SemanticSearchOutcome> savedOutcome, bool fromSheet,
                                               bool newSearch, std::function<void()> onCommit,
                                               std::function<void(bool)> resynchronize);

    SemanticSearchTab m_tab;
    SemanticSearchRunner& m_runner;
    std::vector<FilterSegment> m_segments{};
    std::vector<Connector> m_connectors{};
    int64_t m_applyToken = 0;
    bool m_applyPending = false;
    std::optional<FilterQuery> m_unappliedDialogDraft{};
};

}  // namespace ovelmere
