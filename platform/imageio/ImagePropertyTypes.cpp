#include "platform/imageio/ImagePropertyTypes.h"

#include <array>
#include <utility>

namespace ovelmere::platform {
namespace {

struct DeclaredType {
    std::string_view extension;
    std::string_view type;
    bool cameraRaw = false;
    bool readable = false;
};

// Sigma's format is declared but not readable: the RAW decoder here is built without it.
constexpr std::array kDeclaredTypes{
    DeclaredType{"jpg", "public.jpeg", false, true},
    DeclaredType{"jpeg", "public.jpeg", false, true},
    DeclaredType{"jpe", "public.jpeg", false, true},
    DeclaredType{"png", "public.png", false, true},
    DeclaredType{"tif", "public.tiff", false, true},
    DeclaredType{"tiff", "public.tiff", false, true},
    DeclaredType{"heic", "public.heic", false, true},
    DeclaredType{"heics", "public.heics", false, false},
    DeclaredType{"heif", "public.heif", false, true},
    DeclaredType{"hif", "public.heif", false, true},
    DeclaredType{"avif", "public.avif", false, false},
    DeclaredType{"gif", "com.compuserve.gif", false, false},
    DeclaredType{"bmp", "com.microsoft.bmp", false, false},
    DeclaredType{"webp", "org.webmproject.webp", false, false},
    DeclaredType{"psd", "com.adobe.photoshop-image", false, false},
    DeclaredType{"nef", "com.nikon.raw-image", true, true},
    DeclaredType{"nrw", "com.nikon.nrw-raw-image", true, true},
    DeclaredType{"cr2", "com.canon.cr2-raw-image", true, true},
    DeclaredType{"cr3", "com.canon.cr3-raw-image", true, true},
    DeclaredType{"crw", "com.canon.crw-raw-image", true, true},
    DeclaredType{"arw", "com.sony.arw-raw-image", true, true},
    DeclaredType{"sr2", "com.sony.sr2-raw-image", true, true},
    DeclaredType{"srf", "com.sony.raw-image", true, true},
    DeclaredType{"raf", "com.fuji.raw-image", true, true},
    DeclaredType{"dng", "com.adobe.raw-image", true, true},
    DeclaredType{"orf", "com.olympus.raw-image", true, true},
    DeclaredType{"rw2", "com.panasonic.rw2-raw-image", true, true},
    DeclaredType{"raw", "com.panasonic.raw-image", true, true},
    DeclaredType{"rwl", "com.leica.rwl-raw-image", true, true},
    DeclaredType{"srw", "com.samsung.raw-image", true, true},
    DeclaredType{"pef", "com.pentax.raw-image", true, true},
    DeclaredType{"3fr", "com.hasselblad.3fr-raw-image", true, true},
    DeclaredType{"fff", "com.hasselblad.fff-raw-image", true, true},
    DeclaredType{"iiq", "com.phaseone.raw-image", true, true},
    DeclaredType{"mos", "com.leafamerica.raw-image", true, true},
    DeclaredType{"mrw", "com.konicaminolta.raw-image", true, true},
    DeclaredType{"dcr", "com.kodak.raw-image", true, true},
    DeclaredType{"kdc", "com.kodak.raw-image", true, true},
    DeclaredType{"mef", "com.mamiya.raw-image", true, true},
    DeclaredType{"x3f", "com.sigma.raw-image", true, false},
};

// Camera RAW types that no extension above declares first but that the reader knows.
constexpr std::array<std::string_view, 5> kOtherCameraRawTypes{
    "com.olympus.or-raw-image", "com.olympus.sr-raw-image", "com.leica.raw-image", kGenericCameraRawType,
    "com.sigma.raw-image"};

}  // namespace

std::optional<std::string> declaredImageType(std::string_view extension)
{
    for (const DeclaredType& entry : kDeclaredTypes) {
        if (entry.extension == extension)
            return std::string(entry.type);
    }
    return std::nullopt;
}

bool conformsToCameraRaw(std::string_view type)
{
    for (const DeclaredType& entry : kDeclaredTypes) {
        if (entry.type == type)
            return entry.cameraRaw;
    }
    for (std::string_view other : kOtherCameraRawTypes) {
        if (other == type)
            return true;
    }
    return false;
}

const std::set<std::string, std::less<>>& readableImageTypes()
{
    static const std::set<std::string, std::less<>> types = [] {
        std::set<std::string, std::less<>> readable;
        for (const DeclaredType& entry : kDeclaredTypes) {
            if (entry.readable)
                readable.insert(std::string(entry.type));
        }
        readable.insert("com.olympus.or-raw-image");
        readable.insert("com.olympus.sr-raw-image");
        readable.insert("com.leica.raw-image");
        return readable;
    }();
    return types;
}

}  // namespace ovelmere::platform
