#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/collections/CurationSheetStore.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// The application's keyword writes: keyword paths added to the sheet's photos, keywords removed
// by label from a selection, one keyword path removed from one photo. The twin of the
// collection store: every write holds a curation claim, widens by RAW partners when asked,
// makes its core calls one after another and adds one to `changeToken`. A keyword path is its
// levels, most general first; the core's encoded `path` of a `KeywordNode` is passed back
// unchanged. One per application; main thread only.
class KeywordStore : public CurationSheetStore {
    Q_OBJECT
public:
    explicit KeywordStore(CatalogueCurationLease& lease, QObject* parent = nullptr);

    const std::vector<coreapi::KeywordNode>& vocabulary() const { return m_vocabulary; }
    void setVocabulary(std::vector<coreapi::KeywordNode> vocabulary);
    // Writes every path (levels trimmed, blank levels and empty paths dropped) to every target.
    QCoro::Task<void> apply(std::vector<std::vector<std::string>> paths);
    // Hides, on the photos, every known path whose last level equals a label exactly, and the
    // paths below it.
    QCoro::Task<void> removeKeywords(std::vector<std::string> labels, std::vector<int64_t> ids, bool collapse);
    // Hides one path (and those below it) on one photo; no RAW widening.
    QCoro::Task<void> removeKeywordPath(std::string path, int64_t imageId);
    QCoro::Task<void> loadVocabulary();

signals:
    void vocabularyChanged();

private:
    std::vector<coreapi::KeywordNode> m_vocabulary{};
};

// One keyword path in a row: its levels as stored, with a blue "›" between them.
class KeywordPathView : public QWidget {
    Q_OBJECT
public:
    explicit KeywordPathView(std::vector<std::string> segments, QWidget* parent = nullptr);
    const std::vector<std::string>& segments() const { return m_segments; }

private:
    std::vector<std::string> m_segments;
};

}  // namespace ovelmere
