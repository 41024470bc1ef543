/*
 * Tests the store that writes photos into collections. present sets the target photos and whether
 * RAW partners join, and apply then writes names for those targets, so it has to come second.
 * Writes ask the lease for a claim, and the change token rises by one for each that goes through.
 * The calls are coroutines, and each is waited for before its result is checked.
 */
#include "app/collections/CollectionStore.h"

#include <QSignalSpy>

#include "app/collections/tests/CollectionsCatalogueFixture.h"

using namespace ovelmere;
using namespace ovelmere::testing;

namespace {

class CollectionStoreFixture : public CollectionsCatalogueFixture {
protected:
    CollectionStore m_store{m_lease};
};

}  // namespace

TEST_F(CollectionStoreFixture, PresentingKeepsTheCallersPhotosAndNothingForNone)
{
    QSignalSpy presenting(&m_store, &CollectionStore::isPresentingChanged);
    m_store.present({}, true);
    // An empty list presents nothing at all: the RAW flag passed with it is dropped and no signal
    // is sent.
    EXPECT_FALSE(m_store.isPresenting());
    EXPECT_TRUE(m_store.targetIDs().empty());
    EXPECT_FALSE(m_store.rawCollapse());
    EXPECT_EQ(presenting.count(), 0);

    m_store.present({3, 1, 3}, true);
    EXPECT_TRUE(m_store.isPresenting());
    EXPECT_EQ(m_store.targetIDs(), (std::vector<int64_t>{3, 1, 3})) << "order and duplicates as given";
    EXPECT_TRUE(m_store.rawCollapse());
}

TEST_F(CollectionStoreFixture, RawPartnersJoinOnlyWhenPairsShowAsOne)
{
    // Photo 1 is the RAW partner of photo 0. Photo 3 has the same file name as photo 1 but lies in
    // another folder.
    const std::vector<int64_t> ids = addPhotos({"Trip/IMG_1.jpg", "Trip/IMG_1.cr2", "Trip/IMG_2.jpg", "Other/IMG_1.cr2"});
    m_store.present({ids[0]}, true);
    // Names are trimmed and blank ones dropped, so this is one write for "Trip".
    QCoro::waitFor(m_store.apply({"  Trip  ", "   "}));
    EXPECT_EQ(photosInCollections({"Trip"}), (std::vector<int64_t>{ids[0], ids[1]}))
        << "the RAW of the same stem in the same folder joins; another folder's does not";
    EXPECT_EQ(m_store.changeToken(), 1);

    m_store.present({ids[2]}, false);
    QCoro::waitFor(m_store.apply({"Family"}));
    EXPECT_EQ(photosInCollections({"Family"}), (std::vector<int64_t>{ids[2]}));

    // A selected RAW does not bring in its JPEG.
    m_store.present({ids[1]}, true);
    QCoro::waitFor(m_store.apply({"Raw only"}));
    EXPECT_EQ(photosInCollections({"Raw only"}), (std::vector<int64_t>{ids[1]}));

    // Removal works on the ids and RAW flag it is given, not on the presented photo, which is
    // still photo 1.
    QCoro::waitFor(m_store.removeFromCollections({ids[0]}, {"Trip"}, true));
    EXPECT_TRUE(photosInCollections({"Trip"}).empty()) << "taken out with its RAW partner";
    // Three applies and one removal make four.
    EXPECT_EQ(m_store.changeToken(), 4);
    EXPECT_EQ(m_lease.activeClaimCount(), 0);
}

TEST_F(CollectionStoreFixture, DuringABackupNothingIsWrittenAndTheUserIsToldOnce)
{
    const std::vector<int64_t> ids = addPhotos({"a/1.jpg", "a/2.jpg"});
    m_store.present(ids, false);
    QCoro::waitFor(m_store.apply({"Before"}));
    ASSERT_EQ(m_store.changeToken(), 1);

    startBackup();
    AlertAnswerer answerer({});
    QCoro::waitFor(m_store.apply({"During"}));
    // Adding and removing share one lease, so the refusal of the apply above silences this one.
    QCoro::waitFor(m_store.removeFromCollections(ids, {"Before"}, false));
    ASSERT_EQ(answerer.seen().size(), 1u) << "a second write in the same run shows nothing";
    EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("Not right now \u2014 a backup is running"));
    EXPECT_TRUE(photosInCollections({"During"}).empty());
    EXPECT_EQ(photosInCollections({"Before"}), (std::vector<int64_t>{ids[0], ids[1]}));
    EXPECT_EQ(m_store.changeToken(), 1);

    // Writes that have nothing to do ask for no claim, so they never alert.
    startBackup();
    // Starting another backup raised the epoch, so a claim would be refused with a new alert. The
    // count staying at 1 shows that none was asked for.
    QCoro::waitFor(m_store.apply({" ", "\n"}));
    QCoro::waitFor(m_store.removeFromCollections(ids, {}, false));
    EXPECT_EQ(answerer.seen().size(), 1u);

    endBackupOrRestore();
    QCoro::waitFor(m_store.apply({"After"}));
    EXPECT_EQ(photosInCollections({"After"}).size(), 2u);
    EXPECT_EQ(m_store.changeToken(), 2);
}

TEST_F(CollectionStoreFixture, SuggestionsComeFromEveryKeywordLabel)
{
    const std::vector<int64_t> ids = addPhotos({"a/1.jpg"});
    m_store.present(ids, false);
    QCoro::waitFor(m_store.apply({"Trip"}));
    assignKeyword(ids, {"Places", "Street"});
    QSignalSpy labels(&m_store, &CollectionStore::labelsChanged);
    QCoro::waitFor(m_store.loadLabels());
    // A reference to the store's own list, so the test copies it before making changes.
    const std::vector<std::string>& known = m_store.labels();
    EXPECT_NE(std::find(known.begin(), known.end(), "Trip"), known.end());
    EXPECT_NE(std::find(known.begin(), known.end(), "Street"), known.end());
    EXPECT_EQ(labels.count(), 1);
    QCoro::waitFor(m_store.loadLabels());
    EXPECT_EQ(labels.count(), 1) << "the same list again is no change";
    std::vector<std::string> decomposed = known;
    // An e followed by a combining accent. The single character used next has different bytes but
    // is the same text under Unicode's canonical equivalence.
    decomposed.push_back("Cafe\u0301");
    m_store.setLabels(decomposed);
    EXPECT_EQ(labels.count(), 2);
    decomposed.back() = "Caf\u00E9";
    m_store.setLabels(decomposed);
    EXPECT_EQ(labels.count(), 2) << "a canonically equal text is no change";
}
