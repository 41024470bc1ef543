/*
 * Checks the photo information view on two grounds: against a catalogue filled with photos and
 * keywords, and on hand-built records with no store behind the view. Keyword tests assign paths,
 * call setItem and then wait, since the list fills later than the call. Removals run through a
 * KeywordStore built on the curation lease, so a backup can refuse them. The other checks set
 * fields on a record and read back group titles, row values or the labels themselves, found by
 * their accessible names.
 */
#include "app/browse/panes/ExifInfoView.h"

#include <tuple>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>

#include "app/browse/tests/BrowseCatalogueFixture.h"
#include "app/collections/CatalogueCurationLease.h"
#include "app/collections/KeywordStore.h"
#include "app/infrastructure/widgets/TextScale.h"

using namespace ovelmere;
using namespace ovelmere::testing;

namespace {

// Reads and writes the fixture's catalogue by blocking on the asynchronous calls, so a test can go
// step by step.
class ExifInfoFixture : public BrowseCatalogueFixture {
protected:
    coreapi::ImageRecord recordOf(int64_t id)
    {
        auto reading = coreapi::getImagesForIds({id});
        const std::vector<coreapi::ImageRecord> records = QCoro::waitFor(reading);
        EXPECT_EQ(records.size(), 1u);
        // An empty result has already failed the expectation above; the blank record spares the
        // test a front() on an empty vector.
        return records.empty() ? coreapi::ImageRecord{} : records.front();
    }

    static std::vector<std::string> paths(const ExifInfoView& view)
    {
        std::vector<std::string> result;
        for (const coreapi::KeywordRow& row : view.keywords())
            result.push_back(row.path);
        return result;
    }

    // Stores the whole chain: {Places, France, Paris} gives the photo three keywords, Places,
    // France below it and Paris below that, which is why the tests wait for more rows than they
    // assigned.
    void assign(int64_t id, std::vector<std::string> segments)
    {
        auto assigning = coreapi::assignKeywordForIds({id}, std::move(segments));
        QCoro::waitFor(assigning);
    }
};

// Stands between the segments of a keyword's path, so France under Places is "Places", this
// character, "France".
const std::string kSep = "\x1f";

}  // namespace

TEST_F(ExifInfoFixture, RemovingAKeywordHidesItAndItsChildrenOnThatPhotoOnly)
{
    const std::vector<int64_t> ids = addPhotos({"2024:05:17 10:00:00", "2024:05:17 11:00:00"});
    // Both photos get the same keywords, four rows from two assignments. Placesville begins with
    // the letters of Places without being its child, so a removal that matched bare prefixes would
    // take it along.
    for (int64_t id : ids) {
        assign(id, {"Places", "France", "Paris"});
        assign(id, {"Placesville"});
    }
    CatalogueCurationLease lease;
    KeywordStore store(lease);
    ExifInfoView view(&store);
    view.setItem(recordOf(ids[0]), false, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return view.keywords().size() == 4; }));
    EXPECT_EQ(paths(view), (std::vector<std::string>{"Places", "Places" + kSep + "France",
                                                     "Places" + kSep + "France" + kSep + "Paris", "Placesville"}));
    // The key joins the photo's id and a count that goes from 0 to 1 with the removal, so the same
    // photo gets a new key once its keywords have changed.
    EXPECT_EQ(view.keywordsLoadKey(), QString::number(ids[0]) + QStringLiteral("#0"));

    QCoro::waitFor(view.removeKeyword("Places"));
    ASSERT_TRUE(waitUntil([&] { return view.keywords().size() == 1; }));
    EXPECT_EQ(paths(view), std::vector<std::string>{"Placesville"});
    EXPECT_EQ(view.keywordsLoadKey(), QString::number(ids[0]) + QStringLiteral("#1"));
    // The removal gave its claim on the lease back; one left over would show in this count.
    EXPECT_EQ(lease.activeClaimCount(), 0);

    // A second view reads the other photo from the catalogue, not from what the first view holds.
    ExifInfoView other(&store);
    other.setItem(recordOf(ids[1]), false, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return other.keywords().size() == 4; })) << "the other photo keeps its keywords";
}

TEST_F(ExifInfoFixture, NothingIsRemovedWhileABackupHoldsTheLease)
{
    const std::vector<int64_t> ids = addPhotos({"2024:05:17 10:00:00"});
    assign(ids[0], {"Places"});
    CatalogueCurationLease::BackupRestoreState backup{};
    // The lease asks through the lambda, which returns the variable as it is at that moment, so
    // the assignment further down starts the backup after the keywords have loaded.
    CatalogueCurationLease lease([&] { return backup; });
    KeywordStore store(lease);
    ExifInfoView view(&store);
    view.setItem(recordOf(ids[0]), false, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return view.keywords().size() == 1; }));
    backup = {.isBackingUp = true, .busyEpoch = 1};
    int refusals = 0;
    QObject::connect(&lease, &CatalogueCurationLease::refusalShown, [&] { ++refusals; });
    AlertAnswerer answerer({});
    // Two attempts in one busy epoch: both leave the keyword in place, and the second raises no
    // further refusal.
    QCoro::waitFor(view.removeKeyword("Places"));
    QCoro::waitFor(view.removeKeyword("Places"));
    EXPECT_EQ(refusals, 1) << "told once per busy period";
    EXPECT_EQ(store.changeToken(), 0);
    // Loading again asks the catalogue, so the keyword is known to be stored still and not just
    // left on screen.
    QCoro::waitFor(view.loadKeywords());
    EXPECT_EQ(view.keywords().size(), 1u);
}

TEST_F(ExifInfoFixture, GroupsAndRowsFollowTheItem)
{
    coreapi::ImageRecord photo;
    photo.id = 42;
    photo.fileName = "a.jpg";
    photo.filePath = "/p/a.jpg";
    // 1 ÷ 0.004 = 250, shown as 1/250 s. Width without height and altitude without coordinates
    // leave Dimensions and Latitude at the dash.
    photo.shutterSpeed = 0.004;
    photo.pixelWidth = 6000;
    photo.gpsAltitude = 12.5;
    photo.copyright = "";
    photo.rating = 3;
    photo.flag = "PICK";
    photo.colorLabel = "purple";
    ExifInfoView view(nullptr);
    view.setItem(photo, false, std::nullopt);
    EXPECT_EQ(view.groupTitles(), (QStringList{"Capture", "Camera & Lens", "Exposure", "Location", "File", "Curation",
                                               "Keywords"}));
    EXPECT_EQ(view.rowLabels("Capture").size(), 5);
    EXPECT_EQ(view.rowValue("Capture", "Dimensions"), QStringLiteral("\u2014"));
    EXPECT_EQ(view.rowValue("Exposure", "Shutter"), QStringLiteral("1/250 s"));
    EXPECT_EQ(view.rowValue("Location", "Latitude"), QStringLiteral("\u2014"));
    EXPECT_EQ(view.rowValue("Location", "Altitude"), QStringLiteral("12.5 m"));
    EXPECT_EQ(view.rowValue("Curation", "Rating"), QStringLiteral("\u2605\u2605\u2605"));
    EXPECT_EQ(view.rowValue("Curation", "Flag"), QStringLiteral("\u2014")) << "tokens are case-sensitive";
    EXPECT_EQ(view.rowValue("Curation", "Color label"), QStringLiteral("Purple"));
    EXPECT_TRUE(view.isGroupExpanded("Capture"));
    EXPECT_FALSE(view.isGroupExpanded("Keywords"));
    EXPECT_EQ(view.keywordsLoadKey(), QStringLiteral("42#0"));

    photo.creator = "A";
    coreapi::VideoDetails details;
    details.hasAudio = true;
    details.audioCodec = "pcm_s24le";
    details.audioChannels = 6;
    details.audioSampleRate = 96000;
    // With the video flag set, a Video group stands where Exposure was, although the shutter speed
    // is still in the record. The audio row is put together from codec, channels and rate:
    // pcm_s24le, 6 and 96000 become PCM 24-bit, 6 ch and 96 kHz.
    view.setItem(photo, true, details);
    EXPECT_EQ(view.groupTitles(), (QStringList{"Capture", "Camera & Lens", "Video", "Location", "File", "Provenance",
                                               "Curation", "Keywords"}));
    EXPECT_EQ(view.rowLabels("Capture").size(), 4) << "a video's capture group has no dimensions";
    EXPECT_EQ(view.rowValue("Provenance", "Copyright"), QString("")) << "present but empty is shown empty";
    EXPECT_EQ(view.rowValue("Video", "Audio"), QStringLiteral("PCM 24-bit \u00B7 6 ch \u00B7 96 kHz"));
    EXPECT_EQ(view.rowValue("Video", "Container"), QString());
}

TEST_F(ExifInfoFixture, TheStarsAreYellowAndTheColourLabelIsDrawnInItsColour)
{
    coreapi::ImageRecord photo;
    photo.id = 7;
    photo.fileName = "a.jpg";
    photo.filePath = "/p/a.jpg";
    photo.rating = 2;
    photo.colorLabel = "green";
    ExifInfoView view(nullptr);
    view.setItem(photo, false, std::nullopt);
    // Finds a label by its accessible name, "row title: value" for the rows, and gives null where
    // none matches. It is asked again after each setItem, so no pointer from the earlier item is
    // relied on.
    const auto value = [&](const QString& accessibleName) -> QLabel* {
        for (QLabel* label : view.findChildren<QLabel*>())
            if (label->accessibleName() == accessibleName)
                return label;
        return nullptr;
    };
    QLabel* stars = value(QStringLiteral("Rating: \u2605\u2605"));
    QLabel* label = value(QStringLiteral("Color label: Green"));
    ASSERT_TRUE(stars && label);
    EXPECT_EQ(stars->palette().color(QPalette::WindowText), QColor(255, 214, 10));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(48, 209, 88));
    EXPECT_EQ(stars->textInteractionFlags(), Qt::NoTextInteraction) << "the curation values cannot be selected";

    // A reject shows a crossed-out flag before its word, a pick a filled one.
    std::vector<QImage> pictures;
    // Three strings per flag: the token stored in the record, the word in the row's value and the
    // accessible name of the drawn symbol.
    for (const auto& [token, word, seen] : {std::tuple{"reject", "Reject", "Rejected"}, std::tuple{"pick", "Pick", "Picked"}}) {
        photo.flag = std::string(token);
        view.setItem(photo, false, std::nullopt);
        EXPECT_TRUE(value(QStringLiteral("Flag: ") + QString::fromLatin1(word))) << token;
        QLabel* symbol = value(QString::fromLatin1(seen));
        ASSERT_TRUE(symbol) << token;
        ASSERT_FALSE(symbol->pixmap().isNull()) << token;
        pictures.push_back(symbol->pixmap().toImage());
    }
    EXPECT_NE(pictures[0], pictures[1]) << "the reject's flag is not the pick's";
    photo.flag = std::nullopt;

    photo.colorLabel = std::nullopt;
    photo.rating = 0;
    view.setItem(photo, false, std::nullopt);
    // A missing label and a rating of 0 end in the same dash, drawn in the placeholder colour.
    QLabel* none = value(QStringLiteral("Color label: \u2014"));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->foregroundRole(), QPalette::PlaceholderText) << "no label reads as the secondary dash";
    EXPECT_EQ(value(QStringLiteral("Rating: \u2014"))->foregroundRole(), QPalette::PlaceholderText);
}

TEST_F(ExifInfoFixture, TextsFollowTheTextScaleAndCatalogueValuesAreNeverMarkup)
{
    const std::vector<int64_t> ids = addPhotos({"2024:05:17 10:00:00"});
    assign(ids[0], {"Places", "France", "Paris"});
    coreapi::ImageRecord photo = recordOf(ids[0]);
    photo.description = "<b>bold</b> & more";
    CatalogueCurationLease lease;
    KeywordStore store(lease);
    ExifInfoView view(&store);
    view.setItem(photo, false, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return view.keywords().size() == 3; }));  // Places, its child and grandchild
    view.setTextScale(1.4);
    // No event loop returns here to carry out deleteLater, so widgets replaced by the new scale
    // are deleted by hand; otherwise findChildren could count them with the new ones.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const QList<KeywordPathView*> keywords = view.findChildren<KeywordPathView*>();
    ASSERT_EQ(keywords.size(), 3);
    // The deepest path comes last, after Places and France.
    EXPECT_EQ(keywords.back()->segments(), (std::vector<std::string>{"Places", "France", "Paris"}));
    EXPECT_DOUBLE_EQ(keywords.back()->font().pointSizeF(), scaledFontPointSize(TextStyle::caption2, 1.4));
    int removeButtons = 0;
    for (QAbstractButton* button : view.findChildren<QAbstractButton*>())
        if (button->accessibleName().startsWith(QStringLiteral("Remove this keyword: "))) {
            ++removeButtons;
            EXPECT_DOUBLE_EQ(button->font().pointSizeF(), scaledFontPointSize(TextStyle::caption2, 1.4));
        }
    EXPECT_EQ(removeButtons, 3) << "each keyword's remove mark follows the text size too";

    QLabel* description = nullptr;
    QAbstractButton* captureTitle = nullptr;
    // The lookup compares the raw text, angle brackets and ampersand included. The format check
    // below then makes sure that the label does not read it as rich text, which a QLabel's
    // automatic mode could.
    for (QLabel* label : view.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("<b>bold</b> & more"))
            description = label;
    for (QAbstractButton* button : view.findChildren<QAbstractButton*>())
        if (button->accessibleName() == QStringLiteral("Capture"))
            captureTitle = button;
    ASSERT_TRUE(description && captureTitle);
    EXPECT_EQ(description->textFormat(), Qt::PlainText) << "a caption with angle brackets is shown as it stands";
    EXPECT_DOUBLE_EQ(description->font().pointSizeF(), scaledFontPointSize(TextStyle::caption2, 1.4));
    EXPECT_DOUBLE_EQ(captureTitle->font().pointSizeF(), scaledFontPointSize(TextStyle::caption, 1.4));
    EXPECT_TRUE(view.isGroupExpanded("Capture")) << "a new scale keeps the groups as the user left them";
}
