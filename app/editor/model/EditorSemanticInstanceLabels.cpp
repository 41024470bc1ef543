// Names of detected people: the labels of the photograph, carried over to every new detection.
#include "app/editor/model/EditorSemanticInstances.h"

#include <cmath>

#include <QStringList>

#include "EditingCore/ConversionModels/SemanticReplay.h"
#include "app/editor/model/EditorMaskTypes.h"
#include "app/editor/model/EditorSemanticInstanceSupport.h"
#include "app/editor/model/FloatingImageEditorModel.h"

namespace ovelmere {

using editing::MaskComponent;
using editing::SemanticMaskInstance;
using namespace semanticinstances;

// ---------------------------------------------------------------- person labels

std::optional<std::string> EditorSemanticInstanceController::editedFilePath() const
{
    if (m_model.editedPath().empty())
        return std::nullopt;
    return m_model.editedPath();
}

// Safe to call from each read path: the load task stays set until the store answers, so a second
// call starts no second read. Without an edited path nothing is marked, and a later call tries
// again.
void EditorSemanticInstanceController::loadPersonLabelsIfNeeded()
{
    if (m_personLabelsLoaded || m_personLabelsLoadTask || !m_labelStore)
        return;
    const std::optional<std::string> path = editedFilePath();
    if (!path)
        return;
    // The handle has to exist before the coroutine starts, because loadPersonLabels takes its copy
    // of it on entry and reads its cancelled flag after the wait.
    m_personLabelsLoadTask = std::make_shared<Work>();
    loadPersonLabels(*path);
}

QCoro::Task<void> EditorSemanticInstanceController::loadPersonLabels(std::string path)
{
    // The controller can be destroyed while the store is being read. After the wait, self is
    // tested before any member is touched; the flag is read through the local copy of the handle.
    QPointer<EditorSemanticInstanceController> self(this);
    const Handle work = m_personLabelsLoadTask;
    auto reading = m_labelStore->labels(std::move(path));
    std::vector<EditorPersonLabel> labels = co_await std::move(reading);
    if (!self || work->cancelled)
        co_return;
    personLabelsDidLoad(std::move(labels));
}

// Merges three sources in a fixed order: the stored labels, then a detection that arrived during
// the load, then names typed during the load. Renames come last so that what the user typed wins
// over the stored name.
void EditorSemanticInstanceController::personLabelsDidLoad(std::vector<EditorPersonLabel> labels)
{
    m_personLabelsLoadTask.reset();
    if (m_personLabelsLoaded)
        return;
    // Set before syncPersonLabels runs below; otherwise that call would put the instances back
    // into the pending slot instead of merging them.
    m_personLabelsLoaded = true;
    const std::vector<EditorPersonLabel> stored = labels;
    // An empty answer leaves m_personLabels alone, so names that renamePerson already put there
    // survive. The loop below then finds them unchanged, which is why the final test also compares
    // with the stored list.
    if (!labels.empty())
        setPersonLabels(std::move(labels));
    if (m_pendingLabelSyncInstances)
        syncPersonLabels(*std::exchange(m_pendingLabelSyncInstances, std::nullopt));
    bool renamed = false;
    const std::vector<EditorPersonLabel> pendingRenames = std::exchange(m_pendingRenames, {});
    for (const EditorPersonLabel& pending : pendingRenames) {
        // Each rename starts from the labels left by the one before, so two names typed for the
        // same person end with the later one.
        std::vector<EditorPersonLabel> next = m_personLabels;
        if (applyRename(pending, next)) {
            renamed = true;
            setPersonLabels(std::move(next));
        }
    }
    // A name typed before an empty store answered is already shown: it is saved all the same.
    if (renamed || (!pendingRenames.empty() && m_personLabels != stored))
        persistPersonLabels();
}

// Edits the list handed in and reports whether it changed. For an unknown person the whole pending
// label is appended; for a known one only the custom name is replaced, keeping its ordinal and
// position. A pending label without a name clears the stored name.
bool EditorSemanticInstanceController::applyRename(const EditorPersonLabel& pending, std::vector<EditorPersonLabel>& labels) const
{
    const std::optional<size_t> index = personLabelIndex(pending.anchor, labels);
    if (!index) {
        labels.push_back(pending);
        return true;
    }
    if (labels[*index].customName == pending.customName)
        return false;
    labels[*index].customName = pending.customName;
    return true;
}

// Rebuilds the list in the order of the new detection and moves the custom names across by anchor.
// If A was named first and B second, and the new detection lists B before A, then B becomes
// ordinal 1 and A ordinal 2, each with its own name.
void EditorSemanticInstanceController::syncPersonLabels(const std::vector<SemanticMaskInstance>& instances)
{
    // A detection that found nobody leaves the labels as they are.
    if (instances.empty())
        return;
    if (!m_personLabelsLoaded) {
        // Only the latest detection is kept while the load runs; personLabelsDidLoad merges it.
        m_pendingLabelSyncInstances = instances;
        loadPersonLabelsIfNeeded();
        return;
    }
    const std::vector<std::optional<std::string>> positions = personPositionNames(instances);
    // A matched label is removed from the pool, so one stored name can't be given to two people.
    std::vector<EditorPersonLabel> pool = m_personLabels, result;
    for (size_t i = 0; i < instances.size(); ++i) {
        const std::optional<std::string> position = i < positions.size() ? positions[i] : std::nullopt;
        // The label takes the anchor of the new detection, so the next match is made against the
        // newest position rather than the first one.
        EditorPersonLabel label{instances[i].anchor, int64_t(i) + 1, position, std::nullopt};
        if (const std::optional<size_t> found = personLabelIndex(instances[i].anchor, pool)) {
            label.customName = pool[*found].customName;
            pool.erase(pool.begin() + std::ptrdiff_t(*found));
        }
        result.push_back(std::move(label));
    }
    // People this detection missed keep their label at the end of the list, with the old ordinal
    // and position, so that the name returns when they are found again. Labels without a name
    // carry nothing worth keeping and are dropped.
    for (EditorPersonLabel& left : pool)
        if (left.customName && !left.customName->empty())
            result.push_back(std::move(left));
    // A repeated detection that gives the same list causes no write to the store.
    if (result != m_personLabels) {
        setPersonLabels(std::move(result));
        persistPersonLabels();
    }
}

std::optional<size_t> EditorSemanticInstanceController::personLabelIndex(const editing::SemanticInstanceAnchor& anchor,
                                                                         const std::vector<EditorPersonLabel>& labels)
{
    // Equal anchors are looked for in the whole list first, so an exact match wins over an earlier
    // label that is merely close.
    for (size_t i = 0; i < labels.size(); ++i)
        if (labels[i].anchor == anchor)
            return i;
    for (size_t i = 0; i < labels.size(); ++i) {
        const auto matched = editing::SemanticReplay::matchAnchors({labels[i].anchor}, {anchor});
        // With one anchor on each side, {0} is the sole answer taken as a match; no value or any
        // other vector means a different person.
        if (matched && *matched == std::vector<size_t>{0})
            return i;
    }
    return std::nullopt;
}

std::vector<std::optional<std::string>> EditorSemanticInstanceController::personPositionNames(
    const std::vector<SemanticMaskInstance>& instances)
{
    // A lone person needs no position. An empty list also gives this single empty entry, so
    // callers check the index against the size of the result.
    if (instances.size() < 2)
        return {std::nullopt};
    if (instances.size() == 2) {
        const editing::MaskBrushPoint a = instances[0].anchor.centroid, b = instances[1].anchor.centroid;
        // Two people are told apart along the axis on which they lie further apart. Centroids
        // (0.30, 0.50) and (0.45, 0.90) differ by 0.15 across and 0.40 down, so they become Upper
        // and Lower. Equal distances count as horizontal.
        if (std::abs(a.x - b.x) >= std::abs(a.y - b.y))
            return a.x <= b.x ? std::vector<std::optional<std::string>>{"Left", "Right"}
                              : std::vector<std::optional<std::string>>{"Right", "Left"};
        return a.y <= b.y ? std::vector<std::optional<std::string>>{"Upper", "Lower"}
                          : std::vector<std::optional<std::string>>{"Lower", "Upper"};
    }
    std::vector<std::optional<std::string>> names;
    for (const SemanticMaskInstance& instance : instances) {
        const editing::MaskBrushPoint c = instance.anchor.centroid;
        // From three people on, each is placed by its own centroid: (0.20, 0.80) gives "Lower
        // Left" and (0.50, 0.50) plain "Center". The limits themselves belong to the middle, so x
        // = 0.34 is still Center. Two people can get the same words; the ordinal keeps their
        // default names apart.
        std::string word = c.x < 0.34 ? "Left" : c.x > 0.66 ? "Right" : "Center";
        if (c.y < 0.28)
            word = "Upper " + word;
        else if (c.y > 0.72)
            word = "Lower " + word;
        names.emplace_back(std::move(word));
    }
    return names;
}

QString EditorSemanticInstanceController::defaultName(const EditorPersonLabel& label)
{
    // Ordinal 2 with position "Right" reads "Person 2 — Right"; without a position it stays
    // "Person 2".
    QString name = QStringLiteral("Person ") + QString::number(label.ordinal);
    if (label.position && !label.position->empty())
        name += QStringLiteral(" — ") + QString::fromStdString(*label.position);
    return name;
}

void EditorSemanticInstanceController::persistPersonLabels()
{
    const std::optional<std::string> path = editedFilePath();
    if (m_labelStore && path)
        m_labelStore->setLabels(m_personLabels, *path, {});
}

std::optional<EditorPersonLabel> EditorSemanticInstanceController::label(const editing::SemanticInstanceAnchor& anchor) const
{
    if (const std::optional<size_t> index = personLabelIndex(anchor, m_personLabels))
        return m_personLabels[*index];
    return std::nullopt;
}

std::optional<std::string> EditorSemanticInstanceController::customName(int offset)
{
    // The first call may only start the load, in which case the answer comes from the labels held
    // in memory so far.
    loadPersonLabelsIfNeeded();
    if (!m_session || !m_session->analysis || offset < 0 || offset >= int(m_session->analysis->instances.size()))
        return std::nullopt;
    const std::optional<EditorPersonLabel> found = label(m_session->analysis->instances[size_t(offset)].anchor);
    return found ? found->customName : std::nullopt;
}

QString EditorSemanticInstanceController::displayName(int offset)
{
    const QString name = trimmed(customName(offset));
    // Also covers an offset outside the analysis or a missing session: offset 0 still reads
    // "Person 1".
    return name.isEmpty() ? QStringLiteral("Person ") + QString::number(offset + 1) : name;
}

QString EditorSemanticInstanceController::identityText(int offset)
{
    // Gives the ordinal and position even when the person has a custom name, unlike displayName.
    loadPersonLabelsIfNeeded();
    if (m_session && m_session->analysis && offset >= 0 && offset < int(m_session->analysis->instances.size()))
        if (const std::optional<EditorPersonLabel> found = label(m_session->analysis->instances[size_t(offset)].anchor))
            return defaultName(*found);
    return QStringLiteral("Person ") + QString::number(offset + 1);
}

void EditorSemanticInstanceController::renamePerson(int offset, const QString& name)
{
    if (!m_session || !m_session->analysis || offset < 0 || offset >= int(m_session->analysis->instances.size()))
        return;
    const QString cleaned = name.trimmed();
    const std::vector<SemanticMaskInstance>& instances = m_session->analysis->instances;
    const std::vector<std::optional<std::string>> positions = personPositionNames(instances);
    // A name of nothing but spaces becomes no name, which clears the earlier one.
    const EditorPersonLabel pending{instances[size_t(offset)].anchor, int64_t(offset) + 1,
                                    size_t(offset) < positions.size() ? positions[size_t(offset)] : std::nullopt,
                                    cleaned.isEmpty() ? std::nullopt : std::optional(cleaned.toStdString())};
    // Before the load ends the rename is both queued and applied in memory: it shows at once, and
    // personLabelsDidLoad applies it again over the stored labels.
    if (!m_personLabelsLoaded)
        m_pendingRenames.push_back(pending);
    std::vector<EditorPersonLabel> next = m_personLabels;
    const bool changed = applyRename(pending, next);
    if (changed)
        setPersonLabels(std::move(next));
    // Nothing is written before the load ends, because until then m_personLabels holds just the
    // names typed so far and not the stored ones.
    if (m_personLabelsLoaded) {
        if (changed)
            persistPersonLabels();
    } else
        loadPersonLabelsIfNeeded();
}

QString EditorSemanticInstanceController::componentSummary(const MaskComponent& component)
{
    if (component.kind == MaskKind::object || component.selectsAllDetectedPeople || component.semanticAnchors.empty())
        return maskComponentFallbackSummary(component);
    loadPersonLabelsIfNeeded();
    QStringList names;
    for (const editing::SemanticInstanceAnchor& anchor : component.semanticAnchors) {
        const std::optional<size_t> index = personLabelIndex(anchor, m_personLabels);
        const QString name = index ? trimmed(m_personLabels[*index].customName) : QString();
        // The size is tested before adding, so four names are still joined and a fifth person
        // switches to the fallback.
        if (name.isEmpty() || names.size() == 4)
            return maskComponentFallbackSummary(component);  // the count when someone is unnamed or more than four
        names << name;
    }
    return names.join(QStringLiteral(" + ")) + QStringLiteral(" — ") + personRegionSummary(component.personRegions);
}

}  // namespace ovelmere
