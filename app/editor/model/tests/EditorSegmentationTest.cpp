/*
 * Opens a real editor model on a small photo and follows each mask component from the recipe to
 * its segmentation key, its outcome and the mask handed to the render. Components that ask for the
 * same thing share a key, and the outcome is stored per key, so several layers can be answered by
 * one analysis. The models folders are temporary and start empty, which makes "unavailable" the
 * usual answer, while the clear-sky photo still yields a sky. Setting a recipe starts the work on
 * background threads, so the tests pump the event loop until a run has ended before they read
 * results. Where the order of the work matters, the person and subject analyses are held on
 * promises that the test fulfils itself.
 */
#include "app/editor/model/EditorSegmentation.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <utility>

#include <QImage>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

#include "EditingCore/ModelPasses/InstanceSegmentation.h"
#include "EditingCore/Render/MaskLayerStage.h"
#include "app/editor/common/EditorFutures.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/tests/EditorTestFixture.h"
#include "platform/ml/testing/TinyOnnxModels.h"

namespace ovelmere {
namespace {

using editing::MaskComponent;
using editing::MaskKind;
using editing::MaskLayer;
using Case = EditorSegmentationOutcome::Case;

// Polls the condition while running the event loop, so queued completions can land between checks.
// It gives up silently after 6000 rounds of 10 ms, about a minute; the caller has to check the
// state it waited for.
void waitUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 6000 && !done(); ++i)
        QTest::qWait(10);
}

// The tokens go in exactly as given, unsorted and with repeats, so the tests can see the key do
// the normalising.
MaskComponent regionComponent(MaskKind kind, std::vector<std::string> tokens)
{
    MaskComponent component(kind);
    component.semanticClassTokens = std::move(tokens);
    return component;
}

// An engine over a models folder without the scene model; an editor opened on a clear-sky photo.
struct SegmentationFixture {
    // The members are declared so that what the model uses outlives it: services, folders, engine
    // and undo stack come first and the model last.
    testing::EditorFixture editor;
    testing::TempDir models;
    editing::QXSceneAnalysisEngine engine{models.path()};
    // An engaged optional with an empty list is a face search that ran and found no faces.
    editing::SegmentationService instances{models.path(), [](const editing::FloatImage&, std::string&) {
                                               return std::optional(std::vector<editing::StoredRect>{});
                                           }};
    QUndoStack undo;
    std::unique_ptr<FloatingImageEditorModel> model;

    // A test can bring its own person service; without one the service over the empty folder is
    // used. The service pointers are set before the model is opened from them.
    explicit SegmentationFixture(editing::SegmentationService* people = nullptr)
    {
        editor.services.sceneAnalysis = &engine;
        editor.services.instanceSegmentation = people ? people : &instances;
        model = editor.openModel(editor.clearSkyPhoto("clear-sky.jpg"), &undo);
    }
    // The order matters: let the run end while the model still exists, drop the model, then drain
    // the pool, all before the engine and services are destroyed as members. The first wait is
    // bounded by waitUntil, so held analyses must be let go before this runs.
    ~SegmentationFixture()
    {
        waitUntil([&] { return !segmentation().isRunning(); });
        model.reset();
        editorWaitPool().waitForDone();  // proxies still being handed to the engine
    }

    EditorSegmentation& segmentation() { return model->segmentation(); }
    // Replaces the whole mask list with one layer per inner vector and leaves the rest of the
    // recipe as it was. Copied components keep their ids, so a test can look up results with its
    // own copy.
    void setLayers(std::vector<std::vector<MaskComponent>> layers)
    {
        editing::NegativeConversionRecipe recipe = model->recipe();
        recipe.maskLayers.clear();
        for (std::vector<MaskComponent>& components : layers) {
            MaskLayer layer("Mask");
            layer.components = std::move(components);
            // A non-zero exposure gives the layer an adjustment to apply through its mask.
            layer.exposure = 1;
            recipe.maskLayers.push_back(layer);
        }
        // This call also sets the segmentation going; the tests wait for outcomes right after it
        // without any other trigger.
        model->setRecipe(recipe, QStringLiteral("Masks"));
    }
    // Waits for an outcome and for the run to end, since an outcome may be in place while other
    // keys are still being worked on. After a timeout it returns whatever is there, possibly
    // nothing, so callers assert on the result before using it.
    std::optional<EditorSegmentationOutcome> settledOutcome(const MaskComponent& component)
    {
        waitUntil([&] { return segmentation().outcome(component).has_value() && !segmentation().isRunning(); });
        return segmentation().outcome(component);
    }
};

// A person model whose analyses wait at their face search until released, and a subject
// analysis whose every answer waits until the test gives it.
struct HeldAnalyses {
    testing::TempDir models;
    std::promise<void> peopleGate;
    // Shared, because each face search waits on the same release; searches that begin after it
    // pass straight through.
    std::shared_future<void> peopleReleased = peopleGate.get_future().share();
    // A promise throws when it is fulfilled twice, and both a test and the fixture's destructor
    // may release.
    bool peopleLetGo = false;
    // Counted on the thread that runs the search and read by the test, hence atomic. The count
    // goes up before the wait, so a value above zero means a search has arrived at the gate.
    std::atomic<int> faceSearches{0};
    editing::SegmentationService people{models.path(), [this](const editing::FloatImage&, std::string&) {
                                            ++faceSearches;
                                            peopleReleased.wait();
                                            return std::optional(std::vector<editing::StoredRect>{});
                                        }};
    // Guards subjectCalls, which the analysis callback appends to while the test counts and
    // answers.
    std::mutex lock;
    std::vector<std::pair<std::promise<EditorSubjectAnalysisResult>, bool>> subjectCalls;  // answered?

    // The service is constructed before this body writes the model file, so it has to be able to
    // find the file later, at its first analysis.
    HeldAnalyses()
    {
        // Eight mask channels, each a weighted sum of red, green and blue plus a bias of -1.
        // Channel 0 gives 2 x 1 - 1 = 1 for full red and -1 for none; the other seven stay at -1
        // and so mark nothing.
        std::vector<std::vector<float>> weights(8, {0, 0, 0});
        weights[0] = {2, 0, 0};
        testing::writeChannelMixModel(models / "PersonInstanceSegmentation.onnx", "masks", editing::SegmentationService::kModelSide,
                                      weights, std::vector<float>(8, -1));
    }
    // The callback keeps a pointer to this object, which therefore has to outlive the model it is
    // given to. Each call adds an unanswered promise and returns its future at once.
    EditorSubjectAnalysis subjectAnalysis()
    {
        return [this](editing::ImageHandle) {
            std::lock_guard guard(lock);
            subjectCalls.emplace_back();
            return subjectCalls.back().first.get_future();
        };
    }
    int subjectCallCount()
    {
        std::lock_guard guard(lock);
        return int(subjectCalls.size());
    }
    // Does nothing for an index not yet asked for or a call already answered, so the destructor
    // can sweep over all calls after a test has answered some. The answer carries no image and a
    // message, which makes it a failed analysis.
    void answerSubject(size_t index)
    {
        std::lock_guard guard(lock);
        if (index < subjectCalls.size() && !std::exchange(subjectCalls[index].second, true))
            subjectCalls[index].first.set_value({nullptr, QStringLiteral("Held subject analysis.")});
    }
    void releasePeople()
    {
        if (!std::exchange(peopleLetGo, true))
            peopleGate.set_value();
    }
};

// The held analyses are declared before the editor fixture, because the fixture borrows the person
// service and its callback points into them; destruction then runs the other way round.
struct HeldFixture {
    HeldAnalyses held;
    SegmentationFixture f{&held.people};
    HeldFixture() { f.segmentation().setSubjectAnalysis(held.subjectAnalysis()); }
    // Runs before the editor fixture is destroyed. Left held, the analyses would keep that
    // destructor waiting for its full minute and could then block the pool's drain.
    ~HeldFixture()
    {
        held.releasePeople();
        // The count is read afresh each round, so a subject asked for during the sweep is answered
        // too.
        for (int i = 0; i < held.subjectCallCount(); ++i)
            held.answerSubject(size_t(i));
    }
};

// The first sentence names the mask kind and the second is the engine's own reason. Outcomes, the
// mask model and save preparation are all held to this same text.
const QString kWaterWithoutModel =
    QStringLiteral("Water selection is unavailable because scene analysis could not be completed. "
                   "DETR model is missing from the application bundle.");

// Seven components give four keys: background and subject fall together, water loses its repeated
// token, and the buildings key stays although its token list is empty.
TEST(EditorSegmentation, KeysShareBackgroundAndSubjectAndSortTheirTokens)
{
    MaskComponent water = regionComponent(MaskKind::water, {"water", "sea", "water"});
    const EditorSegmentationRequest keys = EditorSegmentation::segmentationKeys(
        {MaskComponent(MaskKind::background), MaskComponent(MaskKind::subject), water, MaskComponent(MaskKind::person),
         MaskComponent(MaskKind::linearGradient), MaskComponent(MaskKind::sky), regionComponent(MaskKind::buildings, {})});
    std::vector<EditorSegmentationKey> ordered(keys.begin(), keys.end());
    // Raw-string order: "buildings" < "sky" < "subject" < "water"; person and gradient add nothing.
    EXPECT_EQ(ordered, (std::vector<EditorSegmentationKey>{{MaskKind::buildings, {}},
                                                           {MaskKind::sky, {}},
                                                           {MaskKind::subject, {}},
                                                           {MaskKind::water, {"sea", "water"}}}));
    // Sky needs the scene analysis without any tokens. A region needs it only with selectors that
    // can be looked up: an empty list is a cleared mask, and one unrecognised token, here "bar",
    // settles the whole key without analysis.
    EXPECT_TRUE(needsSceneAnalysis({MaskKind::sky, {}}));
    EXPECT_TRUE(needsSceneAnalysis({MaskKind::water, {"sea"}}));
    EXPECT_FALSE(needsSceneAnalysis({MaskKind::water, {}}));
    EXPECT_FALSE(needsSceneAnalysis({MaskKind::land, {"bar", "mountain"}}));
    // The longer side becomes 768 and the other follows: 2000 x 768 / 3000 = 512. For 4000 x 20
    // the short side would be 3.84 and is raised to the minimum of 8.
    EXPECT_EQ(analysisMaskSize(3000, 2000), (std::pair<int64_t, int64_t>(768, 512)));
    EXPECT_EQ(analysisMaskSize(4000, 20), (std::pair<int64_t, int64_t>(768, 8)));
}

// Unknown selectors are settled from the tokens alone. The message lists them sorted, "bar" before
// "foo", although the component holds them the other way round.
TEST(EditorSegmentation, AnUnknownSelectorIsUnavailableWithoutAnyAnalysis)
{
    SegmentationFixture f;
    const MaskComponent land = regionComponent(MaskKind::land, {"foo", "bar"});
    const MaskComponent built = regionComponent(MaskKind::buildings, {"zzz"});
    f.setLayers({{land, built}});
    const std::optional<EditorSegmentationOutcome> outcome = f.settledOutcome(land);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, EditorSegmentationOutcome::unavailable(QStringLiteral(
                            "This mask uses land selectors this version of Ovelmere does not recognize: “bar”, “foo”. "
                            "The mask was left inactive instead of being mistaken for photographic absence.")));
    EXPECT_TRUE(f.settledOutcome(built)->message.startsWith(QStringLiteral("This mask uses built environment selectors")));
    EXPECT_EQ(f.segmentation().sceneAnalysesStarted(), 0);
    // The masking workspace reads the same text through the mask model; unavailable is not absent.
    EXPECT_EQ(f.model->masks().segmentationUnavailableMessage(land), outcome->message);
    EXPECT_FALSE(f.model->masks().isSegmentationAbsent(land));
}

// One scene analysis serves both keys but can succeed for one and fail for the other. The sky is
// found from the photo itself, while water needs the model that the folder lacks.
TEST(EditorSegmentation, WithoutTheSceneModelWaterIsUnavailableButAClearSkyIsFound)
{
    SegmentationFixture f;
    const MaskComponent sky(MaskKind::sky);
    const MaskComponent water = regionComponent(MaskKind::water, {"sea", "water"});
    // A region whose selectors have all been removed has an outcome of its own, distinct from
    // unavailable and absent.
    const MaskComponent cleared = regionComponent(MaskKind::vegetation, {});
    f.setLayers({{sky}, {water, cleared}});
    ASSERT_TRUE(f.settledOutcome(water));
    ASSERT_TRUE(f.settledOutcome(sky));
    EXPECT_EQ(*f.segmentation().outcome(water), EditorSegmentationOutcome::unavailable(kWaterWithoutModel));
    EXPECT_EQ(*f.segmentation().outcome(sky), EditorSegmentationOutcome::present());
    EXPECT_EQ(*f.settledOutcome(cleared), EditorSegmentationOutcome::cleared());
    EXPECT_EQ(f.segmentation().sceneAnalysesStarted(), 1);  // one analysis for sky and water
    // Sky's reason, when it has one, is the workspace's notice rather than its component's.
    EXPECT_FALSE(f.model->masks().segmentationUnavailableMessage(sky));
    EXPECT_FALSE(f.model->masks().isSkySegmentationAbsent());
    EXPECT_FALSE(f.model->masks().skySegmentationUnavailableMessage());
    EXPECT_EQ(f.model->masks().segmentationUnavailableMessage(water), kWaterWithoutModel);

    // The sky's mask reaches the render, keyed by its component.
    const editing::ComponentMaskMap masks = f.segmentation().componentMasks();
    ASSERT_TRUE(masks.contains(sky.id));
    EXPECT_FALSE(editing::isBlankMaskBitmap(masks.at(sky.id)));

    // A later selector of the same source reuses the cached analysis.
    const MaskComponent river = regionComponent(MaskKind::water, {"river"});
    // Water's first key has been answered already and river makes a second one. The analysis count
    // staying at 1 shows that the cache belongs to the source and not to the key.
    f.setLayers({{sky}, {water, river}});
    EXPECT_TRUE(f.settledOutcome(river));
    EXPECT_EQ(f.segmentation().sceneAnalysesStarted(), 1);

    // A new source forgets masks, outcomes and the analysis.
    f.model->installSourcesForTesting(f.model->proxySource(), f.model->proxySource(), f.model->settleSource());
    EXPECT_FALSE(f.segmentation().outcome(sky));
    // Scheduling a preview asks for the masks again, and the emptied cache forces the second
    // analysis.
    f.model->schedulePreviewRender();
    EXPECT_TRUE(f.settledOutcome(sky));
    EXPECT_EQ(f.segmentation().sceneAnalysesStarted(), 2);
}

// An analysis without a grid gives neither a composed mask nor a grid mask: whatever the model's
// status, the key is unavailable for want of a bitmap and keeps a blank mask.
TEST(EditorSegmentation, AMaskThatCannotBeMadeIsUnavailableWhateverTheModelSaid)
{
    // No editor fixture creates the application here, and waiting on a coroutine runs an event
    // loop that needs one.
    testing::ensureApplication();
    using Status = editing::QXSceneModelStatus;
    const EditorSegmentationKey water{MaskKind::water, {"sea"}}, grass{MaskKind::vegetation, {"grass"}};
    for (const Status& status : {Status::available(), Status::cancelled(),
                                 Status::unavailable("DETR model is missing from the application bundle.")}) {
        SCOPED_TRACE(int(status.value));
        editing::QXSceneAnalysis::Result analysis;
        // Only the status is set, so the grid stays empty in all three rounds.
        analysis.modelStatus = status;
        EditorMaskProducerInputs inputs;
        inputs.keys = {water, grass};
        inputs.proxy = std::make_shared<editing::FloatImage>(40, 30);
        // With an analysis supplied as cached, the producer has no need of an engine.
        inputs.cachedAnalysis = std::make_shared<const editing::QXSceneAnalysis::Result>(analysis);
        const EditorSegmentationOutput output = QCoro::waitFor(makeSegmentationOutput(inputs));
        for (const auto& [key, name] : {std::pair{water, "Water"}, std::pair{grass, "Vegetation"}}) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(output.outcomes.contains(key));
            // Even in the round with a missing model the message speaks of the bitmap: the failure
            // to make the mask takes precedence over the model's own reason.
            EXPECT_EQ(output.outcomes.at(key),
                      EditorSegmentationOutcome::unavailable(
                          QString::fromUtf8(name) +
                          QStringLiteral(" selection is unavailable because scene analysis could not be completed. "
                                         "The mask bitmap could not be created.")));
            const editing::ImageHandle mask = output.masks.at(key);
            EXPECT_EQ(std::pair(int64_t(mask->width()), int64_t(mask->height())), analysisMaskSize(40, 30));
            EXPECT_TRUE(editing::isBlankMaskBitmap(mask));
        }
    }
}

// Covers the three answers a subject can get: a failure is unavailable, an empty mask is absent,
// and a single marked pixel is enough to be present.
TEST(EditorSegmentation, AFailedSubjectAnalysisIsUnavailableNotAbsent)
{
    SegmentationFixture f;
    const MaskComponent subject(MaskKind::subject);
    f.setLayers({{subject}});
    const std::optional<EditorSegmentationOutcome> outcome = f.settledOutcome(subject);
    ASSERT_TRUE(outcome);
    // Without the model file the outcome says which file goes where.
    EXPECT_EQ(*outcome, EditorSegmentationOutcome::unavailable(
                            QStringLiteral("Subject and Background masks need the foreground-instance model: put "
                                           "ForegroundInstanceSegmentation.onnx in ") +
                            QString::fromStdString(f.models.path().string()) +
                            QStringLiteral(" and open the photo again.")));

    // A subject analysis that finds nothing is absence; one that finds something is presence.
    for (const bool found : {false, true}) {
        // A fresh editor for each round, so the second answer cannot come from the first one's
        // cache.
        SegmentationFixture g;
        g.segmentation().setSubjectAnalysis([found](editing::ImageHandle proxy) {
            std::vector<uint8_t> bytes(size_t(proxy->width() * proxy->height()), 0);
            if (found)
                bytes[0] = 255;
            // The future is already fulfilled when it is returned; its shared state outlives this
            // local promise.
            std::promise<EditorSubjectAnalysisResult> done;
            done.set_value({maskImageOf(bytes, proxy->width(), proxy->height()), {}});
            return done.get_future();
        });
        const MaskComponent background(MaskKind::background);
        EXPECT_FALSE(g.model->masks().isSubjectSegmentationAbsent());  // nothing has run yet
        g.setLayers({{background}});
        EXPECT_EQ(*g.settledOutcome(background), found ? EditorSegmentationOutcome::present() : EditorSegmentationOutcome::absent());
        // Background shares the subject's key, and only a scene region answers for its own classes.
        EXPECT_EQ(g.model->masks().isSubjectSegmentationAbsent(), !found);
        EXPECT_FALSE(g.model->masks().isSegmentationAbsent(background));
        // The empty key is filed under subject although the layer holds a background component,
        // and only when nothing was found.
        EXPECT_EQ(g.segmentation().emptyKeys().contains({MaskKind::subject, {}}), !found);
    }
}

// Two layers hold equal land selectors in separate components, which give one key and so one
// message. The sky is found and adds none.
TEST(EditorSegmentation, SavePreparationReportsEachUnavailableMessageOnce)
{
    SegmentationFixture f;
    const MaskComponent a = regionComponent(MaskKind::land, {"foo"}), b = regionComponent(MaskKind::land, {"foo"});
    const MaskComponent water = regionComponent(MaskKind::water, {"sea"});
    const MaskComponent sky(MaskKind::sky);
    f.setLayers({{a}, {b, water}, {sky}});
    const EditorSegmentation::Preparation prepared = QCoro::waitFor(f.segmentation().prepareMasks());
    EXPECT_FALSE(prepared.sourceChanged);
    EXPECT_EQ(prepared.messages,
              (QStringList{QStringLiteral("This mask uses land selectors this version of Ovelmere does not recognize: “foo”. "
                                          "The mask was left inactive instead of being mistaken for photographic absence."),
                           kWaterWithoutModel}));
    EXPECT_TRUE(prepared.masks.contains(sky.id));
    // Unavailable components still get an entry in the prepared masks, so their layers are handed
    // a mask instead of nothing.
    EXPECT_TRUE(prepared.masks.contains(a.id) && prepared.masks.contains(b.id));
}

// People and objects are resolved only for a list that holds one, and after its other masks:
// while the stored person's analysis is held, a water layer is prepared at once, and a list with
// the person computes its subject first and then waits for the person.
TEST(EditorSegmentation, PreparationResolvesPeopleOnlyForAListThatHoldsOneAndLast)
{
    HeldFixture h;
    const MaskComponent water = regionComponent(MaskKind::water, {"sea"});
    const MaskComponent subject(MaskKind::subject);
    const MaskComponent person(MaskKind::person);
    h.f.setLayers({{water}, {subject}, {person}});  // the run's subject and the person's analysis are held
    // Both held calls must have arrived before the counts below are used as a baseline.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.held.faceSearches > 0 && h.held.subjectCallCount() == 1; }, 10000));

    // Given a list, preparation looks at those components alone, so the subject and person stored
    // in the recipe do not delay the water.
    QCoro::Task<EditorSegmentation::Preparation> waterOnly = h.f.segmentation().prepareMasks(std::vector{water});
    ASSERT_TRUE(QTest::qWaitFor([&] { return waterOnly.isReady(); }, 10000));
    const EditorSegmentation::Preparation preparedWater = QCoro::waitFor(std::move(waterOnly));
    EXPECT_EQ(preparedWater.messages, QStringList{kWaterWithoutModel});

    // Its subject is asked for before it first waits: before any person work.
    const int subjectCalls = h.held.subjectCallCount();
    QCoro::Task<EditorSegmentation::Preparation> withPerson = h.f.segmentation().prepareMasks(std::vector{subject, person});
    // Checked without running the event loop in between, so the call must have been made before
    // the coroutine first suspended.
    ASSERT_EQ(h.held.subjectCallCount(), subjectCalls + 1);
    h.held.answerSubject(size_t(subjectCalls));  // the other runs' subjects stay held
    // The held answer is a failure, but a failure is an outcome too and lets the preparation move
    // on to the person.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.f.segmentation().outcome(subject).has_value(); }, 10000));
    EXPECT_FALSE(withPerson.isReady());  // it waits for the person
    h.held.releasePeople();
    ASSERT_TRUE(QTest::qWaitFor([&] { return withPerson.isReady(); }, 10000));
    const EditorSegmentation::Preparation prepared = QCoro::waitFor(std::move(withPerson));
    EXPECT_FALSE(prepared.sourceChanged);
    EXPECT_TRUE(prepared.masks.contains(subject.id));
    EXPECT_TRUE(prepared.masks.contains(person.id));
    EXPECT_EQ(h.held.faceSearches, 2);  // the stored person's analysis, then the preparation's own
}

// A preparation belongs to the source it started with. If that is replaced on the way, it returns
// no masks at all, so that masks of one photo cannot be saved onto another.
TEST(EditorSegmentation, ANewProxyDuringPreparationRefusesItsMasks)
{
    SegmentationFixture f;
    const MaskComponent sky(MaskKind::sky);
    f.setLayers({{sky}});
    // Drops whatever the run started by setLayers may have cached, so the preparation has to wait
    // for a new analysis.
    f.model->installSourcesForTesting(f.model->proxySource(), f.model->proxySource(), f.model->settleSource());
    QCoro::Task<EditorSegmentation::Preparation> preparing = f.segmentation().prepareMasks();
    // The preparation now waits for its analysis; the source is replaced before it lands.
    f.model->installSourcesForTesting(f.model->proxySource(), f.model->proxySource(), f.model->settleSource());
    const EditorSegmentation::Preparation prepared = QCoro::waitFor(std::move(preparing));
    EXPECT_TRUE(prepared.sourceChanged);
    EXPECT_TRUE(prepared.masks.empty());
    EXPECT_EQ(prepared.messages, QStringList{QStringLiteral("The source photograph changed while its masks were being prepared.")});
}

}  // namespace
}  // namespace ovelmere
