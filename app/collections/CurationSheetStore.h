#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/collections/CatalogueCurationLease.h"

namespace ovelmere {

// What the collection and keyword stores share: the photos their sheet acts on, whether the sheet
// shows, and `changeToken`, the one signal that a write completed. Each write holds a curation
// claim and widens its ids by their RAW partners when pairs are shown as one. Main thread only.
class CurationSheetStore : public QObject {
    Q_OBJECT
public:
    bool isPresenting() const { return m_isPresenting; }
    void setPresenting(bool presenting);
    const std::vector<int64_t>& targetIDs() const { return m_targetIDs; }
    bool rawCollapse() const { return m_rawCollapse; }
    int64_t changeToken() const { return m_changeToken; }
    // Another writer changed what the store's readers show (a film-negative pass wrote keywords):
    // one more on `changeToken`, as after a write of the store's own.
    void noteOutsideChange();

    // Shows the sheet for the photos as given; nothing happens for no photos.
    void present(std::vector<int64_t> ids, bool collapse);

signals:
    void isPresentingChanged(bool presenting);
    void changeTokenChanged(int64_t token);

protected:
    struct Write {
        CatalogueCurationLease::Claim claim;
        std::vector<int64_t> ids;
    };

    explicit CurationSheetStore(CatalogueCurationLease& lease, QObject* parent = nullptr);

    // A claim and the ids to write (with their RAW partners when `collapse`); none when the
    // claim is refused, no id is left, or the store is gone meanwhile.
    QCoro::Task<std::optional<Write>> beginWrite(std::vector<int64_t> ids, bool collapse);
    // A write completed: one more on `changeToken`, then the claim goes.
    void finishWrite(Write& write);

private:
    CatalogueCurationLease& m_lease;
    bool m_isPresenting = false;
    std::vector<int64_t> m_targetIDs{};
    bool m_rawCollapse = false;
    int64_t m_changeToken = 0;
};

}  // namespace ovelmere
