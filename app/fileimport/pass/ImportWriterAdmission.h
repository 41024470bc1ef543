#pragma once

#include <functional>
#include <optional>

#include <QUuid>
#include <qcoro/qcorotask.h>

#include "app/scan/records/FileImportRecords.h"

namespace ovelmere {

// The catalogue writers' coordination as an import pass sees it: whether another writer (an
// editor save, a gallery rotation, a folder move) mutates the catalogue now, and the admission a
// pass waits for (the coordinator gives up after its own deadline) and gives back once it has
// marked the scan service as scanning. Every hook empty: nothing to wait for.
struct ImportWriterAdmission {
    std::function<bool()> mutationInProgress{};
    // The admission's id once the other writers are idle; none when the coordinator gave up. A
    // saved File Import job's pass names its reservation, which never counts against it.
    std::function<QCoro::Task<std::optional<QUuid>>(std::optional<FileImportReservation>)> acquire{};
    std::function<void(QUuid)> release{};
};

// An admission a pass holds while it starts; given back when released or dropped.
class HeldImportWriterAdmission {
public:
    HeldImportWriterAdmission() = default;
    HeldImportWriterAdmission(std::function<void(QUuid)> release, QUuid id);
    HeldImportWriterAdmission(HeldImportWriterAdmission&& other) noexcept;
    HeldImportWriterAdmission& operator=(HeldImportWriterAdmission&& other) noexcept;
    HeldImportWriterAdmission(const HeldImportWriterAdmission&) = delete;
    HeldImportWriterAdmission& operator=(const HeldImportWriterAdmission&) = delete;
    ~HeldImportWriterAdmission() { release(); }

    void release();

private:
    std::function<void(QUuid)> m_release{};
    std::optional<QUuid> m_id{};
};

// Waits for the admission when a catalogue mutation is in progress, or always for a saved job's
// pass (`reservation` given); answers the held admission (empty when none was needed), or none
// when the wait was refused.
QCoro::Task<std::optional<HeldImportWriterAdmission>> takeImportWriterAdmission(
    ImportWriterAdmission admission, std::optional<FileImportReservation> reservation);

}  // namespace ovelmere
