#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

namespace ovelmere {

class CatalogueCurationLease;

// The application's keyword service as far as the photo panels use it: removal of a keyword
// from one photo under a curation claim, and a change token raised after every change it
// applies. The keyword sheet itself is asked for through `presentRequested`. Main thread.
class KeywordStore : public QObject {
    Q_OBJECT
public:
    explicit KeywordStore(CatalogueCurationLease& lease, QObject* parent = nullptr);

    int64_t changeToken() const { return m_changeToken; }
    // Hides `path` and every keyword below it on the photo; nothing when no claim is granted.
    QCoro::Task<void> removeKeyword(std::string path, int64_t imageId);
    // Hides the keywords labelled or pathed as given, and everything below them, on the photos
    // (with their RAW+JPEG partners when `collapse`); nothing when no claim is granted.
    QCoro::Task<void> removeKeywords(std::vector<std::string> keywords, std::vector<int64_t> ids, bool collapse);
    void present(std::vector<int64_t> ids, bool collapse);

signals:
    void changeTokenChanged(int64_t token);
    void presentRequested(const std::vector<int64_t>& ids, bool collapse);

private:
    CatalogueCurationLease& m_lease;
    int64_t m_changeToken = 0;
};

}  // namespace ovelmere
