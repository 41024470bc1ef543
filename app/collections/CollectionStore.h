#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

namespace ovelmere {

class CatalogueCurationLease;

// The application's collection writes: adding the photos the sheet acts on to collections, and
// taking photos out of collections. A collection is a keyword row marked as a collection
// member; the core writes it. Each write holds a curation claim, widens the ids by their RAW
// partners when pairs are shown as one, makes one core call and adds one to `changeToken`,
// the only signal that a write completed. One per application; main thread only.
class CollectionStore : public QObject {
    Q_OBJECT
public:
    explicit CollectionStore(CatalogueCurationLease& lease, QObject* parent = nullptr);

    bool isPresenting() const { return m_isPresenting; }
    void setPresenting(bool presenting);
    const std::vector<int64_t>& targetIDs() const { return m_targetIDs; }
    bool rawCollapse() const { return m_rawCollapse; }
    const std::vector<std::string>& labels() const { return m_labels; }
    void setLabels(std::vector<std::string> labels);
    int64_t changeToken() const { return m_changeToken; }

    // Shows the sheet for the photos as given; nothing happens for no photos.
    void present(std::vector<int64_t> ids, bool collapse);
    // Adds the targets to every label (trimmed, blank ones dropped).
    QCoro::Task<void> apply(std::vector<std::string> labels);
    // Takes the photos out of the labels, passed as they are.
    QCoro::Task<void> removeFromCollections(std::vector<int64_t> ids, std::vector<std::string> labels, bool collapse);
    // Every label of the catalogue's visible keyword rows, collections among them.
    QCoro::Task<void> loadLabels();

signals:
    void isPresentingChanged(bool presenting);
    void targetsChanged();
    void labelsChanged();
    void changeTokenChanged(int64_t token);

private:
    CatalogueCurationLease& m_lease;
    bool m_isPresenting = false;
    std::vector<int64_t> m_targetIDs{};
    bool m_rawCollapse = false;
    std::vector<std::string> m_labels{};
    int64_t m_changeToken = 0;
};

// Typed names: white space and line breaks trimmed at both ends; blank names give "".
std::string trimmedTypedName(const std::string& text);
// "1 photo", else the number and " photos".
QString photoPhrase(int64_t count);

}  // namespace ovelmere
