/*
 * Turns a photo's flag, colour label and rating, and a stack's count, into English phrases. The
 * record version only passes its three fields on, so a record and loose values give the same
 * words.
 */
#include "app/gallery/grid/GalleryTileMarks.h"

#include <QStringList>

namespace ovelmere {

namespace {

bool isLabelColour(const std::string& label)
{
    return label == "red" || label == "yellow" || label == "green" || label == "blue" || label == "purple";
}

}  // namespace

QString photoMarksDescription(const std::optional<std::string>& flag, const std::optional<std::string>& colorLabel,
                              std::optional<uint8_t> rating)
{
    QStringList marks;
    if (flag == "pick")
        marks << QStringLiteral("Picked");
    else if (flag == "reject")
        marks << QStringLiteral("Rejected");
    // A label outside the five names adds nothing, so an unknown string is never read out.
    if (colorLabel && isLabelColour(*colorLabel))
        marks << QString::fromStdString(*colorLabel) + QStringLiteral(" label");
    // A missing rating counts as 0, and 0 adds no part.
    const int stars = rating.value_or(0);
    if (stars == 1)
        marks << QStringLiteral("1 star");
    else if (stars > 1)
        marks << QStringLiteral("%1 stars").arg(stars);
    return marks.join(QStringLiteral(", "));
}

QString galleryTileMarksDescription(const coreapi::ImageRecord& record)
{
    return photoMarksDescription(record.flag, record.colorLabel, record.rating);
}

QString galleryStackDescription(uint32_t count)
{
    return count >= 2 ? QStringLiteral("Stack of %1").arg(count) : QString();
}

}  // namespace ovelmere
