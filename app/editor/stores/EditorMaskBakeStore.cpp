#include "app/editor/stores/EditorMaskBakeStore.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <map>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>
#include <openssl/evp.h>

#include "app/infrastructure/files/SetAsideFiles.h"
#include "platform/files/AppFolders.h"
#include "platform/files/ContentFile.h"
#include "platform/files/FileMoves.h"

namespace ovelmere {

namespace fs = std::filesystem;
using editing::Json;
using editing::MaskComponent;
using editing::Uuid;

namespace {

const char* const kPartialSuffix = ".png.partial";

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

void appendEscaped(std::string& out, const std::string& text)
{
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20) {
                static const char* const digits = "0123456789abcdef";
                out += "\\u00";
                out += digits[byte >> 4];
                out += digits[byte & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// Throws JsonEncodingError for a number that is not finite.
void appendCanonical(std::string& out, const Json& value)
{
    switch (value.type()) {
    case Json::value_t::object: {
        std::map<std::string, const Json*> sorted;
        for (auto it = value.begin(); it != value.end(); ++it)
            sorted.emplace(it.key(), &it.value());
        out += '{';
        bool first = true;
        for (const auto& [key, member] : sorted) {
            if (!std::exchange(first, false))
                out += ',';
            appendEscaped(out, key);
            out += ':';
            appendCanonical(out, *member);
        }
        out += '}';
        return;
    }
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const Json& element : value) {
            if (!std::exchange(first, false))
                out += ',';
            appendCanonical(out, element);
        }
        out += ']';
        return;
    }
    case Json::value_t::string: appendEscaped(out, value.get_ref<const std::string&>()); return;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::number_integer: out += std::to_string(value.get<int64_t>()); return;
    case Json::value_t::number_unsigned: out += std::to_string(value.get<uint64_t>()); return;
    case Json::value_t::number_float: {
        const double number = value.get<double>();
        if (!std::isfinite(number))
            throw editing::JsonEncodingError("A mask value is not a finite number.");
        std::array<char, 32> buffer{};
        const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
        out.append(buffer.data(), written.ptr);
        return;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded: throw editing::JsonEncodingError("A mask value has no JSON form.");
    }
}

void deleteQuietly(const fs::path& file)
{
    std::error_code ignored;
    fs::remove(file, ignored);
}

// The PNG bytes written through a descriptor made for them alone.
bool writeNewFile(const fs::path& file, const QByteArray& bytes)
{
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return false;
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t wrote = ::write(descriptor, data, size_t(left));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            ok = false;
            break;
        }
        data += wrote;
        left -= wrote;
    }
    ok = ok && ::fsync(descriptor) == 0;
    ok = ::close(descriptor) == 0 && ok;
    return ok;
}

std::optional<QImage> readBake(const fs::path& file)
{
    platform::ContentFile content = platform::ContentFile::open(file);
    if (!content.ok())
        return std::nullopt;
    const std::optional<std::string> read = content.readRest();
    if (!read)
        return std::nullopt;
    QByteArray bytes = QByteArray::fromStdString(*read);
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "png");
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

}  // namespace

std::string canonicalJsonText(const Json& value)
{
    std::string out;
    appendCanonical(out, value);
    return out;
}

EditorMaskBakeStore::EditorMaskBakeStore(fs::path folder)
    : m_folder(std::move(folder)),
      m_queue(std::make_unique<platform::SerialQueue>("com.ovelmere.editorMaskBakes", "maskBakes"))
{
}

EditorMaskBakeStore::~EditorMaskBakeStore() = default;

std::optional<fs::path> EditorMaskBakeStore::bakeFile(std::string_view key) const
{
    if (key.empty() || m_folder.empty() || !std::all_of(key.begin(), key.end(), isHexDigit))
        return std::nullopt;
    return m_folder / (std::string(key) + ".png");
}

std::future<std::optional<QImage>> EditorMaskBakeStore::load(std::string key)
{
    auto promise = std::make_shared<std::promise<std::optional<QImage>>>();
    std::future<std::optional<QImage>> future = promise->get_future();
    const std::optional<fs::path> file = bakeFile(key);
    m_queue->async([promise, file] {
        std::optional<QImage> image;
        if (file)
            image = readBake(*file);
        promise->set_value(std::move(image));
    });
    return future;
}

std::future<bool> EditorMaskBakeStore::save(std::string key, QImage image)
{
    auto promise = std::make_shared<std::promise<bool>>();
    std::future<bool> future = promise->get_future();
    const std::optional<fs::path> file = bakeFile(key);
    m_queue->async([promise, file, folder = m_folder, image = std::move(image)] {
        if (!file || image.isNull() || !platform::ensureFolder(folder)) {
            promise->set_value(false);
            return;
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(image)) {
            promise->set_value(false);
            return;
        }
        const fs::path partial = folder / (Uuid::random().toString() + kPartialSuffix);
        if (!writeNewFile(partial, bytes)) {
            deleteQuietly(partial);
            promise->set_value(false);
            return;
        }
        const bool moved = platform::moveReplacing(partial, *file).ok();
        if (!moved)
            deleteQuietly(partial);
        promise->set_value(moved);
    });
    return future;
}

void EditorMaskBakeStore::remove(std::string key)
{
    const std::optional<fs::path> file = bakeFile(key);
    if (!file)
        return;
    m_queue->async([file] { deleteQuietly(*file); });
}

void EditorMaskBakeStore::sweepAtLaunch(std::function<std::chrono::system_clock::time_point()> now)
{
    if (m_folder.empty())
        return;
    m_queue->async([folder = m_folder, now = std::move(now)] {
        sweepStalePartialFiles(folder, now ? now() : std::chrono::system_clock::now(), kSweepLimit);
    });
}

std::future<void> EditorMaskBakeStore::drain()
{
    auto promise = std::make_shared<std::promise<void>>();
    std::future<void> future = promise->get_future();
    m_queue->async([promise] { promise->set_value(); });
    return future;
}

std::optional<std::string> EditorMaskBakeStore::bakeKey(const std::vector<MaskComponent>& components,
                                                        std::string_view sourceSignature)
{
    if (components.empty())
        return std::nullopt;
    std::string json;
    try {
        Json list = Json::array();
        for (MaskComponent component : components) {
            component.id = Uuid();
            for (editing::MaskBrushStroke& stroke : component.brushStrokes)
                stroke.id = Uuid();
            for (editing::MaskColorSample& sample : component.colorSamples)
                sample.id = Uuid();
            list.push_back(component.toJson());
        }
        json = canonicalJsonText(list);
    } catch (const std::exception&) {  // a value JSON cannot carry
        return std::nullopt;
    }
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context)
        return std::nullopt;
    const unsigned char zero = 0;
    const std::string_view prefix = "flatten-1";
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    const bool ok = EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1 &&
                    EVP_DigestUpdate(context, prefix.data(), prefix.size()) == 1 && EVP_DigestUpdate(context, &zero, 1) == 1 &&
                    EVP_DigestUpdate(context, sourceSignature.data(), sourceSignature.size()) == 1 &&
                    EVP_DigestUpdate(context, &zero, 1) == 1 && EVP_DigestUpdate(context, json.data(), json.size()) == 1 &&
                    EVP_DigestFinal_ex(context, digest.data(), &length) == 1;
    EVP_MD_CTX_free(context);
    if (!ok || length != 32)
        return std::nullopt;
    static const char* const digits = "0123456789abcdef";
    std::string key;
    key.reserve(64);
    for (unsigned int i = 0; i < length; ++i) {
        key += digits[digest[i] >> 4];
        key += digits[digest[i] & 0xF];
    }
    return key;
}

Uuid EditorMaskBakeStore::componentID(std::string_view key)
{
    std::array<uint8_t, 16> bytes{};
    size_t filled = 0;
    std::optional<int> high;
    for (const char c : key) {
        if (filled == bytes.size())
            break;
        if (!isHexDigit(c))
            continue;
        if (!high) {
            high = hexValue(c);
            continue;
        }
        bytes[filled++] = uint8_t((*high << 4) | hexValue(c));
        high.reset();
    }
    return Uuid(bytes);
}

QString EditorMaskBakeStore::frozenSummary(const std::vector<MaskComponent>& components)
{
    const size_t count = components.size();
    if (count == 0)
        return QStringLiteral("Nothing");
    QString text = QString::number(count) + QStringLiteral(" component") + (count == 1 ? QString() : QStringLiteral("s")) +
                   QStringLiteral(" · ");
    QStringList names;
    for (size_t i = 0; i < std::min<size_t>(count, 3); ++i)
        names << QString::fromUtf8(editing::displayName(components[i].kind));
    text += names.join(QStringLiteral(" → "));
    if (count >= 4)
        text += QStringLiteral("…");
    return text;
}

}  // namespace ovelmere
