#pragma once

#include <cstdint>
#include <optional>

#include <QObject>

namespace ovelmere {

class SemanticSimilarMenuStateCache;

// Asks the look-alike menu-state cache early about the photo in the detail panel, so that
// "Find Photos Like This One" is ready when the menu opens: once when made, on every change of
// the panel's photo, and whenever the cache's states come to hold no entry for it. A photo whose
// lookup answered nothing is asked once more, then left to the next page or menu. Main thread.
class SemanticSimilarPanelPrefetchProbe : public QObject {
    Q_OBJECT
public:
    SemanticSimilarPanelPrefetchProbe(SemanticSimilarMenuStateCache& cache, std::optional<int64_t> recordID,
                                      QObject* parent = nullptr);

    void setRecordID(std::optional<int64_t> recordID);
    std::optional<int64_t> recordID() const { return m_recordID; }
    bool prefetchNeeded() const;

private:
    void statesChanged();
    void ask();

    SemanticSimilarMenuStateCache& m_cache;
    std::optional<int64_t> m_recordID;
    bool m_needed = false;
    int64_t m_generation = 0;
    bool m_askedAfterEmptyAnswer = false;
};

}  // namespace ovelmere
