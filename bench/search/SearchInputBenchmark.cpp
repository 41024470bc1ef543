// Thumbnails prepared per second for the search model ("squash256_bilinear_v1": decode, tent
// resize to 256 × 256, normalise), beside libvips decoding and resizing the same files to
// 256 × 256. Both run on one thread, then on all cores.
//
//     SearchInputBenchmark [thumbnails] [width]    (defaults: 2000 JPEGs 512 px wide)

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <vips/vips8>

#include "app/search/SearchModelInput.h"
#include "platform/imageio/VipsRuntime.h"
#include "platform/testing/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Photographic-looking JPEG thumbnails: smooth gradients with noise, each one different.
std::vector<std::filesystem::path> writeThumbnails(const std::filesystem::path& folder, int count, int width)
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
        const auto file = folder / ("thumb" + std::to_string(i) + ".jpg");
        r.bandjoin({g, b}).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .jpegsave(file.c_str(), vips::VImage::option()->set("Q", 85));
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

}  // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int width = argc > 2 ? std::atoi(argv[2]) : 512;
    ovelmere::platform::ensureVipsStarted();
    ovelmere::testing::TempDir folder;
    const auto files = writeThumbnails(folder.path(), count, width);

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
    std::printf("%d JPEG thumbnails of %d × %d\n", count, width, width * 2 / 3);
    for (int threads : {1, cores}) {
        const double ours = perSecond(files, threads, prepare);
        const double vips = perSecond(files, threads, vipsResize);
        std::printf("%2d thread(s): input preparation %8.0f /s   libvips decode+resize %8.0f /s\n", threads, ours, vips);
    }
    return 0;
}
