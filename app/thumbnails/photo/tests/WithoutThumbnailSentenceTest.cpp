/*
 * Checks the sentence about photos left without a thumbnail: verb and pronoun follow the count,
 * and the number is grouped as the default locale writes it.
 */
#include "app/thumbnails/photo/WithoutThumbnailSentence.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace ovelmere;

TEST(WithoutThumbnailSentence, SaysOneOrManyWithTheCountGroupedForTheLocale)
{
    // A default-constructed QLocale copies the current default, which the last line puts back so
    // that later tests in the process are unaffected.
    const QLocale before;
    struct Case { QLocale locale; int64_t count; const char* expected; };
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    // Only the number follows the locale: 1234 becomes 1,234 or 1.234, while the words stay
    // English.
    const Case cases[] = {
        {english, 1, "1 of them has a preview that could not be read, so it has no thumbnail here yet."},
        {english, 3, "3 of them have a preview that could not be read, so they have no thumbnail here yet."},
        {english, 1234, "1,234 of them have a preview that could not be read, so they have no thumbnail here yet."},
        {german, 1234, "1.234 of them have a preview that could not be read, so they have no thumbnail here yet."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString() + " " + std::to_string(c.count));
        QLocale::setDefault(c.locale);
        EXPECT_EQ(withoutThumbnailSentence(c.count, "a preview that could not be read"), c.expected);
    }
    QLocale::setDefault(before);
}
