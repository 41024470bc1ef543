// Writes the seed corpus of every fuzz target into <folder>/<Target>/seeds, and makes the
// empty <folder>/<Target>/found where a run keeps what it finds. Seeds are made here, from
// the fixtures the tests use, never downloaded.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <zip.h>

#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"
#include "app/ovelmerecore/OvelmereCoreCodec.h"
#include "app/ovelmerecore/OvelmereCoreSamples.h"
#include "fuzz/FuzzInputs.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"

namespace fs = std::filesystem;
using namespace ovelmere;

namespace {

using Bytes = std::vector<uint8_t>;

// The folders of one fuzz target. Numbering starts at seed-0 in each object, so a target needs a
// single Corpus per run: a second one would write over the first one's files. Running the program
// again on the same folder replaces seeds of the same number.
class Corpus {
public:
    Corpus(fs::path root, const std::string& target) : m_seeds(root / target / "seeds")
    {
        fs::create_directories(m_seeds);
        fs::create_directories(root / target / "found");
    }
    void add(const Bytes& bytes)
    {
        // The stream is a temporary, so the file is flushed and closed by the end of the
        // statement.
        std::ofstream(m_seeds / ("seed-" + std::to_string(m_count++)), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

private:
    fs::path m_seeds;
    int m_count = 0;
};

// Puts the selector byte in front of a payload: prefixed(1, {7, 8}) gives {1, 7, 8}, and an empty
// payload gives the selector alone.
Bytes prefixed(uint8_t first, const Bytes& rest)
{
    Bytes bytes(rest.size() + 1);
    bytes[0] = first;
    std::copy(rest.begin(), rest.end(), bytes.begin() + 1);
    return bytes;
}

// Sample files of each kind the worker reads, by the extension they are sent as.
std::vector<std::pair<std::string, Bytes>> imageSamples(const fs::path& scratch)
{
    const testing::FixtureTags tags;
    std::vector<std::pair<std::string, Bytes>> samples;
    testing::writeJpegFixture(scratch / "a.jpg", 24, 16, &tags);
    testing::writeTiffFixture(scratch / "a.tif", 24, 16, &tags);
    testing::writePngFixture(scratch / "a.png", 24, 16, &tags);
    testing::writeDngFixture(scratch / "a.dng", 24, 16, &tags);
    for (const char* kind : {"jpg", "tif", "png", "dng"})
        samples.emplace_back(kind, testing::readFixtureBytes(scratch / (std::string("a.") + kind)));
    // The HEIF writer may report that it could not make a file. The sample is then left out, and
    // the other four kinds are still returned.
    if (testing::writeHeifFixture(scratch / "a.heic", 24, 16, &tags))
        samples.emplace_back("heic", testing::readFixtureBytes(scratch / "a.heic"));
    return samples;
}

// Finds the first byte that stands for an extension, counting the still extensions first and the
// RAW ones after them. "png" gives 2, "dng" gives 8 + 0 = 8, and an extension in neither list,
// such as "jpeg", gives nothing. Reordering either array in FuzzInputs.h changes these numbers, so
// the seeds must then be written again.
std::optional<uint8_t> extensionIndex(const std::string& extension)
{
    for (size_t i = 0; i < fuzz::kStillExtensions.size(); ++i)
        if (fuzz::kStillExtensions[i] == extension)
            return uint8_t(i);
    for (size_t i = 0; i < fuzz::kRawExtensions.size(); ++i)
        if (fuzz::kRawExtensions[i] == extension)
            return uint8_t(fuzz::kStillExtensions.size() + i);
    return std::nullopt;
}

// Makes a value of a boundary type from a small number. Records go to coreSample; the
// specialisations below handle strings, vectors and optionals, and the last two call Sample again
// for their element, so nested types work.
template <typename T>
struct Sample {
    static T make(int seed) { return coreapi::samples::coreSample<T>(seed); }
};
template <>
struct Sample<std::string> {
    // Holds two-byte and three-byte UTF-8 sequences, so the byte length differs from the number of
    // characters. The seed at the end keeps samples distinct.
    static std::string make(int seed) { return "caf\xC3\xA9 \xE5\x86\x99\xE7\x9C\x9F " + std::to_string(seed); }
};
template <typename T>
struct Sample<std::vector<T>> {
    // The seed is also the length: 0 gives an empty vector, and 2 gives two elements made from
    // seeds 2 and 3.
    static std::vector<T> make(int seed)
    {
        std::vector<T> values;
        for (int i = 0; i < seed; ++i)
            values.push_back(Sample<T>::make(seed + i));
        return values;
    }
};
template <typename T>
struct Sample<std::optional<T>> {
    // Seed 0 is the empty optional; other seeds wrap a sample made from the same seed.
    static std::optional<T> make(int seed) { return seed == 0 ? std::nullopt : std::optional<T>(Sample<T>::make(seed)); }
};

// Writes the same bytes to both corpora, since both kinds of target take a type index followed by
// an encoded record. The index is a position in OVELMERE_FUZZ_RECORDS, so inserting or moving a
// type there makes existing seeds select another record.
void writeBoundarySeeds(Corpus& arguments, Corpus& results)
{
    using Types = std::tuple<OVELMERE_FUZZ_RECORDS(coreapi)>;
    for (size_t index = 0; index < std::tuple_size_v<Types>; ++index)
        fuzz::visitType<Types>(index, [&]<typename T>() {
            // Three seeds cover an absent or empty value, one element and two elements. With 15
            // types that makes 45 files in each corpus.
            for (int seed = 0; seed < 3; ++seed) {
                coreapi::CoreByteWriter writer;
                coreapi::writeValue(writer, Sample<T>::make(seed));
                arguments.add(prefixed(uint8_t(index), writer.bytes()));
                results.add(prefixed(uint8_t(index), writer.bytes()));
            }
        });
}

Bytes textBytes(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// Pieces joined by NUL bytes, as the path-join targets split their input.
Bytes joinedPieces(std::initializer_list<std::string_view> pieces)
{
    // Separators go between pieces only: {"A", "B"} becomes A, 0, B.
    Bytes bytes;
    bool first = true;
    for (std::string_view piece : pieces) {
        // A flag is used instead of testing whether `bytes` is empty, because an empty first piece
        // must still be followed by its separator.
        if (!first)
            bytes.push_back(0);
        first = false;
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    return bytes;
}

// Serves twice: as a seed of its own and as manifest.json inside the sample archive.
constexpr std::string_view kManifest = R"json({
  "appVersion": "1.0 (1)",
  "approximateBytes": 40960,
  "archiveEntryCount": 3,
  "backupMode": "withThumbnails",
  "createdAt": "2026-01-31T09:05:00Z",
  "faceEmbeddingCount": 0,
  "faceObservationCount": 0,
  "formatVersion": 1,
  "imageCount": 2,
  "keywordRowCount": 1,
  "machineName": "Computer",
  "personCount": 0,
  "thumbnailFileCount": 1,
  "videoCount": 0
})json";

// A small archive of the backup's shape: the manifest, a catalogue and a thumbnail folder.
Bytes backupArchive(const fs::path& scratch)
{
    const fs::path path = scratch / "backup.zip";
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return {};
    // Static because libzip does not copy these buffers: it reads them when the archive is closed,
    // so they must still exist then.
    static const std::string catalogue(2048, 'c');
    static const std::string thumbnail = std::string("\xFF\xD8\xFF\xE0") + std::string(300, 't');
    // The null pointer stands for the manifest, which is a string_view and so cannot be pointed to
    // as a std::string.
    const std::pair<const char*, const std::string*> files[] = {
        {"manifest.json", nullptr}, {"catalogue.db", &catalogue}, {"thumbnails/ab/abcd.jpg", &thumbnail}};
    for (const auto& [name, bytes] : files) {
        const void* data = bytes ? static_cast<const void*>(bytes->data()) : kManifest.data();
        const size_t size = bytes ? bytes->size() : kManifest.size();
        zip_source_t* source = zip_source_buffer(archive, data, size, 0);
        // A successful zip_file_add takes over the source. If it fails, the source still belongs
        // to this function and must be freed here before the archive is discarded.
        if (!source || zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return {};
        }
    }
    zip_dir_add(archive, "thumbnails/", ZIP_FL_ENC_UTF_8);
    // A failed close leaves the archive handle open, so it still has to be discarded.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return {};
    }
    // libzip writes the file during zip_close, so it can be read only from here on.
    return testing::readFixtureBytes(path);
}

void writeImporterSeeds(const fs::path& root, const fs::path& scratch)
{
    Corpus rules(root, "LuaRules");
    // Between them the texts have nested tables, an escaped quote, a negative number with an
    // exponent, Booleans, non-ASCII text and a table that is not assigned to a name.
    for (std::string_view text :
         {"s = { { criteria = \"rating\", operation = \">=\", value = 4 }, "
          "{ criteria = \"pick\", operation = \"==\", value = 1 }, combine = \"intersect\" }",
          "s = { { criteria = \"captureTime\", operation = \"inLast\", value = 30, value_units = \"days\" }, "
          "{ { criteria = \"keywords\", operation = \"any\", value = \"caf\xC3\xA9\" }, combine = \"union\" }, "
          "combine = \"exclude\", enabled = true, ratio = -0.5e1 }",
          "{ 1, 2, 3, \"a\\\"b\", { x = false } }"})
        rules.add(textBytes(text));

    Corpus backup(root, "BackupArchive");
    // The first byte tells the two forms apart: 0 goes before the bare manifest, 1 before a whole
    // archive. If the archive could not be built, only the manifest seed is written.
    backup.add(prefixed(0, textBytes(kManifest)));
    if (const Bytes archive = backupArchive(scratch); !archive.empty())
        backup.add(prefixed(1, archive));

    Corpus apple(root, "ApplePhotosPaths");
    for (const Bytes& input : {joinedPieces({"A", "IMG_0001.HEIC"}), joinedPieces({"0/1F", "0A1B2C3D-E4F5.jpeg"}),
                               joinedPieces({"Masters/2019/05/01", "caf\xC3\xA9 photo.JPG"})})
        apple.add(input);

    Corpus lightroom(root, "LightroomPaths");
    // Every input has four pieces. The last leaves three of them empty, so its bytes are the
    // folder followed by three NULs.
    for (const Bytes& input : {joinedPieces({"/Users/a/Pictures/", "2019/05/", "IMG_1", "CR2"}),
                               joinedPieces({"/Volumes/Card/", "DCIM/100/", "DSC_0001", "NEF"}),
                               joinedPieces({"/Volumes/Card", "", "", ""})})
        lightroom.add(input);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    // Holds the fixture files and the sample archive while they are read back. It may be removed
    // only after writeImporterSeeds, which still builds the archive in it.
    const fs::path scratch = root / "scratch";
    fs::create_directories(scratch);

    Corpus worker(root, "WorkerRequest");
    Corpus tiff(root, "TiffHeader");
    for (const auto& [extension, bytes] : imageSamples(scratch)) {
        if (const std::optional<uint8_t> index = extensionIndex(extension))
            worker.add(prefixed(*index, bytes));
        // These go in without a selector byte, unlike the worker seeds made from the same samples.
        if (extension == "tif" || extension == "jpg" || extension == "dng")
            tiff.add(bytes);
    }

    Corpus arguments(root, "CoreArguments");
    Corpus results(root, "AppResults");
    writeBoundarySeeds(arguments, results);

    Corpus recipes(root, "RecipeJson");
    // A default-made recipe written as JSON with an indent of two gives the fuzzer a complete
    // document to start from.
    const std::string recipe = editing::NegativeConversionRecipe{}.toJson().dump(2);
    recipes.add(Bytes(recipe.begin(), recipe.end()));

    writeImporterSeeds(root, scratch);

    fs::remove_all(scratch);
    return 0;
}
