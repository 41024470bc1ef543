#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ovelmere {

// Which catalogue photos a copy or ZIP command takes: the selection, widened to whole
// similar-photo stacks when asked, widened to the RAW+JPEG partners of each photo (same folder
// and file stem), and narrowed to JPEG or HEIF files under "JPEG only" (the others are counted
// for the run's summary). No state; main thread.
namespace CopySelectionResolver {

struct PairRecord {
    int64_t id = 0;
    std::string filePath{};
    std::string fileName{};
    bool operator==(const PairRecord&) const = default;
};

enum class StackScope { topPhotosOnly, wholeStacks };
enum class SummaryEngine { copy, zip };

struct Selection {
    std::vector<int64_t> selectedIDs{};
    std::vector<int64_t> stackRepresentatives{};
    std::map<int64_t, std::vector<int64_t>> stackMembers{};
    std::vector<int64_t> partnerIDs{};
    std::vector<PairRecord> selectedRecords{};
    std::vector<PairRecord> partnerRecords{};
};

struct Mode {
    bool includePartners = true;
    bool jpegOnly = false;
};

struct Resolved {
    std::vector<int64_t> selectedIDs{};
    std::set<int64_t> representatives{};
    std::map<int64_t, std::vector<int64_t>> stackMembers{};
    std::map<int64_t, std::vector<int64_t>> partners{};
    std::function<bool(int64_t)> isJpeg{};
};

// Whether a lower-case extension is a JPEG or HEIF kind; the core's classification in the app.
using ExtensionClassifier = std::function<bool(const std::string& extension)>;
bool isJpegOrHeifExtension(const std::string& extension);

Resolved resolve(const Selection& selection, Mode mode, const ExtensionClassifier& classify = isJpegOrHeifExtension);
std::vector<int64_t> candidateIDs(const std::vector<int64_t>& selectionIDs, const std::vector<int64_t>& representatives,
                                  const std::map<int64_t, std::vector<int64_t>>& members);
std::map<int64_t, std::vector<int64_t>> partnerGroups(const std::vector<int64_t>& candidates,
                                                      const std::vector<int64_t>& partnerIDs,
                                                      const std::function<std::optional<std::string>(int64_t)>& key);
// Folder, NUL, file stem.
std::string pairKey(const std::string& filePath, const std::string& fileName);
struct SplitName {
    std::string stem{};
    std::optional<std::string> extension{};  // lower case
};
SplitName splitFileName(const std::string& name);
std::vector<int64_t> tuple(int64_t id, const std::map<int64_t, std::vector<int64_t>>& partners);

struct CopyIDs {
    std::vector<int64_t> ids{};
    int64_t skippedForJpegOnly = 0;
};
CopyIDs copyIDs(const Resolved& resolved, StackScope scope, bool jpegOnly);

std::map<int64_t, std::vector<int64_t>> stackMembersByID(const std::vector<std::pair<int64_t, int64_t>>& members,
                                                         const std::vector<int64_t>& ids);

// "1 photo without a JPEG skipped (JPEG only)"; nothing below 1.
std::optional<std::string> skippedNote(int64_t count, const std::string& countText);

// Counts left out by "JPEG only", waiting for the summary of the run they belong to.
struct SkipNoteQueue {
    struct Note {
        SummaryEngine engine = SummaryEngine::copy;
        std::string destinationPath{};
        int64_t count = 0;
    };
    std::vector<Note> notes{};

    void enqueue(SummaryEngine engine, std::string destinationPath, int64_t count, bool replacingEngine);
    std::optional<int64_t> take(SummaryEngine engine, const std::string& destinationPath);
};

}  // namespace CopySelectionResolver

}  // namespace ovelmere
