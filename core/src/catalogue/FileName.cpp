#include "catalogue/FileName.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>

namespace ovelmere::core {
namespace {

locale_t utf8Locale()
{
    static locale_t locale = [] {
        locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return made ? made : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    }();
    return locale;
}

void appendUtf8(std::string& out, char32_t point)
{
    if (point < 0x80) {
        out.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (point >> 6)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
}

}  // namespace

std::string lowerCaseUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            out.push_back(static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte));
            ++at;
            continue;
        }
        const int length = (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || at + length > text.size()) {
            out.push_back(static_cast<char>(byte));  // not UTF-8: kept as it is
            ++at;
            continue;
        }
        char32_t point = byte & (0x7F >> length);
        for (int i = 1; i < length; ++i)
            point = (point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
        appendUtf8(out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(point), utf8Locale())));
        at += length;
    }
    return out;
}

std::string_view imageKindName(ImageKind kind)
{
    switch (kind) {
    case ImageKind::jpeg: return "jpeg";
    case ImageKind::raw: return "raw";
    case ImageKind::other: return "other";
    case ImageKind::heif: return "heif";
    case ImageKind::dng: return "dng";
    case ImageKind::psd: return "psd";
    case ImageKind::tiff: return "tiff";
    case ImageKind::png: return "png";
    }
    return "other";
}

std::vector<std::string> jpegExtensions()
{
    return {"jpg", "jpeg"};
}

std::vector<std::string> rawExtensions()
{
    return {"nef", "cr2", "cr3", "arw", "raf", "rw2", "orf"};
}

ImageKind classifyExtension(std::string_view extension)
{
    const std::string lower = lowerCaseUtf8(extension);
    const auto raws = rawExtensions();
    if (lower == "jpg" || lower == "jpeg")
        return ImageKind::jpeg;
    if (std::find(raws.begin(), raws.end(), lower) != raws.end())
        return ImageKind::raw;
    if (lower == "heic" || lower == "heif" || lower == "hif")
        return ImageKind::heif;
    if (lower == "dng")
        return ImageKind::dng;
    if (lower == "psd")
        return ImageKind::psd;
    if (lower == "tif" || lower == "tiff")
        return ImageKind::tiff;
    if (lower == "png")
        return ImageKind::png;
    return ImageKind::other;
}

ParsedFilename parseFilename(std::string_view fileName)
{
    if (fileName.empty())
        return {.stem = "metype", .extensionLower = "metype", .kind = ImageKind::other};
    const size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == fileName.size())
        return {.stem = std::string(fileName), .extensionLower = "metype", .kind = ImageKind::other};
    ParsedFilename parsed;
    parsed.stem = std::string(fileName.substr(0, dot));
    parsed.extensionLower = lowerCaseUtf8(fileName.substr(dot + 1));
    parsed.kind = classifyExtension(parsed.extensionLower);
    return parsed;
}

}  // namespace ovelmere::core
