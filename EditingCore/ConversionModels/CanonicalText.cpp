/*
 * Compares UTF-8 text by its NFC form, trying the cheap byte and ASCII tests before calling ICU.
 */
#include "EditingCore/ConversionModels/CanonicalText.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace ovelmere::editing {

bool isAscii(std::string_view text)
{
    // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
    // the cast.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string canonicalForm(std::string_view text)
{
    if (isAscii(text) || text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return std::string(text);  // ICU takes 32-bit lengths; text past 2 GiB compares by its bytes
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    std::string form;
    icu::StringByteSink<std::string> sink(&form);
    if (U_SUCCESS(status))
        nfc->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr, status);
    if (U_FAILURE(status))  // no normalisation data: compare the bytes
        return std::string(text);
    return form;
}

bool canonicallyEqual(std::string_view a, std::string_view b)
{
    if (a == b)
        return true;
    // Two different ASCII strings cannot be equivalent. A mixed pair can be, since U+212A
    // normalises to the ASCII letter K, so it goes on to the full comparison.
    if (isAscii(a) && isAscii(b))
        return false;
    return canonicalForm(a) == canonicalForm(b);
}

}  // namespace ovelmere::editing
