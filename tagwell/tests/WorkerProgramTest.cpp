#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/PropertyList.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/testing/TempDir.h"
#include "tagwell/WorkerLoop.h"
#include "tagwell/WorkerProtocol.h"
#include "tagwell/tests/WorkerHarness.h"

namespace ovelmere::tagwell {
namespace {

using namespace ovelmere::platform;
using testing::SpawnedWorker;
using testing::WorkerAnswer;

class Descriptor {
public:
    explicit Descriptor(const std::filesystem::path& path, int flags = O_RDONLY)
        : m_descriptor(::open(path.c_str(), flags | O_CLOEXEC))
    {
    }
    ~Descriptor() { ::close(m_descriptor); }
    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

std::string groupText(const PropertyDictionary& properties, const char* group, const char* key)
{
    const PropertyDictionary* inner = findGroup(properties, group);
    const PropertyValue* value = inner ? findProperty(*inner, key) : nullptr;
    return value && value->string() ? *value->string() : std::string("<missing>");
}

TEST(WorkerProgram, ReadsEachFormatThroughTheDescriptorItIsGiven)
{
    ovelmere::testing::TempDir dir;
    const ovelmere::testing::FixtureTags tags;
    ovelmere::testing::writeJpegFixture(dir / "a.jpg", 64, 48, &tags);
    ovelmere::testing::writePngFixture(dir / "a.png", 40, 30, &tags);
    ovelmere::testing::writeTiffFixture(dir / "a.tif", 32, 24, &tags);
    ovelmere::testing::writeDngFixture(dir / "a.dng", 64, 40, &tags);
    ovelmere::testing::FixtureTags nikon = tags;
    nikon.make = "NIKON CORPORATION";  // the RAW decoder needs a maker it knows
    ovelmere::testing::writeCfaTiffFixture(dir / "a.nef", 48, 32, nikon);
    const bool heif = ovelmere::testing::writeHeifFixture(dir / "a.heic", 64, 64, &tags);

    struct Case {
        const char* file;
        const char* extension;
        int64_t width;
        bool iptc;
    };
    std::vector<Case> cases{
        {"a.jpg", "jpg", 64, true}, {"a.png", "png", 40, true}, {"a.tif", "tif", 32, true},
        {"a.dng", "DNG", 64, false}, {"a.jpg", "", 64, true}, {"a.nef", "nef", 48, false},
    };
    if (heif)
        cases.push_back({"a.heic", "heic", 64, false});

    SpawnedWorker worker;
    uint64_t id = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " as ." + c.extension);
        Descriptor file(dir / c.file);
        worker.sendRequest(id, c.extension, file.get());
        const WorkerAnswer answer = worker.readAnswer();
        ASSERT_TRUE(answer.complete);
        EXPECT_TRUE(answer.ready);
        EXPECT_EQ(answer.id, id);
        EXPECT_EQ(answer.status, 0u);
        EXPECT_GT(answer.footprint, 0u);
        const auto properties = decodeBinaryPropertyList(answer.payload);
        ASSERT_TRUE(properties);
        EXPECT_EQ(*findProperty(*properties, kImagePropertyPixelWidth), PropertyValue(c.width));
        EXPECT_EQ(groupText(*properties, kImagePropertyTIFFDictionary, kImagePropertyTIFFModel), "QX-7");
        EXPECT_EQ(groupText(*properties, kImagePropertyExifDictionary, kImagePropertyExifDateTimeOriginal),
                  "2024:05:06 07:08:09");
        EXPECT_EQ(groupText(*properties, kImagePropertyGPSDictionary, kImagePropertyGPSLongitudeRef), "W");
        EXPECT_EQ(findGroup(*properties, kImagePropertyIPTCDictionary) != nullptr, c.iptc);
        ++id;
    }
    worker.closeSocket();
    EXPECT_EQ(worker.waitForExit(), 0);
}

TEST(WorkerProgram, AnswersAPhotoWhoseTextsAreLatin1)
{
    // Older cameras and tools write the copyright sign and accented names as single bytes.
    ovelmere::testing::TempDir dir;
    ovelmere::testing::FixtureTags tags;
    tags.copyright = "\xA9 2004 Ada Field";
    tags.artist = "Jos\xE9 Field";
    ovelmere::testing::writeJpegFixture(dir / "a.jpg", 64, 48, &tags);

    SpawnedWorker worker;
    Descriptor file(dir / "a.jpg");
    worker.sendRequest(1, "jpg", file.get());
    const WorkerAnswer answer = worker.readAnswer();
    ASSERT_TRUE(answer.complete);
    EXPECT_EQ(answer.status, 0u);
    const auto properties = decodeBinaryPropertyList(answer.payload);
    ASSERT_TRUE(properties);
    EXPECT_EQ(groupText(*properties, kImagePropertyTIFFDictionary, kImagePropertyTIFFCopyright),
              "\xC2\xA9 2004 Ada Field");
    EXPECT_EQ(groupText(*properties, kImagePropertyTIFFDictionary, kImagePropertyTIFFArtist), "Jos\xC3\xA9 Field");
    EXPECT_EQ(groupText(*properties, kImagePropertyTIFFDictionary, kImagePropertyTIFFModel), "QX-7");
    worker.closeSocket();
    EXPECT_EQ(worker.waitForExit(), 0);
}

TEST(WorkerProgram, AnswersEveryPerRequestFailureAndKeepsServing)
{
    ovelmere::testing::TempDir dir;
    ovelmere::testing::writeJpegFixture(dir / "a.jpg", 16, 16, nullptr);
    ovelmere::testing::writeDngFixture(dir / "a.dng", 32, 32, nullptr);
    ovelmere::testing::FixtureTags nikon;
    nikon.make = "NIKON CORPORATION";
    ovelmere::testing::writeCfaTiffFixture(dir / "nikon.nef", 32, 32, nikon);
    ovelmere::testing::writeFixtureBytes(dir / "empty.jpg", {});
    ovelmere::testing::writeFixtureBytes(dir / "text.jpg", {'n', 'o', ' ', 'i', 'm', 'a', 'g', 'e'});
    std::vector<uint8_t> cut = ovelmere::testing::readFixtureBytes(dir / "a.jpg");
    cut.resize(24);
    ovelmere::testing::writeFixtureBytes(dir / "cut.jpg", cut);
    std::filesystem::create_directory(dir / "folder");

    struct Case {
        const char* what;
        const char* file;
        int flags;
        const char* extension;
        uint32_t status;
        bool ready;
    };
    const Case cases[] = {
        {"slash in the extension", "a.jpg", O_RDONLY, "jp/g", 64, false},
        {"descriptor open for writing", "a.jpg", O_RDWR, "jpg", 65, false},
        {"empty file", "empty.jpg", O_RDONLY, "jpg", 65, false},
        {"directory", "folder", O_RDONLY | O_DIRECTORY, "jpg", 65, false},
        {"no image", "text.jpg", O_RDONLY, "jpg", 66, true},
        {"cut before the frame header", "cut.jpg", O_RDONLY, "jpg", 67, true},
        {"JPEG named as a Canon RAW", "a.jpg", O_RDONLY, "cr2", 70, true},
        {"RAW extension no reader takes", "a.dng", O_RDONLY, "x3f", 70, true},
        {"DNG named as a Nikon RAW", "a.dng", O_RDONLY, "NEF", 70, true},
        {"Nikon RAW named as a Canon RAW", "nikon.nef", O_RDONLY, "cr2", 70, true},
    };
    SpawnedWorker worker;  // at the default log level: every code's text reaches standard error
    uint64_t id = 0;
    std::string expectedDiagnostics;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectedDiagnostics += std::string("[com.quenmoor.Ovelmere:MetadataReader] ") +
                               (c.status == 64 ? "error: " : "notice: ") +
                               std::string(workerErrorMessage(c.status - 64)) + "\n";
        Descriptor file(dir / c.file, c.flags);
        ASSERT_GE(file.get(), 0);
        worker.sendRequest(id, c.extension, file.get());
        const WorkerAnswer answer = worker.readAnswer();
        ASSERT_TRUE(answer.complete);
        EXPECT_EQ(answer.id, id);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.ready, c.ready);
        EXPECT_TRUE(answer.payload.empty());
        ++id;
    }
    // Each text is written before its reply, so all of them are there by now.
    EXPECT_EQ(worker.diagnostics(), expectedDiagnostics);
    worker.closeSocket();
    EXPECT_EQ(worker.waitForExit(), 0);
}

TEST(WorkerProgram, AnswersAFileThatShrankAfterItsChecksAsUnreadableThoughItsPropertiesWereRead)
{
    // A whole JPEG with a tail behind its end; the tail goes once the worker has checked the
    // file's size and before it reads the file. What remains still gives every property.
    ovelmere::testing::TempDir dir;
    const ovelmere::testing::FixtureTags tags;
    ovelmere::testing::writeJpegFixture(dir / "a.jpg", 64, 48, &tags);
    const std::vector<uint8_t> jpeg = ovelmere::testing::readFixtureBytes(dir / "a.jpg");
    std::vector<uint8_t> padded = jpeg;
    padded.resize(jpeg.size() + 4096, 0);
    ovelmere::testing::writeFixtureBytes(dir / "a.jpg", padded);
    Descriptor file(dir / "a.jpg");

    SpawnedWorker worker(true);
    const size_t filler = worker.fillWorkerOutput();  // the ready marker will wait behind it
    worker.sendRequest(1, "jpg", file.get());
    const std::optional<bool> waiting = worker.waitWritingToSocket(kReadyMarker.size());
    if (!waiting)
        GTEST_SKIP() << "this kernel does not show the worker's system call";
    ASSERT_TRUE(*waiting);
    ASSERT_EQ(::truncate((dir / "a.jpg").c_str(), static_cast<off_t>(jpeg.size())), 0);
    worker.drain(filler);

    const WorkerAnswer shrunk = worker.readAnswer();
    ASSERT_TRUE(shrunk.complete);
    EXPECT_TRUE(shrunk.ready);
    EXPECT_EQ(shrunk.status, 65u);
    EXPECT_TRUE(shrunk.payload.empty());

    // The same file, read whole: the worker carries on and its properties are there.
    worker.sendRequest(2, "jpg", file.get());
    const WorkerAnswer whole = worker.readAnswer();
    ASSERT_TRUE(whole.complete);
    EXPECT_EQ(whole.status, 0u);
    const auto properties = decodeBinaryPropertyList(whole.payload);
    ASSERT_TRUE(properties);
    EXPECT_EQ(groupText(*properties, kImagePropertyTIFFDictionary, kImagePropertyTIFFModel), "QX-7");
    EXPECT_NE(worker.diagnostics().find(workerErrorMessage(1)), std::string::npos);
}

TEST(WorkerProgram, AnswersHostileFilesWithoutFalling)
{
    using Bytes = std::vector<uint8_t>;
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    ovelmere::testing::TempDir dir;
    ovelmere::testing::writeDngFixture(dir / "whole.dng", 64, 64, nullptr);
    Bytes halfDng = ovelmere::testing::readFixtureBytes(dir / "whole.dng");
    halfDng.resize(halfDng.size() / 2);
    Bytes noise(4096);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);

    struct Case {
        const char* what;
        const char* extension;
        Bytes bytes;
    };
    const Case cases[] = {
        {"PNG chunk claiming 2 GiB", "png",
         join({{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 8, 0, 0, 0, 8,
                8, 2, 0, 0, 0, 1, 2, 3, 4},
               {0x7F, 0xFF, 0xFF, 0xF0, 'z', 'T', 'X', 't', 'R', 'a', 'w'}})},
        {"TIFF whose directories point at themselves", "tif",
         {'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0, 0, 1, 3, 0, 1, 0, 0, 0, 10, 0, 0, 0, 0x69, 0x87, 4, 0, 1, 0, 0, 0, 8, 0,
          0, 0, 8, 0, 0, 0}},
        {"JPEG whose Exif segment runs past the end", "jpg",
         {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 0x00, 0xFF, 0xFF, 0xFF}},
        {"JPEG frame of zero width", "jpg", {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 0, 0, 0, 3, 1, 0x22, 0, 2, 0x11}},
        {"HEIF brand with nothing behind it", "heic", join({{0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'}, noise})},
        {"DNG cut in half", "dng", halfDng},
        {"noise named as a Nikon RAW", "nef", noise},
        {"noise with a TIFF header named as a Canon RAW", "cr2", join({{'I', 'I', 42, 0, 8, 0, 0, 0}, noise})},
    };
    SpawnedWorker worker;
    uint64_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = dir / (std::string("hostile.") + c.extension);
        ovelmere::testing::writeFixtureBytes(path, c.bytes);
        Descriptor file(path);
        worker.sendRequest(id, c.extension, file.get());
        const WorkerAnswer answer = worker.readAnswer();
        ASSERT_TRUE(answer.complete);
        EXPECT_TRUE(answer.status == 0 || answer.status == 66 || answer.status == 67 || answer.status == 70)
            << answer.status;
        ++id;
    }
    // Still serving.
    ovelmere::testing::writeJpegFixture(dir / "good.jpg", 8, 8, nullptr);
    Descriptor good(dir / "good.jpg");
    worker.sendRequest(id, "jpg", good.get());
    EXPECT_EQ(worker.readAnswer().status, 0u);
}

// A 119-byte CR3 whose second box announces a 64-bit size of 0: LibRaw 0.20's CR3 parser
// never leaves it (found by fuzzing the worker's request handling).
std::vector<uint8_t> endlessCr3()
{
    std::vector<uint8_t> bytes(119, 0);
    std::memcpy(bytes.data(), "\0\0\0\x1c" "ftyp" "crx ", 12);
    bytes[31] = 1;  // the next box's size: 1, so a 64-bit size follows, and it is 0
    std::memcpy(bytes.data() + 0x61, "MMMM", 4);
    std::memcpy(bytes.data() + 0x74, "hei", 3);
    return bytes;
}

TEST(WorkerProgram, EndsAtItsProcessorTimeLimitWhenALibraryNeverReturns)
{
    ovelmere::testing::TempDir dir;
    ovelmere::testing::writeFixtureBytes(dir / "endless.cr3", endlessCr3());
    ovelmere::testing::ScopedEnvironment environment;
    environment.set(kRequestCpuSecondsVariable, "1");
    SpawnedWorker worker;
    Descriptor file(dir / "endless.cr3");
    worker.sendRequest(1, "cr3", file.get());
    const WorkerAnswer answer = worker.readAnswer();
    EXPECT_TRUE(answer.ready);
    EXPECT_FALSE(answer.complete);
    EXPECT_EQ(worker.waitForExit(30), 128 + SIGXCPU);
}

TEST(WorkerProgram, EndsWith64WithoutAReplyOnAMalformedRequest)
{
    ovelmere::testing::TempDir dir;
    ovelmere::testing::writeJpegFixture(dir / "a.jpg", 16, 16, nullptr);
    Descriptor file(dir / "a.jpg");
    Descriptor second(dir / "a.jpg");

    struct Case {
        const char* what;
        std::string bytes;
        std::vector<int> descriptors;
    };
    std::string wrongMagic = SpawnedWorker::request(1, "jpg");
    wrongMagic[4] = '3';
    const Case cases[] = {
        {"extension length 2000", SpawnedWorker::request(1, "", 2000), {file.get()}},
        {"extension of 1025 bytes", SpawnedWorker::request(1, std::string(1025, 'a')), {file.get()}},
        {"no descriptor", SpawnedWorker::request(1, "jpg"), {}},
        {"two descriptors", SpawnedWorker::request(1, "jpg"), {file.get(), second.get()}},
        {"wrong magic", wrongMagic, {file.get()}},
        {"extension not UTF-8", SpawnedWorker::request(1, "\xC3\x28"), {file.get()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpawnedWorker worker;
        worker.send(c.bytes, c.descriptors);
        const WorkerAnswer answer = worker.readAnswer();
        EXPECT_TRUE(answer.closed);
        EXPECT_TRUE(answer.raw.empty());
        EXPECT_EQ(worker.waitForExit(), 64);
        EXPECT_EQ(worker.diagnostics(),
                  "[com.quenmoor.Ovelmere:MetadataReader] error: Invalid metadata worker arguments.\n");
    }
}

TEST(WorkerProgram, EndsWith0WhenInputEndsBeforeARequest)
{
    SpawnedWorker worker;
    worker.closeSocket();
    EXPECT_EQ(worker.waitForExit(), 0);
    EXPECT_EQ(worker.diagnostics(), "");
}

TEST(WorkerProgram, EndsWith69WhenItCannotWriteToItsPeer)
{
    ovelmere::testing::TempDir dir;
    ovelmere::testing::writeJpegFixture(dir / "a.jpg", 16, 16, nullptr);
    Descriptor file(dir / "a.jpg");
    SpawnedWorker worker;
    worker.sendRequest(1, "jpg", file.get());
    worker.closeSocket();  // the request is still delivered; the answer has nowhere to go
    EXPECT_EQ(worker.waitForExit(), 69);
    EXPECT_EQ(worker.diagnostics(),
              "[com.quenmoor.Ovelmere:MetadataReader] error: Could not write the metadata worker reply.\n");
}

TEST(WorkerProgram, EndsWhenItsParentProcessGoes)
{
    // This process adopts the orphaned worker, so that it can collect its exit status.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int pair[2];
    int report[2];
    int release[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
        posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>(OVELMERE_TAGWELL_PATH), nullptr};
        pid_t worker = -1;
        if (::posix_spawn(&worker, OVELMERE_TAGWELL_PATH, &actions, nullptr, argv, environ) != 0)
            ::_exit(1);
        [[maybe_unused]] const ssize_t wrote = ::write(report[1], &worker, sizeof worker);
        ::close(release[1]);
        char go = 0;
        [[maybe_unused]] const ssize_t got = ::read(release[0], &go, 1);
        ::_exit(0);
    }
    ::close(pair[1]);
    ::close(report[1]);
    ::close(release[0]);
    pid_t worker = -1;
    ASSERT_EQ(::read(report[0], &worker, sizeof worker), static_cast<ssize_t>(sizeof worker));
    ::close(report[0]);

    // An answered request shows that the worker has noted its parent; then the parent goes.
    ovelmere::testing::TempDir dir;
    ovelmere::testing::writeFixtureBytes(dir / "empty.jpg", {});
    Descriptor empty(dir / "empty.jpg");
    const std::string request = SpawnedWorker::request(1, "jpg");
    iovec part{.iov_base = const_cast<char*>(request.data()), .iov_len = request.size()};
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(int))]{};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    const int descriptor = empty.get();
    std::memcpy(CMSG_DATA(header), &descriptor, sizeof descriptor);
    ASSERT_EQ(::sendmsg(pair[0], &message, MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    uint8_t reply[kReplyHeaderSize];
    ASSERT_EQ(::recv(pair[0], reply, sizeof reply, MSG_WAITALL), static_cast<ssize_t>(sizeof reply));
    ::close(release[1]);
    ASSERT_EQ(::waitpid(parent, nullptr, 0), parent);

    // The socket stays open here, so only the parent watch can end the worker.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    pid_t reaped = 0;
    while (reaped == 0 && std::chrono::steady_clock::now() < deadline) {
        reaped = ::waitpid(worker, &status, WNOHANG);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(pair[0]);
    if (reaped == 0) {
        ::kill(worker, SIGKILL);
        ::waitpid(worker, nullptr, 0);
    }
    ASSERT_EQ(reaped, worker);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace ovelmere::tagwell
