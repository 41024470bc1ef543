// Thumbnails prepared per second for the search model ("squash256_bilinear_v1": decode, tent
// resize to 256 × 256, normalise), beside libvips decoding and resizing the same files to
// 256 × 256. Both run on one thread, then on all cores. Then, on one thread, the preparation's
// decode and resize apart, and a JPEG decode shrunk on load (DCT scaling) followed by the same
// resize, with how far its model input lies from the exact one.
//
//     SearchInputBenchmark [thumbnails] [width] [png|jpeg]    (defaults: 2000 PNGs 800 px wide,
//                                                              as the thumbnail cache holds them)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <vips/vips8>

#include "app/search/SearchModelInput.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/VipsRuntime.h"
#include "platform/testing/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Photographic-looking RGB thumbnails (PNG or JPEG): smooth gradients with noise, each one different.
std::vector<std::filesystem::path> writeThumbnails(const std::filesystem::path& folder, int count, int width, bool png)
{
    const int height = width * 2 / 3;
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < count; ++i) {
        vips::VImage x = vips::VImage::xyz(width, height)[0];
        vips::VImage y = vips::VImage::xyz(width, height)[1];
        vips::VImage noise = vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("sigma", 18.0));
        vips::VImage r = (x * (255.0 / width) + noise + i % 50).cast(VIPS_FORMAT_UCHAR);
        vips::VImage g = (y * (255.0 / height) + noise * 0.5).cast(VIPS_FORMAT_UCHAR);
        vips::VImage b = ((x + y) * (127.0 / width) + (i * 7) % 90).cast(VIPS_FORMAT_UCHAR);
        const auto file = folder / ("thumb" + std::to_string(i) + (png ? ".png" : ".jpg"));
        vips::VImage picture = vips::VImage::bandjoin({r, g, b}).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        if (png)
            picture.pngsave(file.c_str());
        else
            picture.jpegsave(file.c_str(), vips::VImage::option()->set("Q", 85));
        files.push_back(file);
    }
    return files;
}

double perSecond(const std::vector<std::filesystem::path>& files, int threads,
                 const std::function<bool(const std::filesystem::path&)>& work)
{
    std::atomic<size_t> next{0};
    std::atomic<size_t> failed{0};
    const auto start = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (size_t i; (i = next++) < files.size();)
                if (!work(files[i]))
                    ++failed;
        });
    for (std::thread& thread : pool)
        thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (failed > 0)
        std::fprintf(stderr, "%zu files failed\n", failed.load());
    return double(files.size()) / seconds;
}

double secondsOf(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The JPEG decoded at half size by the decoder itself, as packed RGB.
std::optional<ovelmere::search::RGB8Image> decodeShrunk(const std::filesystem::path& file, int shrink)
{
    vips::VImage image = vips::VImage::new_from_file(file.c_str(), vips::VImage::option()->set("shrink", shrink));
    if (image.bands() != 3 || image.format() != VIPS_FORMAT_UCHAR)
        return std::nullopt;
    size_t size = 0;
    void* memory = image.write_to_memory(&size);
    ovelmere::search::RGB8Image rgb{.width = image.width(), .height = image.height()};
    rgb.bytes.assign(static_cast<uint8_t*>(memory), static_cast<uint8_t*>(memory) + size);
    g_free(memory);
    return rgb;
}

// Decode and resize of the exact preparation timed apart, on one thread.
void splitTimes(const std::vector<std::filesystem::path>& files)
{
    const double headerSeconds = secondsOf([&] {
        for (const auto& file : files)
            ovelmere::platform::readImageInfo(file);
    });
    std::vector<ovelmere::search::RGB8Image> decoded;
    decoded.reserve(files.size());
    const double decodeSeconds = secondsOf([&] {
        for (const auto& file : files)
            decoded.push_back(*ovelmere::search::decodeRGB8(file));
    });
    const double resizeSeconds = secondsOf([&] {
        for (const auto& image : decoded)
            ovelmere::search::squashResize(image, 256, 256);
    });
    std::printf("1 thread, apart: decode %.2f ms (of which the header read %.2f ms), resize %.2f ms a thumbnail "
                "(decode %.0f %%)\n",
                1000 * decodeSeconds / double(files.size()), 1000 * headerSeconds / double(files.size()),
                1000 * resizeSeconds / double(files.size()), 100 * decodeSeconds / (decodeSeconds + resizeSeconds));
}

// A JPEG decode shrunk on load beside the exact preparation: speed, and how many of the model
// input's bytes differ and by how much.
void shrinkOnLoad(const std::vector<std::filesystem::path>& files)
{
    using namespace ovelmere::search;
    uint64_t differing = 0;
    uint64_t total = 0;
    int largest = 0;
    for (const auto& file : files) {
        const RGB8Image exact = *decodeRGB8(file);
        const auto shrunk = decodeShrunk(file, 2);
        if (!shrunk) {
            std::fprintf(stderr, "%s could not be shrunk on load\n", file.c_str());
            return;
        }
        const RGB8Planes a = squashResize(exact, 256, 256);
        const RGB8Planes b = squashResize(*shrunk, 256, 256);
        for (size_t plane = 0; plane < 3; ++plane)
            for (size_t i = 0; i < a[plane].size(); ++i) {
                const int difference = std::abs(int(a[plane][i]) - int(b[plane][i]));
                differing += difference != 0;
                largest = std::max(largest, difference);
            }
        total += 3 * a[0].size();
    }
    const double seconds = secondsOf([&] {
        for (const auto& file : files)
            squashResize(*decodeShrunk(file, 2), 256, 256);
    });
    std::printf("1 thread, JPEG shrunk on load to half: %.0f /s; %.1f %% of the input bytes differ from the exact "
                "preparation, by up to %d\n",
                double(files.size()) / seconds, 100.0 * double(differing) / double(total), largest);
}

}  // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int width = argc > 2 ? std::atoi(argv[2]) : 800;
    const bool png = argc <= 3 || std::string(argv[3]) != "jpeg";
    ovelmere::platform::ensureVipsStarted();
    ovelmere::testing::TempDir folder;
    const auto files = writeThumbnails(folder.path(), count, width, png);

    auto prepare = [](const std::filesystem::path& file) { return ovelmere::search::prepareModelInput(file).has_value(); };
    auto vipsResize = [](const std::filesystem::path& file) {
        vips::VImage image = vips::VImage::new_from_file(file.c_str(), vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
        vips::VImage resized = image.resize(256.0 / image.width(), vips::VImage::option()->set("vscale", 256.0 / image.height()));
        size_t size = 0;
        void* memory = resized.write_to_memory(&size);
        g_free(memory);
        return resized.width() == 256 && resized.height() >= 255;
    };
    const int cores = int(std::thread::hardware_concurrency());
    std::printf("%d %s thumbnails of %d × %d\n", count, png ? "PNG" : "JPEG", width, width * 2 / 3);
    for (int threads : {1, cores}) {
        const double ours = perSecond(files, threads, prepare);
        const double vips = perSecond(files, threads, vipsResize);
        std::printf("%2d thread(s): input preparation %8.0f /s   libvips decode+resize %8.0f /s\n", threads, ours, vips);
    }
    splitTimes(files);
    if (!png)
        shrinkOnLoad(files);
    return 0;
}
