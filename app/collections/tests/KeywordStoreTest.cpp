/*
 * Tests the store that writes keywords to photos and removes them again, against a real catalogue
 * fixture. A test presents photos, applies paths or removes labels, waits for the coroutine and
 * reads the labels back from the catalogue. Two other observations matter: the change token, which
 * counts finished writes, and the lease, whose claims must be released and which refuses writes
 * during a backup. The last test covers the small view that draws a path.
 */
#include "app/collections/KeywordStore.h"

#include <QLabel>

#include "app/collections/tests/CollectionsCatalogueFixture.h"

using namespace ovelmere;
using namespace ovelmere::testing;

namespace {

// The base fixture owns the lease, so it exists before the store that is built on it and is
// destroyed after it.
class KeywordStoreFixture : public CollectionsCatalogueFixture {
protected:
    using Labels = std::vector<std::string>;
    KeywordStore m_store{m_lease};
};

}  // namespace

TEST_F(KeywordStoreFixture, ApplyWritesTrimmedPathsAndSkipsBlankOnes)
{
    const std::vector<int64_t> ids = addPhotos({"a/1.jpg"});
    m_store.present(ids, false);
    // Levels are trimmed and empty ones dropped, which makes the first path Places/France. The
    // second has no level left and is not written.
    QCoro::waitFor(m_store.apply({{" Places ", "France", ""}, {"   "}}));
    EXPECT_EQ(visibleKeywordLabels(ids[0]), (Labels{"France", "Places"}));
    auto reading = coreapi::keywordVocabulary();
    bool nested = false;
    // "France" must have a node of its own in the vocabulary, below the top level.
    for (const coreapi::KeywordNode& node : QCoro::waitFor(reading))
        nested = nested || node.label == "France";
    EXPECT_TRUE(nested);
    EXPECT_EQ(m_store.changeToken(), 1);

    QCoro::waitFor(m_store.apply({{"Sunset"}, {"Sunset"}}));
    EXPECT_EQ(m_store.changeToken(), 2) << "one step for the whole apply";
    // A claim left behind would still count here, so both applies have given theirs back.
    EXPECT_EQ(m_lease.activeClaimCount(), 0);
}

TEST_F(KeywordStoreFixture, RemovingALabelRemovesEveryPathEndingInItExactly)
{
    const std::vector<int64_t> ids = addPhotos({"a/1.jpg", "a/2.jpg"});
    assignKeyword(ids, {"Places", "France", "Paris"});
    assignKeyword(ids, {"Trips", "Paris"});
    // Only the second photo gets the lower-case label, as a witness that removing "Paris" spares
    // it.
    assignKeyword({ids[1]}, {"paris"});

    QCoro::waitFor(m_store.removeKeywords({"paris"}, {ids[0]}, false));
    // "Paris" is listed twice because the photo carries two separate paths that end in it.
    EXPECT_EQ(visibleKeywordLabels(ids[0]), (Labels{"France", "Paris", "Paris", "Places", "Trips"}))
        << "a label differing in case removes nothing";

    // Both paths ending in "Paris" go, but their upper levels "Places", "France" and "Trips" stay.
    QCoro::waitFor(m_store.removeKeywords({"Paris"}, ids, false));
    EXPECT_EQ(visibleKeywordLabels(ids[0]), (Labels{"France", "Places", "Trips"}));
    EXPECT_EQ(visibleKeywordLabels(ids[1]), (Labels{"France", "Places", "Trips", "paris"}));

    // Canonically equal texts are the same label: a level stored decomposed goes for the
    // composed label a query typed.
    assignKeyword({ids[1]}, {"Cafe\xCC\x81"});
    QCoro::waitFor(m_store.removeKeywords({"Caf\xC3\xA9"}, {ids[1]}, false));
    EXPECT_EQ(visibleKeywordLabels(ids[1]), (Labels{"France", "Places", "Trips", "paris"}));

    const int64_t before = m_store.changeToken();
    QCoro::waitFor(m_store.removeKeywords({"Nowhere"}, ids, false));
    EXPECT_EQ(m_store.changeToken(), before + 1) << "a label nobody carries still counts as a write";
}

TEST_F(KeywordStoreFixture, RawPartnersFollowOnlyWhenAskedAndNeverForOnePath)
{
    // The same folder and base name make the two files a pair.
    const std::vector<int64_t> ids = addPhotos({"a/IMG_7.jpg", "a/IMG_7.cr2"});
    // Only the JPEG is presented; the second argument is what brings in its RAW partner.
    m_store.present({ids[0]}, true);
    QCoro::waitFor(m_store.apply({{"Harbour"}}));
    EXPECT_EQ(visibleKeywordLabels(ids[1]), Labels{"Harbour"}) << "the RAW of the pair is keyworded too";

    auto reading = coreapi::keywordVocabulary();
    const std::vector<coreapi::KeywordNode> vocabulary = QCoro::waitFor(reading);
    // The vocabulary has to hold just the one path, since its first entry is what gets removed
    // next.
    ASSERT_EQ(vocabulary.size(), 1u);
    QCoro::waitFor(m_store.removeKeywordPath(vocabulary[0].path, ids[0]));
    EXPECT_TRUE(visibleKeywordLabels(ids[0]).empty());
    EXPECT_EQ(visibleKeywordLabels(ids[1]), Labels{"Harbour"}) << "one photo's path leaves its RAW partner alone";
}

TEST_F(KeywordStoreFixture, ABackupRefusesEveryWrite)
{
    const std::vector<int64_t> ids = addPhotos({"a/1.jpg"});
    assignKeyword(ids, {"Paris"});
    m_store.present(ids, false);
    startBackup();
    // Has to be in place before the first write, to catch the alert that the refusal raises. Three
    // refused writes show one alert between them.
    AlertAnswerer answerer({});
    QCoro::waitFor(m_store.apply({{"Rome"}}));
    QCoro::waitFor(m_store.removeKeywords({"Paris"}, ids, false));
    QCoro::waitFor(m_store.removeKeywordPath("Paris", ids[0]));
    EXPECT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(visibleKeywordLabels(ids[0]), Labels{"Paris"});
    // Refused writes do not move the token, unlike a removal that finds nothing to remove.
    EXPECT_EQ(m_store.changeToken(), 0);

    // Nothing to do asks for no claim, even during a new backup.
    startBackup();
    // First no labels, then no photos and only a blank path. The alert count staying at 1 shows
    // that neither call ran into the backup.
    QCoro::waitFor(m_store.removeKeywords({}, ids, false));
    m_store.present({}, false);
    QCoro::waitFor(m_store.apply({{" "}}));
    EXPECT_EQ(answerer.seen().size(), 1u);
}

TEST(KeywordPathViewTest, DrawsLevelsWithSeparatorsBetweenThem)
{
    ensureApplication();
    // Three levels need two separators. The accessible name joins the levels with the same sign,
    // so the path can be read as one text.
    KeywordPathView three({"Places", "France", "Paris"});
    EXPECT_EQ(three.findChildren<QLabel*>(QStringLiteral("keywordPathSeparator")).size(), 2);
    EXPECT_EQ(three.accessibleName(), QStringLiteral("Places \u203A France \u203A Paris"));
    KeywordPathView one({"Paris"});
    EXPECT_TRUE(one.findChildren<QLabel*>(QStringLiteral("keywordPathSeparator")).isEmpty());
}
