/*
 * Converts color labels and photo flags to and from the catalogue's text, and decides when two
 * names are one. Both directions search the same table, so a new value needs a single row to be
 * written and read back alike.
 */
#include "app/collections/CurationLabels.h"

#include <array>
#include <utility>

#include <QString>

namespace ovelmere {
namespace {

constexpr std::array<std::pair<ColorLabel, const char*>, 5> kLabelTokens{{{ColorLabel::red, "red"},
                                                                          {ColorLabel::yellow, "yellow"},
                                                                          {ColorLabel::green, "green"},
                                                                          {ColorLabel::blue, "blue"},
                                                                          {ColorLabel::purple, "purple"}}};
constexpr std::array<std::pair<PhotoFlag, const char*>, 2> kFlagTokens{
    {{PhotoFlag::pick, "pick"}, {PhotoFlag::reject, "reject"}}};

}  // namespace

std::optional<std::string> catalogueToken(ColorLabel label)
{
    for (const auto& [value, token] : kLabelTokens)
        if (value == label)
            return token;
    // Reached for a value without a row, which includes none.
    return std::nullopt;
}

std::optional<std::string> catalogueToken(PhotoFlag flag)
{
    for (const auto& [value, token] : kFlagTokens)
        if (value == flag)
            return token;
    return std::nullopt;
}

ColorLabel colorLabelFromCatalogueToken(const std::optional<std::string>& token)
{
    // A missing token and an unknown one such as "Red" both end in none.
    if (token)
        for (const auto& [value, text] : kLabelTokens)
            if (*token == text)
                return value;
    return ColorLabel::none;
}

PhotoFlag photoFlagFromCatalogueToken(const std::optional<std::string>& token)
{
    if (token)
        for (const auto& [value, text] : kFlagTokens)
            if (*token == text)
                return value;
    return PhotoFlag::unflagged;
}

bool sameCurationName(const std::string& a, const std::string& b)
{
    // Equal bytes settle it without a conversion. Otherwise both sides are composed first: U+00E9
    // equals "e" followed by U+0301, while "E" and "e" stay different.
    return a == b || QString::fromStdString(a).normalized(QString::NormalizationForm_C) ==
                         QString::fromStdString(b).normalized(QString::NormalizationForm_C);
}

}  // namespace ovelmere
