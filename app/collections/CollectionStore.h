#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/collections/CurationSheetStore.h"

namespace ovelmere {

// The application's collection writes: adding the photos the sheet acts on to collections, and
// taking photos out of collections. A collection is a keyword row marked as a collection
// member; the core writes it, one core call a write. One per application; main thread only.
class CollectionStore : public CurationSheetStore {
    Q_OBJECT
public:
    explicit CollectionStore(CatalogueCurationLease& lease, QObject* parent = nullptr);

    const std::vector<std::string>& labels() const { return m_labels; }
    void setLabels(std::vector<std::string> labels);
    // Adds the targets to every label (trimmed, blank ones dropped).
    QCoro::Task<void> apply(std::vector<std::string> labels);
    // Takes the photos out of the labels, passed as they are.
    QCoro::Task<void> removeFromCollections(std::vector<int64_t> ids, std::vector<std::string> labels, bool collapse);
    // Every label of the catalogue's visible keyword rows, collections among them.
    QCoro::Task<void> loadLabels();

signals:
    void labelsChanged();

private:
    std::vector<std::string> m_labels{};
};

// Typed names: white space and line breaks trimmed at both ends; blank names give "".
std::string trimmedTypedName(const std::string& text);
// "1 photo", else the number and " photos".
QString photoPhrase(int64_t count);

}  // namespace ovelmere
