/*
 * Works out what an image file is from its first bytes and reads its size, depth, colour model and
 * metadata without decoding pixels. create sniffs the container, consults the type hint only where
 * the bytes leave a doubt, and lets LibRaw identify RAW candidates. copyProperties then runs the
 * method for the chosen format, which reads the size from the file's own header or a library, adds
 * the metadata groups and hands both to assemble. For RAW files, create leaves the whole file and
 * the decoder's findings in the source, and rawProperties relies on both.
 */
#include "platform/imageio/ImagePropertySource.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <ctime>
#include <exception>
#include <span>
#include <string_view>

#include <libheif/heif.h>
#include <libraw/libraw.h>

#include "platform/imageio/ExifPropertyReader.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/ImagePropertyTypes.h"

namespace ovelmere::platform {

// What the RAW decoder found when it identified the file; kept for the properties.
struct ImagePropertySource::RawFacts {
    // LibRaw's size of the visible picture, without the masked sensor margins.
    int64_t width = 0;
    int64_t height = 0;
    std::string make{};
    std::string model{};
    std::string lens{};
    // In the numbers below zero means that the decoder found no value; rawProperties then adds no
    // key for it.
    double iso = 0;
    double shutter = 0;
    double aperture = 0;
    double focalLength = 0;
    int64_t timestamp = 0;
};

namespace {

// What the leading bytes suggest, which is less than the final format: many RAW files are built as
// TIFF and come out as tiff here, until create settles the matter.
enum class Container { unknown, jpeg, png, heif, tiff, gif, webp, bmp, psd, canonCr3, canonCrw, otherRaw };

// The caller must have four bytes at hand. Each byte is widened before the shift, since a byte of
// 0x80 or more moved up by 24 bits would not fit a signed int. The bytes 00 00 03 20 give 800.
uint32_t bigEndian32(const uint8_t* bytes)
{
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

uint16_t bigEndian16(const uint8_t* bytes) { return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]); }

uint32_t littleEndian32(const uint8_t* bytes)
{
    return (uint32_t{bytes[3]} << 24) | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[1]} << 8) | bytes[0];
}

uint32_t littleEndian24(const uint8_t* bytes) { return (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[1]} << 8) | bytes[0]; }

// Low byte first: 20 03 gives 0x0320, which is 800.
uint16_t littleEndian16(const uint8_t* bytes) { return static_cast<uint16_t>((bytes[1] << 8) | bytes[0]); }

// The length test runs first, so a head shorter than the prefix is a plain mismatch and memcmp
// never reads past its end.
bool startsWith(std::span<const uint8_t> bytes, std::string_view prefix, size_t at = 0)
{
    return bytes.size() >= at + prefix.size() && std::memcmp(bytes.data() + at, prefix.data(), prefix.size()) == 0;
}

// Tests signatures from the start of the file and writes heifBrand only when the answer is heif. A
// head too short for a signature does not match it, so a truncated file ends as unknown.
Container sniff(std::span<const uint8_t> head, std::string& heifBrand)
{
    if (startsWith(head, "\xFF\xD8\xFF"))
        return Container::jpeg;
    if (startsWith(head, "\x89PNG\r\n\x1A\n"))
        return Container::png;
    // The file type box has its length in bytes 0 to 3, its name in 4 to 7 and the major brand in
    // 8 to 11, hence the demand for 12 bytes. Only the major brand is looked at, not the
    // compatible ones after it.
    if (startsWith(head, "ftyp", 4) && head.size() >= 12) {
        const std::string brand(reinterpret_cast<const char*>(head.data() + 8), 4);
        if (brand == "crx ")
            return Container::canonCr3;
        static constexpr std::array<std::string_view, 10> heifBrands{"heic", "heix", "hevc", "hevx", "heim",
                                                                     "heis", "mif1", "msf1", "avif", "avis"};
        if (std::find(heifBrands.begin(), heifBrands.end(), brand) != heifBrands.end()) {
            heifBrand = brand;
            return Container::heif;
        }
        // Other files with this box, such as MP4 videos, stop here as unknown.
        return Container::unknown;
    }
    // Signatures holding a zero byte are given with their length. Built from a plain literal, the
    // view would end at the zero: "MM\0*" would shrink to "MM" and match far too much.
    if (startsWith(head, std::string_view("II*\0", 4)) || startsWith(head, std::string_view("MM\0*", 4)) ||
        startsWith(head, std::string_view("IIU\0", 4)) || startsWith(head, "IIRO") || startsWith(head, "IIRS") ||
        startsWith(head, "MMOR"))
        return Container::tiff;
    if (startsWith(head, "GIF87a") || startsWith(head, "GIF89a"))
        return Container::gif;
    if (startsWith(head, "RIFF") && startsWith(head, "WEBP", 8))
        return Container::webp;
    // Bytes 4 and 5 carry the version. Only version 1 is taken; the large-document variant has
    // version 2 and falls through to unknown.
    if (startsWith(head, "8BPS") && head.size() >= 6 && bigEndian16(head.data() + 4) == 1)
        return Container::psd;
    // Two letters alone would match plenty of other files, so the size of the info header, right
    // behind the 14-byte file header, must also be one of the known ones.
    if (startsWith(head, "BM") && head.size() >= 18) {
        static constexpr std::array<uint32_t, 7> infoHeaderSizes{12, 40, 52, 56, 64, 108, 124};
        const uint32_t infoSize = littleEndian32(head.data() + 14);
        if (std::find(infoHeaderSizes.begin(), infoHeaderSizes.end(), infoSize) != infoHeaderSizes.end())
            return Container::bmp;
    }
    if (startsWith(head, "HEAPCCDR", 6))
        return Container::canonCrw;
    // The explicit length matters most here: a plain literal that begins with a zero byte would
    // make an empty prefix, which matches every file.
    if (startsWith(head, "FUJIFILM") || startsWith(head, std::string_view("\0MRM", 4)) || startsWith(head, "FOVb"))
        return Container::otherRaw;
    return Container::unknown;
}

// One maker's RAW types, keyed by the lower-case start of the make. The first type is the default
// and must not be empty; empty texts only fill up the array.
struct MakerTypes {
    std::string_view makePrefix;
    std::array<std::string_view, 3> types;
};

// The first matching row wins, so a prefix that begins with another row's prefix would have to
// stand before it. One maker may need several rows when its cameras write different names.
constexpr std::array kMakerTypes{
    MakerTypes{"nikon", {"com.nikon.raw-image", "com.nikon.nrw-raw-image", ""}},
    MakerTypes{"sony", {"com.sony.arw-raw-image", "com.sony.sr2-raw-image", "com.sony.raw-image"}},
    MakerTypes{"fuji", {"com.fuji.raw-image", "", ""}},
    MakerTypes{"olympus", {"com.olympus.raw-image", "com.olympus.or-raw-image", "com.olympus.sr-raw-image"}},
    MakerTypes{"om digital", {"com.olympus.raw-image", "com.olympus.or-raw-image", "com.olympus.sr-raw-image"}},
    MakerTypes{"panasonic", {"com.panasonic.rw2-raw-image", "com.panasonic.raw-image", ""}},
    MakerTypes{"leica", {"com.leica.rwl-raw-image", "com.leica.raw-image", ""}},
    MakerTypes{"samsung", {"com.samsung.raw-image", "", ""}},
    MakerTypes{"pentax", {"com.pentax.raw-image", "", ""}},
    MakerTypes{"ricoh", {"com.pentax.raw-image", "", ""}},
    MakerTypes{"hasselblad", {"com.hasselblad.3fr-raw-image", "com.hasselblad.fff-raw-image", ""}},
    MakerTypes{"phase one", {"com.phaseone.raw-image", "", ""}},
    MakerTypes{"leaf", {"com.leafamerica.raw-image", "", ""}},
    MakerTypes{"minolta", {"com.konicaminolta.raw-image", "", ""}},
    MakerTypes{"konica", {"com.konicaminolta.raw-image", "", ""}},
    MakerTypes{"kodak", {"com.kodak.raw-image", "", ""}},
    MakerTypes{"mamiya", {"com.mamiya.raw-image", "", ""}},
    MakerTypes{"sigma", {"com.sigma.raw-image", "", ""}},
};

std::string lowerCase(std::string_view text)
{
    std::string lowered(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a byte above 0x7F would be where char is signed.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

// The RAW type the decoder's identification points at; the hint picks among one
// maker's formats that share a container.
std::string rawType(const std::string& make, bool isDng, Container container, const std::optional<std::string>& hint)
{
    // The DNG test precedes the maker's, since cameras of many makers write DNG.
    if (isDng)
        return "com.adobe.raw-image";
    const std::string maker = lowerCase(make);
    // This maker's formats differ in their container, so the bytes decide and the hint is not
    // asked.
    if (maker.starts_with("canon")) {
        if (container == Container::canonCr3)
            return "com.canon.cr3-raw-image";
        if (container == Container::canonCrw)
            return "com.canon.crw-raw-image";
        return "com.canon.cr2-raw-image";
    }
    for (const MakerTypes& entry : kMakerTypes) {
        if (!maker.starts_with(entry.makePrefix))
            continue;
        // For a row with types A, B and an empty slot, the hint B gives B. No hint, or a hint from
        // another maker's row, gives A, so a wrong hint cannot carry a file over to a different
        // maker.
        for (std::string_view type : entry.types) {
            if (!type.empty() && hint && *hint == type)
                return std::string(type);
        }
        return std::string(entry.types[0]);
    }
    // A make outside the table is still a RAW file, as the decoder has identified it.
    return kGenericCameraRawType;
}

// Fills the buffer once and does nothing on later calls. A buffer with bytes in it means a
// complete read, a rule the failure path below has to keep.
bool readWhole(PropertyInput& input, std::vector<uint8_t>& whole)
{
    if (!whole.empty())
        return true;
    // The size is checked before the allocation, so a file above 1 GiB costs no memory.
    if (input.size() < 1 || input.size() > kLargestWholeFileRead)
        return false;
    whole.resize(static_cast<size_t>(input.size()));
    if (input.readAt(0, whole.data(), whole.size()) != whole.size()) {
        // After a short read the buffer has its full size but not its full content. Clearing it
        // keeps the next call from taking it for a finished read.
        whole.clear();
        return false;
    }
    return true;
}

// For fixed character arrays that may be filled to the last byte without a closing zero; strnlen
// then stops at the capacity.
std::string fixedText(const char* text, size_t capacity)
{
    return std::string(text, strnlen(text, capacity));
}

// Leaves an empty group out altogether, so the presence of a group's key means that it holds at
// least one property.
void addGroup(PropertyDictionary& output, const char* key, PropertyDictionary group)
{
    if (!group.empty())
        output.insert_or_assign(key, std::move(group));
}

// Gives the results of all formats one shape. Width and height are always written; depth and
// colour model are left out when unknown, and groups may be null for a file without readable
// metadata.
PropertyDictionary assemble(int64_t width, int64_t height, std::optional<int64_t> depth,
                            std::optional<std::string> colorModel, const ExifPropertyGroups* groups)
{
    PropertyDictionary output;
    output.insert_or_assign(kImagePropertyPixelWidth, width);
    output.insert_or_assign(kImagePropertyPixelHeight, height);
    if (depth)
        output.insert_or_assign(kImagePropertyDepth, *depth);
    if (colorModel)
        output.insert_or_assign(kImagePropertyColorModel, std::move(*colorModel));
    if (groups) {
        addGroup(output, kImagePropertyTIFFDictionary, groups->tiff);
        addGroup(output, kImagePropertyExifDictionary, groups->exif);
        addGroup(output, kImagePropertyGPSDictionary, groups->gps);
        addGroup(output, kImagePropertyIPTCDictionary, groups->iptc);
    }
    return output;
}

struct JpegFrame {
    int64_t width = 0;
    int64_t height = 0;
    int64_t precision = 0;
    int64_t components = 0;
};

// Frame headers share the range 0xC0 to 0xCF with three other markers: 0xC4 defines Huffman
// tables, 0xC8 is reserved and 0xCC sets arithmetic coding. Taking one of those for a frame would
// give a nonsense size.
bool isStartOfFrame(uint8_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the marker segments up to the first frame header; bounded by the file size.
std::optional<JpegFrame> readJpegFrame(PropertyInput& input)
{
    // Starts behind the two bytes of the start-of-image marker.
    int64_t position = 2;
    // The cap ends the walk in a file made of countless tiny segments or fill bytes, each of which
    // costs a read.
    for (int segments = 0; segments < 100000; ++segments) {
        uint8_t header[4];
        if (input.readAt(position, header, 4) != 4 || header[0] != 0xFF)
            return std::nullopt;
        const uint8_t marker = header[1];
        // Padding may put several 0xFF before a marker. Moving on by one byte makes the next 0xFF
        // the candidate for the marker's start.
        if (marker == 0xFF) {  // fill byte
            position += 1;
            continue;
        }
        // End of image or start of scan: the frame header has to come before both, so there is
        // none to find.
        if (marker == 0xD9 || marker == 0xDA)
            return std::nullopt;
        // Restart markers and 0x01 stand alone with no length field, so only their two bytes are
        // skipped.
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            position += 2;
            continue;
        }
        // The length counts its own two bytes but not the marker, so anything below 2 is
        // malformed.
        const uint16_t length = bigEndian16(header + 2);
        if (length < 2)
            return std::nullopt;
        if (isStartOfFrame(marker)) {
            uint8_t frame[6];
            // Length field, precision, height, width and component count take 8 bytes together.
            // The height comes before the width.
            if (length < 8 || input.readAt(position + 4, frame, 6) != 6)
                return std::nullopt;
            JpegFrame result{.width = bigEndian16(frame + 3),
                             .height = bigEndian16(frame + 1),
                             .precision = frame[0],
                             .components = frame[5]};
            if (result.width < 1 || result.height < 1)
                return std::nullopt;
            return result;
        }
        // Two bytes for the marker plus the length: a segment at 2 with length 4096 puts the next
        // marker at 4100.
        position += 2 + length;
    }
    return std::nullopt;
}

// The state behind libheif's reader callbacks, which get it back as their data pointer.
// PropertyInput reads at explicit offsets, so the current position has to be kept here.
struct HeifInput {
    PropertyInput* input = nullptr;
    int64_t position = 0;
};

int64_t heifPosition(void* data) { return static_cast<HeifInput*>(data)->position; }

// Zero means success to libheif. On a short read the position stays where it was, and the partly
// filled buffer is reported as a failure.
int heifRead(void* buffer, size_t size, void* data)
{
    auto* state = static_cast<HeifInput*>(data);
    if (size == 0)
        return 0;
    if (state->input->readAt(state->position, static_cast<uint8_t*>(buffer), size) != size)
        return 1;
    state->position += static_cast<int64_t>(size);
    return 0;
}

int heifSeek(int64_t position, void* data)
{
    auto* state = static_cast<HeifInput*>(data);
    // The end of the file itself is a valid position; only what lies beyond it is refused.
    if (position < 0 || position > state->input->size())
        return 1;
    state->position = position;
    return 0;
}

// The file is complete from the start, so there is never anything to wait for: a target up to the
// size is reached at once, a larger one never will be.
heif_reader_grow_status heifWaitForSize(int64_t target, void* data)
{
    return target > static_cast<HeifInput*>(data)->input->size() ? heif_reader_grow_status_size_beyond_eof
                                                                 : heif_reader_grow_status_size_reached;
}

std::optional<ExifPropertyGroups> heifExif(heif_image_handle* handle)
{
    // One slot is offered, so only the first Exif block is used even if the picture has more.
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1)
        return std::nullopt;
    const size_t size = heif_image_handle_get_metadata_size(handle, id);
    // Four bytes are the least that can hold the offset field, and this test also keeps size - 4
    // below from wrapping around.
    if (size < 4 || size > static_cast<size_t>(kLargestWholeFileRead))
        return std::nullopt;
    std::vector<uint8_t> block(size);
    if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok)
        return std::nullopt;
    // The block starts with the offset of the TIFF header behind its 4-byte field.
    const uint32_t offset = bigEndian32(block.data());
    // Compared with what remains behind the field. An offset of 6, as when the text Exif and two
    // zero bytes come first, makes the TIFF header start at byte 10 of the block.
    if (offset > size - 4)
        return std::nullopt;
    return readExifBlock(std::span<const uint8_t>(block).subspan(4 + offset));
}

}  // namespace

ImagePropertySource::ImagePropertySource(PropertyInput& input, Format format, std::string type)
    : m_input(input), m_format(format), m_type(std::move(type))
{
}

// Defaulted here, where RawFacts is a complete type, as destroying the facts the source owns
// requires.
ImagePropertySource::~ImagePropertySource() = default;

std::unique_ptr<ImagePropertySource> ImagePropertySource::create(PropertyInput& input,
                                                                 const std::optional<std::string>& typeHint)
{
    // An empty file has no signature, and the size is converted to unsigned just below.
    if (input.size() < 1)
        return nullptr;
    std::array<uint8_t, 64> head{};
    const size_t headSize = input.readAt(0, head.data(), std::min<size_t>(head.size(), input.size()));
    std::string heifBrand;
    const Container container = sniff(std::span<const uint8_t>(head.data(), headSize), heifBrand);

    switch (container) {
    case Container::jpeg:
        return std::unique_ptr<ImagePropertySource>(new ImagePropertySource(input, Format::jpeg, "public.jpeg"));
    case Container::png:
        return std::unique_ptr<ImagePropertySource>(new ImagePropertySource(input, Format::png, "public.png"));
    case Container::heif: {
        const bool avif = heifBrand == "avif" || heifBrand == "avis";
        // The generic brands mif1 and msf1 do not say which codec is inside, so they get the
        // general HEIF type; the remaining brands stand for HEVC.
        const bool heic = !avif && heifBrand != "mif1" && heifBrand != "msf1";
        return std::unique_ptr<ImagePropertySource>(new ImagePropertySource(
            input, Format::heif, avif ? "public.avif" : heic ? "public.heic" : "public.heif"));
    }
    case Container::gif:
        return std::unique_ptr<ImagePropertySource>(new ImagePropertySource(input, Format::gif, "com.compuserve.gif"));
    case Container::webp:
        return std::unique_ptr<ImagePropertySource>(new ImagePropertySource(input, Format::webp, "org.webmproject.webp"));
    case Container::bmp:
        return std::unique_ptr<ImagePropertySource>(new ImagePropertySource(input, Format::bmp, "com.microsoft.bmp"));
    case Container::psd:
        return std::unique_ptr<ImagePropertySource>(
            new ImagePropertySource(input, Format::psd, "com.adobe.photoshop-image"));
    // Bytes nobody recognises are worth a full read only when the hint says camera RAW.
    case Container::unknown:
        if (!typeHint || !conformsToCameraRaw(*typeHint))
            return nullptr;
        break;
    // The signature cannot tell a plain TIFF from a RAW file built as one. Without a RAW hint it
    // is taken as TIFF, even if LibRaw could have identified it.
    case Container::tiff:
        if (!typeHint || !conformsToCameraRaw(*typeHint))
            return std::unique_ptr<ImagePropertySource>(new ImagePropertySource(input, Format::tiff, "public.tiff"));
        break;
    // These signatures belong to RAW files alone, so no hint is needed.
    case Container::canonCr3:
    case Container::canonCrw:
    case Container::otherRaw:
        break;
    }

    // A RAW candidate: the RAW decoder must identify it.
    std::vector<uint8_t> whole;
    if (!readWhole(input, whole))
        return nullptr;
    auto decoder = std::make_unique<LibRaw>(LIBRAW_OPIONS_NO_DATAERR_CALLBACK);
    // open_buffer only parses the file and unpacks no pixels. LibRaw works on the caller's bytes
    // without copying them, so the buffer has to live as long as the decoder is used.
    const bool identified = decoder->open_buffer(whole.data(), whole.size()) == LIBRAW_SUCCESS &&
                            decoder->imgdata.sizes.width > 0 && decoder->imgdata.sizes.height > 0;
    if (!identified) {
        // A TIFF file wrongly hinted as RAW is still a readable TIFF; for other containers there
        // is nothing to fall back on.
        if (container != Container::tiff)
            return nullptr;
        auto source = std::unique_ptr<ImagePropertySource>(new ImagePropertySource(input, Format::tiff, "public.tiff"));
        // Handing over the bytes spares tiffProperties a second read of the file.
        source->m_whole = std::move(whole);
        return source;
    }
    const auto& data = decoder->imgdata;
    // The decoder ends with this function, so the facts are copied into strings and numbers of
    // their own.
    auto facts = std::make_unique<RawFacts>(RawFacts{
        .width = data.sizes.width,
        .height = data.sizes.height,
        .make = fixedText(data.idata.make, sizeof(data.idata.make)),
        .model = fixedText(data.idata.model, sizeof(data.idata.model)),
        .lens = fixedText(data.lens.Lens, sizeof(data.lens.Lens)),
        .iso = data.other.iso_speed,
        .shutter = data.other.shutter,
        .aperture = data.other.aperture,
        .focalLength = data.other.focal_len,
        .timestamp = static_cast<int64_t>(data.other.timestamp),
    });
    // Must run before the facts are moved into the source below, as it reads the make from them.
    std::string type = rawType(facts->make, data.idata.dng_version != 0, container, typeHint);
    auto source = std::unique_ptr<ImagePropertySource>(new ImagePropertySource(input, Format::raw, std::move(type)));
    source->m_whole = std::move(whole);
    source->m_raw = std::move(facts);
    return source;
}

// Nothing means that the size could not be found or that an exception was thrown. Apart from TIFF,
// missing metadata alone does not fail a file; it only leaves the groups out.
std::optional<PropertyDictionary> ImagePropertySource::copyProperties()
{
    try {
        switch (m_format) {
        case Format::jpeg:
            return jpegProperties();
        case Format::png:
            return pngProperties();
        case Format::tiff:
            return tiffProperties();
        case Format::heif:
            return heifProperties();
        case Format::raw:
            return rawProperties();
        case Format::gif:
            return gifProperties();
        case Format::webp:
            return webpProperties();
        case Format::bmp:
            return bmpProperties();
        case Format::psd:
            return psdProperties();
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<PropertyDictionary> ImagePropertySource::jpegProperties()
{
    const std::optional<JpegFrame> frame = readJpegFrame(m_input);
    if (!frame)
        return std::nullopt;
    std::optional<std::string> model;
    // A count other than 1, 3 or 4 leaves the colour model out. Three components are reported as
    // RGB even though JPEG files mostly store them as luma and chroma.
    if (frame->components == 1)
        model = kImagePropertyColorModelGray;
    else if (frame->components == 3)
        model = kImagePropertyColorModelRGB;
    else if (frame->components == 4)
        model = kImagePropertyColorModelCMYK;
    const std::optional<ExifPropertyGroups> groups = readExifPropertyGroups(m_input);
    return assemble(frame->width, frame->height, frame->precision, model, groups ? &*groups : nullptr);
}

std::optional<PropertyDictionary> ImagePropertySource::pngProperties()
{
    // The 33 bytes are the 8-byte signature and the whole IHDR chunk: 4 bytes of length, 4 of
    // name, 13 of data and 4 of checksum. PNG requires this chunk to be first.
    uint8_t header[33];
    if (m_input.readAt(0, header, sizeof header) != sizeof header || std::memcmp(header + 12, "IHDR", 4) != 0)
        return std::nullopt;
    const int64_t width = bigEndian32(header + 16);
    const int64_t height = bigEndian32(header + 20);
    const int64_t bitDepth = header[24];
    const uint8_t colorType = header[25];
    if (width < 1 || height < 1)
        return std::nullopt;
    // Type 0 is gray and type 4 gray with alpha; the rest, palettes included, count as RGB.
    const bool gray = colorType == 0 || colorType == 4;
    // A palette file with 4-bit indices therefore reports 8, while a 1-bit gray file reports 1.
    const int64_t depth = colorType == 3 ? 8 : bitDepth;  // palette entries are 8-bit samples
    const std::optional<ExifPropertyGroups> groups = readExifPropertyGroups(m_input);
    return assemble(width, height, depth, gray ? kImagePropertyColorModelGray : kImagePropertyColorModelRGB,
                    groups ? &*groups : nullptr);
}

// The logical screen; frames are drawn onto it.
std::optional<PropertyDictionary> ImagePropertySource::gifProperties()
{
    // Six bytes of signature, then width and height with two bytes each.
    uint8_t header[10];
    if (m_input.readAt(0, header, sizeof header) != sizeof header)
        return std::nullopt;
    const int64_t width = littleEndian16(header + 6);
    const int64_t height = littleEndian16(header + 8);
    if (width < 1 || height < 1)
        return std::nullopt;
    return assemble(width, height, 8, kImagePropertyColorModelRGB, nullptr);
}

// The canvas of an extended file, else the size in the lossy or lossless bitstream header.
std::optional<PropertyDictionary> ImagePropertySource::webpProperties()
{
    uint8_t header[30];
    if (m_input.readAt(0, header, sizeof header) != sizeof header)
        return std::nullopt;
    const std::string_view chunk(reinterpret_cast<const char*>(header + 12), 4);
    // Skips the 12-byte RIFF header and the first chunk's 8 bytes of name and length.
    const uint8_t* data = header + 20;
    int64_t width = 0;
    int64_t height = 0;
    if (chunk == "VP8X") {
        // The canvas is stored less one in 24 bits per side: 1F 03 00 is 799 and means 800.
        width = int64_t{littleEndian24(data + 4)} + 1;
        height = int64_t{littleEndian24(data + 7)} + 1;
    } else if (chunk == "VP8L" && data[0] == 0x2F) {
        // Two 14-bit fields in one word, each less one. For 800 by 600 the low 14 bits hold 799
        // and the next 14 hold 599.
        const uint32_t bits = littleEndian32(data + 1);
        width = int64_t{bits & 0x3FFF} + 1;
        height = int64_t{(bits >> 14) & 0x3FFF} + 1;
    } else if (chunk == "VP8 " && data[3] == 0x9D && data[4] == 0x01 && data[5] == 0x2A) {
        // The top two bits of each field are a scaling hint and are masked off. Unlike the other
        // two forms, the size is stored as it is, without the one subtracted.
        width = littleEndian16(data + 6) & 0x3FFF;
        height = littleEndian16(data + 8) & 0x3FFF;
    }
    // Both are still zero when no branch matched, so an unknown first chunk is refused here as
    // well.
    if (width < 1 || height < 1)
        return std::nullopt;
    const std::optional<ExifPropertyGroups> groups = readExifPropertyGroups(m_input);
    return assemble(width, height, 8, kImagePropertyColorModelRGB, groups ? &*groups : nullptr);
}

std::optional<PropertyDictionary> ImagePropertySource::bmpProperties()
{
    uint8_t header[30];
    if (m_input.readAt(0, header, sizeof header) != sizeof header)
        return std::nullopt;
    int64_t width = 0;
    int64_t height = 0;
    if (littleEndian32(header + 14) == 12) {  // the old core header: unsigned 16-bit sizes
        width = littleEndian16(header + 18);
        height = littleEndian16(header + 20);
    } else {
        // The cast to 32 bits restores the sign before the value is widened. A negative width has
        // no meaning and fails the test below.
        width = static_cast<int32_t>(littleEndian32(header + 18));
        // A negative height stores the rows top-down.
        height = static_cast<int32_t>(littleEndian32(header + 22));
        // Stored as FFFFFDA8, a height of -600 becomes 600. In 64 bits even the lowest 32-bit
        // value can be negated without overflow.
        height = height < 0 ? -height : height;
    }
    if (width < 1 || height < 1)
        return std::nullopt;
    return assemble(width, height, 8, kImagePropertyColorModelRGB, nullptr);
}

std::optional<PropertyDictionary> ImagePropertySource::psdProperties()
{
    uint8_t header[26];
    if (m_input.readAt(0, header, sizeof header) != sizeof header)
        return std::nullopt;
    // The header stores the height first, then the width.
    const int64_t height = bigEndian32(header + 14);
    const int64_t width = bigEndian32(header + 18);
    const int64_t depth = bigEndian16(header + 22);
    if (width < 1 || height < 1)
        return std::nullopt;
    std::optional<std::string> model;
    // The colour mode. Modes not listed here leave the colour model out but do not fail the file.
    switch (bigEndian16(header + 24)) {
    case 1: model = kImagePropertyColorModelGray; break;
    case 3: model = kImagePropertyColorModelRGB; break;
    case 4: model = kImagePropertyColorModelCMYK; break;
    case 9: model = kImagePropertyColorModelLab; break;
    default: break;
    }
    const std::optional<ExifPropertyGroups> groups = readExifPropertyGroups(m_input);
    return assemble(width, height, depth, model, groups ? &*groups : nullptr);
}

std::optional<PropertyDictionary> ImagePropertySource::tiffProperties()
{
    // Returns at once when create has already left the bytes in m_whole.
    if (!readWhole(m_input, m_whole))
        return std::nullopt;
    const std::optional<ExifPropertyGroups> groups = readExifPropertyGroups(m_whole);
    // Here the size itself comes from the metadata library, so unlike in the other formats a
    // failed parse leaves nothing to answer with.
    if (!groups || !groups->pixelWidth || !groups->pixelHeight)
        return std::nullopt;
    std::optional<std::string> model;
    if (groups->photometric)
        model = colorModelForPhotometric(*groups->photometric);
    return assemble(*groups->pixelWidth, *groups->pixelHeight, groups->bitsPerSample, model, &*groups);
}

std::optional<PropertyDictionary> ImagePropertySource::heifProperties()
{
    // libheif may call the reader for as long as the context lives. The state and the reader are
    // declared before the context and so are destroyed after it.
    HeifInput state{.input = &m_input, .position = 0};
    heif_reader reader{};
    reader.reader_api_version = 1;
    reader.get_position = heifPosition;
    reader.read = heifRead;
    reader.seek = heifSeek;
    reader.wait_for_file_size = heifWaitForSize;

    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), heif_context_free);
    if (!context || heif_context_read_from_reader(context.get(), &reader, &state, nullptr).code != heif_error_Ok)
        return std::nullopt;
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return std::nullopt;
    // Declared after the context, so the handle is released first.
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(rawHandle,
                                                                                    heif_image_handle_release);
    const int64_t width = heif_image_handle_get_width(handle.get());
    const int64_t height = heif_image_handle_get_height(handle.get());
    if (width < 1 || height < 1)
        return std::nullopt;
    const int bits = heif_image_handle_get_luma_bits_per_pixel(handle.get());
    const std::optional<ExifPropertyGroups> groups = heifExif(handle.get());
    // libheif answers a negative number when the depth is not known; the key is then left out.
    return assemble(width, height, bits > 0 ? std::optional<int64_t>(bits) : std::nullopt,
                    kImagePropertyColorModelRGB, groups ? &*groups : nullptr);
}

std::optional<PropertyDictionary> ImagePropertySource::rawProperties()
{
    // Only create's RAW path sets the facts, and it fills m_whole along with them.
    if (!m_raw)
        return std::nullopt;
    std::optional<ExifPropertyGroups> groups = readExifPropertyGroups(m_whole);
    // Starts from empty groups when the library could not parse the file, so that the decoder's
    // facts alone can fill them.
    if (!groups)
        groups.emplace();
    // What the metadata library could not read, the RAW decoder's identification supplies.
    auto fillText = [](PropertyDictionary& group, const char* key, const std::string& text) {
        // A value from the metadata library always wins; the decoder's is used only for a missing
        // key, and an empty text adds none.
        if (!text.empty() && !group.contains(key))
            group.insert_or_assign(key, text);
    };
    auto fillReal = [](PropertyDictionary& group, const char* key, double value) {
        if (value > 0 && !group.contains(key))
            group.insert_or_assign(key, value);
    };
    fillText(groups->tiff, kImagePropertyTIFFMake, m_raw->make);
    fillText(groups->tiff, kImagePropertyTIFFModel, m_raw->model);
    fillText(groups->exif, kImagePropertyExifLensModel, m_raw->lens);
    fillReal(groups->exif, kImagePropertyExifExposureTime, m_raw->shutter);
    fillReal(groups->exif, kImagePropertyExifFNumber, m_raw->aperture);
    fillReal(groups->exif, kImagePropertyExifFocalLength, m_raw->focalLength);
    // Filled apart from the other numbers because this key holds an array of integers: 400.0
    // becomes an array with the one element 400.
    if (m_raw->iso > 0 && !groups->exif.contains(kImagePropertyExifISOSpeedRatings))
        groups->exif.insert_or_assign(kImagePropertyExifISOSpeedRatings,
                                      PropertyArray{PropertyValue(static_cast<int64_t>(m_raw->iso))});
    if (m_raw->timestamp > 0 && !groups->exif.contains(kImagePropertyExifDateTimeOriginal)) {
        const std::time_t when = static_cast<std::time_t>(m_raw->timestamp);
        std::tm local{};
        char text[32];
        // The time is written in the local zone of this machine. If the conversion fails, the key
        // stays absent instead of holding a made-up time.
        if (localtime_r(&when, &local) && std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local) > 0)
            groups->exif.insert_or_assign(kImagePropertyExifDateTimeOriginal, std::string(text));
    }
    // The size comes from the decoder and not from the groups, since the first directory of a RAW
    // file may describe just a small preview. The depth is reported as 16 whatever the sensor's
    // own.
    return assemble(m_raw->width, m_raw->height, 16, kImagePropertyColorModelRGB, &*groups);
}

}  // namespace ovelmere::platform
