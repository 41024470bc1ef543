/*
 * Checks which chosen roots are found ready when their picks are probed group by group, and when a
 * group is given up early. The fixture opens picks on small temporary files and files a prepared
 * answer under each pick's address, and the fake probe looks the answer up and notes the call. The
 * test then compares the ready roots, the stalled groups and the number of probes.
 */
#include "app/scan/pass/ReadinessProbe.h"

#include <fstream>

#include "app/scan/testing/FileImportFixtures.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
using R = FileImportProbeResult;

QCoro::Task<FileImportProbeAnswer> answerProbe(FileImportProbeAnswer answer)
{
    co_return answer;
}

class ReadinessProbe : public testing::FileImportTest {
protected:
    // The file name takes its number from answers.size(), so each call gets its own file. The map
    // holds only the raw address, so the returned pointer has to stay alive until the probes are
    // done.
    std::shared_ptr<FileImportScopedPick> scope(FileImportProbeAnswer answer)
    {
        const fs::path file = dir / ("item" + std::to_string(answers.size()) + ".jpg");
        std::ofstream(file) << "x";
        auto opened = FileImportScopedPick::open(testing::filePick(file));
        answers[opened.get()] = answer;
        return opened;
    }

    FileImportPassServices services()
    {
        return {.probe = [this](FileImportPick, std::shared_ptr<FileImportScopedPick> probed) {
            this->probed.push_back(probed.get());
            // at() throws for a pick that did not come from scope(), so an unexpected probe cannot
            // pass unnoticed.
            return answerProbe(answers.at(probed.get()));
        }};
    }

    ovelmere::testing::TempDir dir;
    std::map<const FileImportScopedPick*, FileImportProbeAnswer> answers;
    std::vector<const FileImportScopedPick*> probed;
};

TEST_F(ReadinessProbe, ProbesEachGroupInOrderAndStopsAGroupAtAStall)
{
    const FileImportProbeAnswer ready{.result = R::ready};
    const FileImportProbeRoot card{.kind = FileImportProbeRoot::Kind::volume, .path = "/media/ada/CARD"};
    const FileImportProbeRoot home{.kind = FileImportProbeRoot::Kind::pick, .path = "/home/ada/Pictures"};
    const FileImportProbeRoot other{.kind = FileImportProbeRoot::Kind::mount, .path = "/mnt/other"};
    ProbeGroups groups;
    groups[card] = {{.root = 0, .scope = scope(ready)},
                    {.root = 1, .scope = scope({.result = R::unavailable, .rootIsStuck = true})},
                    {.root = 2, .scope = scope(ready)}, {.root = 3, .scope = scope(ready)},
                    {.root = 4, .scope = scope(ready)}};
    // Neither a pick that needs reselection nor one that is unavailable without being stuck ends
    // the group, so root 7 is still reached. It has two picks, both probed, and appears once in
    // the result.
    groups[home] = {{.root = 5, .scope = scope({.result = R::needsReselection})},
                    {.root = 6, .scope = scope({.result = R::unavailable})},
                    {.root = 7, .scope = scope(ready)}, {.root = 7, .scope = scope(ready)}};
    // Root 8 has no pick, and that keeps root 9 behind it from being probed as well.
    groups[other] = {{.root = 8}, {.root = 9, .scope = scope(ready)}};

    PathImportPass pass({}, {}, std::nullopt, services());
    // The function needs its namespace here because the variable of the same name is already in
    // scope in its own initializer.
    const std::set<int64_t> readyRoots = QCoro::waitFor(ovelmere::readyRoots(groups, pass));
    EXPECT_EQ(readyRoots, (std::set<int64_t>{0, 7}));
    // Only rootIsStuck marks a group as stalled; home also had an unavailable pick and is not
    // listed.
    EXPECT_EQ(pass.stalledVolumes, std::set<FileImportProbeRoot>{card});
    EXPECT_EQ(probed.size(), 2u + 4u) << "the card's last three and the group without a pick are not probed";

    probed.clear();
    EXPECT_TRUE(QCoro::waitFor(ovelmere::readyRoots({}, pass)).empty());
    EXPECT_TRUE(probed.empty());
}

}  // namespace
}  // namespace ovelmere
