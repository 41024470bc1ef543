/*
 * Reads EXIF, IPTC and size metadata through exiv2 and sorts it into property groups. Files arrive
 * either as a PropertyInput, wrapped in an exiv2 I/O adapter, or as bytes in memory; both go
 * through readImage, which fills the groups with collectExif and collectIptc. A bare EXIF block
 * skips readImage and yields only what collectExif finds. The entry points run silenceLibrary
 * before parsing and turn exceptions into an empty result, so the helpers in between may throw. A
 * tag that is absent or of an unexpected type leaves its property unset.
 */
#include "platform/imageio/ExifPropertyReader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <vector>

#include <exiv2/exiv2.hpp>

#include "platform/imageio/ImagePropertyKeys.h"

namespace ovelmere::platform {
namespace {

// Exiv2 reaches the file only through a PropertyInput; a whole-file view (which the
// TIFF parser asks for) is read once into memory, within kLargestWholeFileRead.
class PropertyInputIo : public Exiv2::BasicIo {
public:
    // Only a reference is kept, so the input must outlive this object and the exiv2 image that
    // owns it.
    explicit PropertyInputIo(PropertyInput& input) : m_input(input) {}

    int open() override
    {
        // Opening only rewinds. The read window and the whole-file copy survive close and open, so
        // a second pass can reuse them.
        m_position = 0;
        m_eof = false;
        return 0;
    }
    int close() override { return 0; }
    // The source is read-only: writes report zero bytes written and putb reports EOF.
    long write(const Exiv2::byte*, long) override { return 0; }
    long write(Exiv2::BasicIo&) override { return 0; }
    int putb(Exiv2::byte) override { return EOF; }
    Exiv2::DataBuf read(long count) override
    {
        // The buffer is capped at the bytes left, so a corrupt count in the file cannot cause a
        // larger allocation. With 10 bytes left, a request for 4000 allocates 10.
        const long available = std::max<long>(0, static_cast<long>(m_input.size() - m_position));
        Exiv2::DataBuf buffer(std::max<long>(0, std::min(count, available)));
        // The size is lowered to what was really read, so the caller never sees an unfilled tail
        // as data.
        buffer.size_ = read(buffer.pData_, buffer.size_);
        return buffer;
    }
    long read(Exiv2::byte* buffer, long count) override
    {
        if (count <= 0)
            return 0;
        const int64_t available = m_input.size() - m_position;
        const long wanted = static_cast<long>(std::min<int64_t>(count, std::max<int64_t>(available, 0)));
        const size_t got = wanted > 0 ? readThroughWindow(buffer, static_cast<size_t>(wanted)) : 0;
        m_position += static_cast<int64_t>(got);
        // End of file is flagged only when a read falls short. With 10 bytes left, reading 10
        // leaves the flag clear, while reading 11 returns 10 and sets it.
        if (static_cast<long>(got) < count)
            m_eof = true;
        return static_cast<long>(got);
    }
    int getb() override
    {
        Exiv2::byte value = 0;
        // The byte is unsigned, so FF returns 255 and stays distinct from EOF.
        return read(&value, 1) == 1 ? value : EOF;
    }
    void transfer(Exiv2::BasicIo&) override { throw Exiv2::Error(Exiv2::kerFunctionNotSupported, "transfer"); }
    int seek(long offset, Position from) override
    {
        int64_t target = offset;
        if (from == cur)
            target += m_position;
        else if (from == end)
            target += m_input.size();
        if (target < 0)
            return 1;
        // Seeking exactly to the end is allowed; going past it fails, sets the end flag and leaves
        // the position where it was. In a 100-byte file, an offset of -4 from the end lands on 96.
        if (target > m_input.size()) {
            m_eof = true;
            return 1;
        }
        m_position = target;
        m_eof = false;
        return 0;
    }
    Exiv2::byte* mmap(bool writeable) override
    {
        // The exception thrown here ends the parse, and the entry point returns nothing.
        if (writeable || m_input.size() > kLargestWholeFileRead)
            throw Exiv2::Error(Exiv2::kerCallFailed, "mmap", "file too large", "read");
        // The file is read on the first call only. Later calls return the same pointer, because
        // m_whole is not resized once filled.
        if (m_whole.empty() && m_input.size() > 0) {
            m_whole.resize(static_cast<size_t>(m_input.size()));
            if (m_input.readAt(0, m_whole.data(), m_whole.size()) != m_whole.size()) {
                // Clearing the partial copy matters: a non-empty m_whole would pass for the
                // complete file on the next call.
                m_whole.clear();
                throw Exiv2::Error(Exiv2::kerCallFailed, "mmap", "short read", "read");
            }
        }
        return m_whole.data();
    }
    // The copy is kept until this object is destroyed, so pointers from mmap stay valid after
    // this.
    int munmap() override { return 0; }
    long tell() const override { return static_cast<long>(m_position); }
    size_t size() const override { return static_cast<size_t>(m_input.size()); }
    bool isopen() const override { return true; }
    int error() const override { return 0; }
    bool eof() const override { return m_eof; }
    std::string path() const override { return "descriptor"; }

private:
    // Small reads (a JPEG segment scan asks for one byte at a time) are served from a
    // window read ahead of them; large ones go straight to the input.
    size_t readThroughWindow(Exiv2::byte* buffer, size_t count)
    {
        // A request as large as the window gains nothing from it and would only cost an extra
        // copy. The window's content is left as it was.
        if (count >= kWindowBytes)
            return m_input.readAt(m_position, buffer, count);
        // The whole request must lie inside the window. With bytes 0 to 65535 loaded, 10 bytes at
        // 65530 straddle the end, so the window is refilled from 65530.
        const bool inside = m_position >= m_windowStart &&
                            m_position + static_cast<int64_t>(count) <= m_windowStart + static_cast<int64_t>(m_windowSize);
        if (!inside) {
            m_window.resize(kWindowBytes);
            m_windowStart = m_position;
            m_windowSize = m_input.readAt(m_position, m_window.data(), m_window.size());
        }
        const int64_t offset = m_position - m_windowStart;
        // After a refill the offset is 0, and otherwise the request fits, so the subtraction
        // cannot wrap. Near the end of the input a refill may be short, and then fewer bytes than
        // asked are returned.
        const size_t got = std::min(count, m_windowSize - static_cast<size_t>(offset));
        std::copy_n(m_window.data() + offset, got, buffer);
        return got;
    }

    static constexpr size_t kWindowBytes = 64 * 1024;

    PropertyInput& m_input;
    int64_t m_position = 0;
    bool m_eof = false;
    std::vector<Exiv2::byte> m_whole;
    std::vector<Exiv2::byte> m_window;
    int64_t m_windowStart = 0;
    // Number of valid bytes in m_window, which itself keeps its full length even after a short
    // read.
    size_t m_windowSize = 0;
};

void silenceLibrary()
{
    static std::once_flag once;
    // call_once also makes other threads wait until the setup is finished, so none of them parses
    // with the XMP parser half initialised.
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

std::string trimmedText(const Exiv2::Value& value)
{
    std::string text = value.toString();
    // Text fields are often padded with NULs or spaces at the end. Only the tail is trimmed, so a
    // value of nothing but padding becomes empty and callers drop it.
    while (!text.empty() && (text.back() == '\0' || text.back() == ' '))
        text.pop_back();
    return text;
}

const Exiv2::Exifdatum* findExif(const Exiv2::ExifData& data, const char* key)
{
    const auto found = data.findKey(Exiv2::ExifKey(key));
    // A tag present without any values counts as absent. The pointer returned refers into data and
    // is valid only while that stays alive and unchanged.
    if (found == data.end() || found->count() == 0)
        return nullptr;
    return &*found;
}

std::optional<double> rationalAt(const Exiv2::Exifdatum& datum, long index)
{
    if (datum.count() <= index)
        return std::nullopt;
    const Exiv2::TypeId type = datum.typeId();
    if (type != Exiv2::unsignedRational && type != Exiv2::signedRational)
        return std::nullopt;
    const Exiv2::Rational ratio = datum.toRational(index);
    // A zero denominator, as in 0/0 for an unknown value, gives nothing instead of infinity or
    // NaN. 28/10 gives 2.8.
    if (ratio.second == 0)
        return std::nullopt;
    return static_cast<double>(ratio.first) / static_cast<double>(ratio.second);
}

std::optional<int64_t> integerAt(const Exiv2::Exifdatum& datum, long index)
{
    if (datum.count() <= index)
        return std::nullopt;
    // Only integer types and raw bytes are accepted, so a rational or a text is not silently
    // turned into a whole number.
    switch (datum.typeId()) {
    case Exiv2::unsignedByte:
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedByte:
    case Exiv2::signedShort:
    case Exiv2::signedLong:
    case Exiv2::undefined:
        return static_cast<int64_t>(datum.toLong(index));
    default:
        return std::nullopt;
    }
}

void setText(PropertyDictionary& group, const char* key, const Exiv2::ExifData& data, const char* exifKey)
{
    const Exiv2::Exifdatum* datum = findExif(data, exifKey);
    if (!datum || datum->typeId() != Exiv2::asciiString)
        return;
    std::string text = trimmedText(datum->value());
    // Blank text leaves the key out, so a present key means there is something to show.
    if (!text.empty())
        group.insert_or_assign(key, std::move(text));
}

void setRational(PropertyDictionary& group, const char* key, const Exiv2::ExifData& data, const char* exifKey)
{
    if (const Exiv2::Exifdatum* datum = findExif(data, exifKey)) {
        if (auto value = rationalAt(*datum, 0))
            group.insert_or_assign(key, *value);
    }
}

std::optional<double> coordinate(const Exiv2::ExifData& data, const char* exifKey)
{
    const Exiv2::Exifdatum* datum = findExif(data, exifKey);
    if (!datum || datum->count() < 3)
        return std::nullopt;
    const auto degrees = rationalAt(*datum, 0);
    const auto minutes = rationalAt(*datum, 1);
    const auto seconds = rationalAt(*datum, 2);
    if (!degrees || !minutes || !seconds)
        return std::nullopt;
    // Degrees, minutes and seconds become decimal degrees: 48, 51 and 30 give 48 + 0.85 + 0.00833,
    // about 48.8583. The result carries no hemisphere.
    return (*minutes / 60 + *degrees) + *seconds / 3600;
}

void setCoordinate(PropertyDictionary& group, const char* key, const char* refKey, const Exiv2::ExifData& data,
                   const char* exifKey, const char* exifRefKey)
{
    if (auto value = coordinate(data, exifKey))
        group.insert_or_assign(key, *value);
    // The reference letter is stored separately and without regard to whether the coordinate was
    // readable. The coordinate is not negated for south or west, so users of it must look at the
    // letter.
    setText(group, refKey, data, exifRefKey);
}

// Cameras that leave the Exif ISO tag out (older Nikons among them) keep the speed in their maker
// note, often coded; the library knows where each maker puts it and prints it decoded.
std::optional<int64_t> makerNoteIsoSpeed(const Exiv2::ExifData& data)
{
    try {
        const auto datum = Exiv2::isoSpeed(data);
        if (datum == data.end())
            return std::nullopt;
        const std::string text = datum->print(&data);
        char* end = nullptr;
        const long long speed = std::strtoll(text.c_str(), &end, 10);
        // Rejects text without a leading number, such as "Auto", and implausible speeds. A number
        // too long for strtoll comes back as the largest long long, which the upper limit also
        // catches.
        if (end == text.c_str() || speed <= 0 || speed > 10'000'000)
            return std::nullopt;
        return speed;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void collectResolution(const Exiv2::ExifData& data, ExifPropertyGroups& groups)
{
    // TIFF takes inches (2) as the unit when the tag is absent. A tag that is present but
    // unreadable replaces this default with nothing, and then no resolution is reported.
    std::optional<int64_t> unit = 2;
    if (const Exiv2::Exifdatum* datum = findExif(data, "Exif.Image.ResolutionUnit"))
        unit = integerAt(*datum, 0);
    // Unit 3 is the centimetre: 118.11 dots per centimetre times 2.54 is about 300 per inch. Any
    // other unit, including 1 for no absolute unit, gives 0 and ends the work.
    const double perInch = unit == 2 ? 1 : unit == 3 ? 2.54 : 0;
    if (perInch == 0)
        return;
    const auto dotsPerInch = [&](const char* key) -> std::optional<double> {
        const Exiv2::Exifdatum* datum = findExif(data, key);
        const std::optional<double> value = datum ? rationalAt(*datum, 0) : std::nullopt;
        if (!value || !std::isfinite(*value) || *value <= 0)
            return std::nullopt;
        return *value * perInch;
    };
    // The two axes are independent, so one may be set while the other stays empty.
    groups.dpiWidth = dotsPerInch("Exif.Image.XResolution");
    groups.dpiHeight = dotsPerInch("Exif.Image.YResolution");
}

void collectExif(const Exiv2::ExifData& data, ExifPropertyGroups& groups)
{
    setText(groups.tiff, kImagePropertyTIFFMake, data, "Exif.Image.Make");
    setText(groups.tiff, kImagePropertyTIFFModel, data, "Exif.Image.Model");
    setText(groups.tiff, kImagePropertyTIFFArtist, data, "Exif.Image.Artist");
    setText(groups.tiff, kImagePropertyTIFFCopyright, data, "Exif.Image.Copyright");

    setText(groups.exif, kImagePropertyExifLensModel, data, "Exif.Photo.LensModel");
    setRational(groups.exif, kImagePropertyExifFocalLength, data, "Exif.Photo.FocalLength");
    if (const Exiv2::Exifdatum* equivalent = findExif(data, "Exif.Photo.FocalLengthIn35mmFilm")) {
        // EXIF uses 0 here for an unknown focal length, so only positive values are stored.
        if (auto value = integerAt(*equivalent, 0); value && *value > 0)
            groups.exif.insert_or_assign("FocalLenIn35mmFilm", *value);
    }
    setRational(groups.exif, kImagePropertyExifFNumber, data, "Exif.Photo.FNumber");
    setRational(groups.exif, kImagePropertyExifExposureTime, data, "Exif.Photo.ExposureTime");
    if (const Exiv2::Exifdatum* iso = findExif(data, "Exif.Photo.ISOSpeedRatings")) {
        PropertyArray speeds;
        // The tag may hold several speeds. Unreadable entries are dropped, and the rest keep their
        // order.
        for (long index = 0; index < iso->count(); ++index) {
            if (auto speed = integerAt(*iso, index))
                speeds.emplace_back(*speed);
        }
        if (!speeds.empty())
            groups.exif.insert_or_assign(kImagePropertyExifISOSpeedRatings, std::move(speeds));
    }
    // This must follow the standard tag, which takes precedence. The fallback also runs when that
    // tag exists but yields no usable number, and it stores a one-element array so that the
    // property has the same shape either way.
    if (!groups.exif.contains(kImagePropertyExifISOSpeedRatings)) {
        if (auto speed = makerNoteIsoSpeed(data))
            groups.exif.insert_or_assign(kImagePropertyExifISOSpeedRatings, PropertyArray{PropertyValue(*speed)});
    }
    setText(groups.exif, kImagePropertyExifDateTimeOriginal, data, "Exif.Photo.DateTimeOriginal");

    setCoordinate(groups.gps, kImagePropertyGPSLatitude, kImagePropertyGPSLatitudeRef, data,
                  "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef");
    setCoordinate(groups.gps, kImagePropertyGPSLongitude, kImagePropertyGPSLongitudeRef, data,
                  "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef");
    setRational(groups.gps, kImagePropertyGPSAltitude, data, "Exif.GPSInfo.GPSAltitude");
    // The altitude itself is unsigned; this reference tells whether it lies above (0) or below (1)
    // sea level.
    if (const Exiv2::Exifdatum* ref = findExif(data, "Exif.GPSInfo.GPSAltitudeRef")) {
        if (auto value = integerAt(*ref, 0))
            groups.gps.insert_or_assign(kImagePropertyGPSAltitudeRef, *value);
    }

    if (const Exiv2::Exifdatum* datum = findExif(data, "Exif.Image.BitsPerSample"))
        groups.bitsPerSample = integerAt(*datum, 0);
    if (const Exiv2::Exifdatum* datum = findExif(data, "Exif.Image.PhotometricInterpretation"))
        groups.photometric = integerAt(*datum, 0);
    collectResolution(data, groups);
}

void collectIptc(const Exiv2::IptcData& data, ExifPropertyGroups& groups)
{
    PropertyArray bylines;
    for (const Exiv2::Iptcdatum& datum : data) {
        if (datum.key() == "Iptc.Application2.Byline") {
            std::string text = trimmedText(datum.value());
            // The byline may repeat, so the names are gathered in file order and stored together
            // after the loop. For captions, the last one that is not blank wins.
            if (!text.empty())
                bylines.emplace_back(std::move(text));
        } else if (datum.key() == "Iptc.Application2.Caption") {
            std::string text = trimmedText(datum.value());
            if (!text.empty())
                groups.iptc.insert_or_assign(kImagePropertyIPTCCaptionAbstract, std::move(text));
        }
    }
    if (!bylines.empty())
        groups.iptc.insert_or_assign(kImagePropertyIPTCByline, std::move(bylines));
}

std::optional<ExifPropertyGroups> readImage(Exiv2::Image& image)
{
    // This fills the EXIF and IPTC containers and the pixel size, so it has to come before they
    // are read.
    image.readMetadata();
    ExifPropertyGroups groups;
    // A size of 0 means exiv2 found none, and the field stays empty.
    if (image.pixelWidth() > 0)
        groups.pixelWidth = image.pixelWidth();
    if (image.pixelHeight() > 0)
        groups.pixelHeight = image.pixelHeight();
    collectExif(image.exifData(), groups);
    collectIptc(image.iptcData(), groups);
    return groups;
}

}  // namespace

std::optional<ExifPropertyGroups> readExifPropertyGroups(PropertyInput& input)
{
    silenceLibrary();
    try {
        // The image takes over the adapter and is destroyed before this function returns, so the
        // caller's input is needed only during the call.
        Exiv2::BasicIo::AutoPtr io(new PropertyInputIo(input));
        auto image = Exiv2::ImageFactory::open(io);
        // The factory returns a null image when no format matches the content.
        if (!image.get())
            return std::nullopt;
        return readImage(*image);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<ExifPropertyGroups> readExifPropertyGroups(std::span<const uint8_t> file)
{
    silenceLibrary();
    // The upper limit is checked before the size is narrowed to long for exiv2.
    if (file.empty() || file.size() > static_cast<size_t>(kLargestWholeFileRead))
        return std::nullopt;
    try {
        auto image = Exiv2::ImageFactory::open(file.data(), static_cast<long>(file.size()));
        if (!image.get())
            return std::nullopt;
        return readImage(*image);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<ExifPropertyGroups> readExifBlock(std::span<const uint8_t> tiffHeaderAndData)
{
    silenceLibrary();
    // A TIFF header alone takes 8 bytes: byte order, the number 42 and the offset of the first
    // directory. The data must begin at that byte-order mark.
    if (tiffHeaderAndData.size() < 8)
        return std::nullopt;
    try {
        Exiv2::ExifData data;
        Exiv2::ExifParser::decode(data, tiffHeaderAndData.data(), static_cast<uint32_t>(tiffHeaderAndData.size()));
        ExifPropertyGroups groups;
        // Without an enclosing image, the pixel size and IPTC group stay empty.
        collectExif(data, groups);
        return groups;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> colorModelForPhotometric(int64_t photometric)
{
    // The TIFF codes are grouped by the colours a decoder delivers: 0 and 1 are the two grey
    // polarities, and palette (3) and YCbCr (6) count as RGB. A code not listed, such as 32803 for
    // a colour filter array, has no model here.
    switch (photometric) {
    case 0:
    case 1:
        return kImagePropertyColorModelGray;
    case 2:
    case 3:
    case 6:
        return kImagePropertyColorModelRGB;
    case 5:
        return kImagePropertyColorModelCMYK;
    case 8:
    case 9:
        return kImagePropertyColorModelLab;
    default:
        return std::nullopt;
    }
}

}  // namespace ovelmere::platform
