// Times the help window's work on the installed topics: loading, index building, searching,
// block parsing, and reading a large illustration.
//
//   HelpSearchBench [rounds]   (default 50)
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include "app/help/HelpBlock.h"
#include "app/help/HelpImageCache.h"
#include "app/help/HelpSearchIndex.h"
#include "app/help/HelpTopicLoader.h"

namespace {

using Clock = std::chrono::steady_clock;

// One pair of clock readings spans all the rounds, which keeps the cost of the clock out of short
// bodies. The result is a mean, and rounds is its divisor, so it must be above zero.
template <class Body>
double millisecondsPerRound(int rounds, Body body)
{
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        body();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / rounds;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 50;
    using namespace ovelmere::help;
    const HelpTopicLoader loader(QStringLiteral(OVELMERE_HELP_DIR));

    std::vector<HelpTopic> topics;
    // Each round replaces the topics, and those of the last round feed the index and the block
    // parsing below.
    const double load = millisecondsPerRound(rounds, [&] { topics = loader.loadAllTopics(); });
    // The optional lets emplace destroy the old index and build a new one in place each round; the
    // last one built serves the searches.
    std::optional<HelpSearchIndex> index;
    const double build = millisecondsPerRound(rounds, [&] { index.emplace(topics); });
    // The first entries grow letter by letter as a typed query does; the others add phrases,
    // accents and mixed case.
    const QStringList queries{"f", "fi", "fin", "find", "finding", "finding photos", "Crème BRÛLÉE", "copy resized jpeg"};
    size_t hits = 0;
    // A round runs all 8 queries, so 50 rounds make 400 searches, and dividing by the query count
    // gives the time for one. The hits add up over every round, not just one.
    const double search = millisecondsPerRound(rounds, [&] {
        for (const QString& query : queries)
            hits += index->search(query).size();
    }) / queries.size();
    size_t blocks = 0;
    const double parse = millisecondsPerRound(rounds, [&] {
        for (const HelpTopic& topic : topics)
            blocks += HelpBlock::parse(topic.body, 1.15).size();
    });

    QTemporaryDir dir;
    QImage big(4000, 3000, QImage::Format_RGB32);
    big.fill(Qt::darkCyan);
    const QString path = dir.filePath(QStringLiteral("big.jpg"));
    big.save(path, "JPEG", 90);
    std::optional<HelpImage> image;
    // Reading a large JPEG is slow, so it gets a tenth of the rounds but at least one: 50 gives 5,
    // and 5 gives 1.
    const double read = millisecondsPerRound(std::max(1, rounds / 10), [&] { image = HelpImageCache::readHelpImage(path); });

    std::printf("topics: %zu, load and sort: %.2f ms\n", topics.size(), load);
    std::printf("search index build: %.2f ms\n", build);
    std::printf("search: %.3f ms per query (%zu hits in all)\n", search, hits);
    std::printf("block parsing of every topic: %.2f ms (%zu blocks in all)\n", parse, blocks);
    if (image)
        std::printf("4000 x 3000 JPEG read at %d x %d: %.1f ms, %lld bytes in the cache\n", image->image.width(),
                    image->image.height(), read, static_cast<long long>(HelpImageCache::byteCost(image->image)));
    return 0;
}
