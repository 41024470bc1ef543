/*
 * Splits file names and sorts their extensions into kinds. parseFilename cuts the name and hands
 * the extension to classifyExtension, which lower-cases it itself, so other callers may pass mixed
 * case.
 */
#include "catalogue/FileName.h"

#include <algorithm>

#include "support/UnicodeText.h"

namespace ovelmere::core {

std::string lowerCaseUtf8(std::string_view text)
{
    // Plain ASCII is converted here, where adding 32 turns 'A' (65) into 'a' (97). One byte of
    // 0x80 or more sends the whole text to the Unicode conversion.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
        return out;
    }
    return lowerCaseFullUtf8(text);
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
    // Reached by a number cast to ImageKind that matches no enumerator.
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
    // ".jpg" (dot at 0), "photo." and "photo" all stop here with the whole name as stem, while
    // "trip.day1.JPG" goes on to stem "trip.day1" and extension "jpg". This test also keeps the
    // substr at dot + 1 from being empty.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == fileName.size())
        return {.stem = std::string(fileName), .extensionLower = "metype", .kind = ImageKind::other};
    ParsedFilename parsed;
    parsed.stem = std::string(fileName.substr(0, dot));
    parsed.extensionLower = lowerCaseUtf8(fileName.substr(dot + 1));
    parsed.kind = classifyExtension(parsed.extensionLower);
    return parsed;
}

}  // namespace ovelmere::core
