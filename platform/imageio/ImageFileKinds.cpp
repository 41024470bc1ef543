/*
 * Answers questions about a file from its extension alone, out of one constant table fixed at
 * compile time. imageFileType finds a row by exact text match, and the two listing predicates
 * build on it, splitting the listed rows into stills and videos, so that an extension is never
 * both. Nothing here opens a file or changes the case of a name; callers pass the extension in
 * lower case and without its dot. There is no mutable state, so calls from several threads need no
 * lock.
 */
#include "platform/imageio/ImageFileKinds.h"

#include <array>

namespace ovelmere::platform {
namespace {

using K = ImageFileKind;
using R = PixelReader;

// Sigma's X3F is listed, being one of the library's media kinds, but nothing here reads it: the
// RAW decoder is built without it, so its read fails and the import names it as unreadable
// rather than passing it by unseen. The other RAW extensions that are not listed are read when a
// file is opened directly (an import, a RAW beside its JPEG) but a folder scan passes them by.
constexpr std::array kTypes{
    ImageFileType{"jpg", K::jpeg, R::vips, "public.jpeg", true, true},
    ImageFileType{"jpeg", K::jpeg, R::vips, "public.jpeg", true, true},
    ImageFileType{"jpe", K::jpeg, R::vips, "public.jpeg", true, false},
    ImageFileType{"png", K::png, R::vips, "public.png", true, true},
    ImageFileType{"tif", K::tiff, R::vips, "public.tiff", true, true},
    ImageFileType{"tiff", K::tiff, R::vips, "public.tiff", true, true},
    ImageFileType{"heic", K::heif, R::vips, "public.heic", true, true},
    ImageFileType{"heics", K::heif, R::vips, "public.heics", false, false},
    ImageFileType{"heif", K::heif, R::vips, "public.heif", true, true},
    ImageFileType{"hif", K::heif, R::vips, "public.heif", true, true},
    ImageFileType{"avif", K::otherStill, R::vips, "public.avif", true, true},
    ImageFileType{"gif", K::otherStill, R::vips, "com.compuserve.gif", true, true},
    ImageFileType{"bmp", K::otherStill, R::vipsMagick, "com.microsoft.bmp", true, true},
    ImageFileType{"webp", K::otherStill, R::vips, "org.webmproject.webp", true, true},
    ImageFileType{"psd", K::psd, R::vipsMagick, "com.adobe.photoshop-image", true, true},
    ImageFileType{"nef", K::raw, R::libraw, "com.nikon.raw-image", true, true},
    ImageFileType{"nrw", K::raw, R::libraw, "com.nikon.nrw-raw-image", true, false},
    ImageFileType{"cr2", K::raw, R::libraw, "com.canon.cr2-raw-image", true, true},
    ImageFileType{"cr3", K::raw, R::libraw, "com.canon.cr3-raw-image", true, true},
    ImageFileType{"crw", K::raw, R::libraw, "com.canon.crw-raw-image", true, true},
    ImageFileType{"arw", K::raw, R::libraw, "com.sony.arw-raw-image", true, true},
    ImageFileType{"sr2", K::raw, R::libraw, "com.sony.sr2-raw-image", true, false},
    ImageFileType{"srf", K::raw, R::libraw, "com.sony.raw-image", true, false},
    ImageFileType{"raf", K::raw, R::libraw, "com.fuji.raw-image", true, true},
    ImageFileType{"dng", K::dng, R::libraw, "com.adobe.raw-image", true, true},
    ImageFileType{"orf", K::raw, R::libraw, "com.olympus.raw-image", true, true},
    ImageFileType{"rw2", K::raw, R::libraw, "com.panasonic.rw2-raw-image", true, true},
    ImageFileType{"raw", K::raw, R::libraw, "com.panasonic.raw-image", true, true},
    ImageFileType{"rwl", K::raw, R::libraw, "com.leica.rwl-raw-image", true, false},
    ImageFileType{"srw", K::raw, R::libraw, "com.samsung.raw-image", true, true},
    ImageFileType{"pef", K::raw, R::libraw, "com.pentax.raw-image", true, true},
    ImageFileType{"3fr", K::raw, R::libraw, "com.hasselblad.3fr-raw-image", true, false},
    ImageFileType{"fff", K::raw, R::libraw, "com.hasselblad.fff-raw-image", true, false},
    ImageFileType{"iiq", K::raw, R::libraw, "com.phaseone.raw-image", true, true},
    ImageFileType{"mos", K::raw, R::libraw, "com.leafamerica.raw-image", true, false},
    ImageFileType{"mrw", K::raw, R::libraw, "com.konicaminolta.raw-image", true, true},
    ImageFileType{"dcr", K::raw, R::libraw, "com.kodak.raw-image", true, false},
    ImageFileType{"kdc", K::raw, R::libraw, "com.kodak.raw-image", true, false},
    ImageFileType{"mef", K::raw, R::libraw, "com.mamiya.raw-image", true, false},
    ImageFileType{"x3f", K::raw, R::none, "com.sigma.raw-image", false, true},
    ImageFileType{"mov", K::video, R::video, "", false, true},
    ImageFileType{"mp4", K::video, R::video, "", false, true},
    ImageFileType{"m4v", K::video, R::video, "", false, true},
    ImageFileType{"mxf", K::video, R::video, "", false, true},
};

}  // namespace

// The span views the constant table itself, so it stays valid for the whole run and callers need
// not copy the rows.
std::span<const ImageFileType> imageFileTypes()
{
    return kTypes;
}

// The pointer leads into the constant table: it stays valid for the whole run and must not be
// freed. Matching is exact, so "jpg" finds its row while "JPG" and ".jpg" give nullptr.
const ImageFileType* imageFileType(std::string_view lowerExtension)
{
    // The scan stops at the first match. The extensions all differ today, so the order of rows
    // does not matter; a second row for the same extension would never be reached.
    for (const ImageFileType& row : kTypes) {
        if (row.extension == lowerExtension)
            return &row;
    }
    return nullptr;
}

// True needs a row, its listed flag and a kind other than video: "heic" passes, "heics" fails on
// the flag, "mp4" on the kind and "txt" for want of a row.
bool isListedStillExtension(std::string_view lowerExtension)
{
    const ImageFileType* row = imageFileType(lowerExtension);
    // The null test must come first, as an unknown extension has no row to look into. The pixel
    // reader plays no part, so "x3f" counts as a listed still.
    return row && row->listed && row->kind != ImageFileKind::video;
}

// The counterpart for videos: "mov" passes, "jpg" fails on the kind, and an unknown extension is
// false in both predicates.
bool isListedVideoExtension(std::string_view lowerExtension)
{
    const ImageFileType* row = imageFileType(lowerExtension);
    return row && row->listed && row->kind == ImageFileKind::video;
}

}  // namespace ovelmere::platform
