#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <functional>

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

namespace ovelmere {

// Still photos a film-negative pass over folders would look at (a RAW+JPEG pair once), for the
// folder menu's title. A count not known yet is loaded once per folder list and catalogue
// generation; every catalogue change throws all counts away. Main thread.
class NegativeFolderCountCache : public QObject {
    Q_OBJECT
public:
    using Counter = std::function<QCoro::Task<uint64_t>(std::vector<std::string> prefixes)>;

    explicit NegativeFolderCountCache(QObject* parent = nullptr);
    // Where counts come from; the catalogue by default.
    void setCounter(Counter counter) { m_counter = std::move(counter); }

    // `prefixes` as normalizedFolderPrefixes gives them. None while unknown; a load then starts.
    std::optional<uint64_t> count(const std::vector<std::string>& prefixes);
    void catalogueDidChange();

signals:
    void countsChanged();

private:
    static QCoro::Task<void> loadCount(QPointer<NegativeFolderCountCache> self, std::vector<std::string> prefixes,
                                       uint64_t generation, std::string key);

    Counter m_counter;
    std::map<std::string, uint64_t> m_counts;
    std::set<std::string> m_inFlight;
    uint64_t m_generation = 0;
};

}  // namespace ovelmere
