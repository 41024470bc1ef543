/*
 * Takes people, objects and their regions from the chooser session to stored mask components, and
 * on to the replay that finds them again after the photo is reopened. Tiny models that respond to
 * plain red and green give predictable instances in a generated two-figure photo. A session runs
 * an analysis, collects a selection and commits it to the recipe as an undo step; the stored
 * anchors and model versions later decide whether a component resolves or goes inactive with a
 * reason. Most tests drive the controller directly, while the later ones go through the chooser
 * panel, the workspace menu and mouse events in a full window. Analysis, labels and overlays
 * finish at different times, so each is waited for separately.
 */
#include "app/editor/model/EditorSemanticInstances.h"

#include <atomic>
#include <filesystem>
#include <future>

#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>
#include <gtest/gtest.h>

#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorFutures.h"
#include "app/editor/masks/EditorMaskOverlay.h"
#include "app/editor/masks/EditorMaskingWorkspace.h"
#include "app/editor/masks/EditorSemanticChooserSheet.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/EditorSegmentation.h"
#include "app/editor/model/EditorWhiteBalancePicker.h"
#include "app/editor/tests/EditorTestFixture.h"
#include "app/editor/window/EditorOpenGuard.h"
#include "app/editor/window/FloatingImageEditorContentView.h"
#include "app/editor/window/FloatingImageEditorWindowController.h"
#include "app/infrastructure/testing/PoolHold.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "platform/ml/testing/TinyOnnxModels.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
using editing::MaskKind;
using editing::PersonRegion;
using Status = editing::SemanticReplayStatus;
using Controller = EditorSemanticInstanceController;

// The upper limit in milliseconds for one wait; qWaitFor returns as soon as its condition holds,
// so passing tests do not spend it.
constexpr int kWait = 30000;

// A 400 x 200 black photo: a green figure on the left, a red one on the right.
void writeTwoFigures(const fs::path& path, bool withFigures = true)
{
    // As fractions of the photo, green covers 0.1 to 0.3 across and red 0.6 to 0.9, both from 0.2
    // to 0.9 down. The tests probe green at (0.2, 0.5), red at (0.75, 0.5), and bare ground at
    // (0.02, 0.02) or (0.5, 0.05).
    QImage photo(400, 200, QImage::Format_RGB32);
    photo.fill(Qt::black);
    // Without figures the photo keeps its size and stays black, so a test can overwrite the file
    // and reopen it as the same photo with nobody in it.
    for (int y = 40; y < 180 && withFigures; ++y) {
        for (int x = 40; x < 120; ++x)
            photo.setPixel(x, y, qRgb(0, 255, 0));
        for (int x = 240; x < 360; ++x)
            photo.setPixel(x, y, qRgb(255, 0, 0));
    }
    // A fatal assertion leaves just this helper; the calling test carries on with the failure
    // recorded.
    ASSERT_TRUE(photo.save(QString::fromStdString(path.string()), "JPEG", 95));
}

// Instance models that find a person (or object) where a pixel is red and one where it is green,
// and a region model that reads red as hair and green as clothes.
struct InstanceModels {
    testing::TempDir folder;
    testing::TempDir empty;
    // The number of face rectangles the search reports, read on each search. A test sets it before
    // it opens the chooser; the copies are identical because their count is what matters.
    std::atomic<int> faces{0};
    editing::SegmentationService service{folder.path(), [this](const editing::FloatImage&, std::string&) {
                                             return std::optional(std::vector<editing::StoredRect>(
                                                 size_t(faces.load()), editing::StoredRect{0.15, 0.25, 0.05, 0.1}));
                                         }};
    // The same kind of service over a folder that stays empty, for the tests in which the model
    // file is not there.
    editing::SegmentationService missing{empty.path(), [](const editing::FloatImage&, std::string&) {
                                             return std::optional(std::vector<editing::StoredRect>{});
                                         }};
    editing::PersonRegionRuntimeStore regions{folder.path()};
    editing::PersonRegionRuntimeStore noRegions{empty.path()};

    InstanceModels()
    {
        // Channel 0 computes 2 x red - 1 and channel 1 computes 2 x green - 1. A green pixel gives
        // -1 and 1, a red one 1 and -1, and black -1 in both; the six other channels stay at -1.
        std::vector<std::vector<float>> weights(8, {0, 0, 0});
        std::vector<float> bias(8, -1);
        weights[0] = {2, 0, 0};
        weights[1] = {0, 2, 0};
        // The person and foreground models share these weights, so the same two figures serve as
        // people and as objects.
        for (const char* name : {"PersonInstanceSegmentation.onnx", "ForegroundInstanceSegmentation.onnx"})
            testing::writeChannelMixModel(folder / name, "masks", editing::SegmentationService::kModelSide, weights, bias);
        // One row of class weights each for red, green and blue, then the biases. Red lifts class
        // 1 to 6 and green lifts class 4 to 6. Classes 2 and 3 have no weights and a bias of -10,
        // so they cannot win for any colour, which leaves body skin unidentified.
        testing::writePixelClassifierModel(folder / "MediaPipeSelfieMulticlass.onnx", "input_29", "Identity", 256,
                                           {{0, 6, 0, 0, 0, 0}, {0, 0, 0, 0, 6, 0}, {0, 0, 0, 0, 0, 6}},
                                           {0, 0, -10, -10, 0, 0});
    }
};

// An editor that can be closed and reopened on the same record, with its recipe and labels carried
// over by storage. Services and undo stack are declared before the model and outlive it.
struct Editor {
    InstanceModels models;
    testing::EditorFixture fixture;
    QUndoStack undo;
    coreapi::ImageRecord record;
    std::unique_ptr<FloatingImageEditorModel> model;

    // Which services the model gets is decided before it is opened. A test that changes a service
    // pointer later has to close and reopen for the change to count.
    explicit Editor(bool withModels = true, bool withFigures = true)
    {
        fixture.services.instanceSegmentation = withModels ? &models.service : &models.missing;
        fixture.services.personRegions = withModels ? &models.regions : &models.noRegions;
        writeTwoFigures(fixture.dir / "photos" / "two.jpg", withFigures);
        record = fixture.photo("two.jpg");
        open();
    }
    ~Editor() { close(); }
    void open()
    {
        model = fixture.openModel(record, &undo);
        // The chooser lives in the mask tool, and leaving that tool closes it, so each test starts
        // inside it.
        model->setActiveTool(EditorTool::mask);
    }
    // Every analysis has answered and the recipe is stored before the model goes.
    void close()
    {
        // Makes closing twice harmless; the destructor closes again whatever a test left behind.
        if (!model)
            return;
        // A timeout in here fails the test but returns to this method, so the orderly shutdown
        // still takes place.
        waitIdle();
        model->stopBackgroundWork();
        model->closeRecipePersistence();
        model.reset();
        // With the model gone no new waits start. Draining the pool and then the label store
        // leaves nothing running against the fixture, and the names are stored by the time a test
        // reads them.
        editorWaitPool().waitForDone();
        fixture.labels.waitForIdle();
    }
    void waitIdle()
    {
        // Choosing regions starts work of its own after the instance analysis, so both must be
        // idle.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !instances().analysisRunning() && !instances().personRegionPreparationRunning(); },
                                    kWait));
    }
    Controller& instances() { return model->semanticInstances(); }
    // Dereferences without a check: it may be called only while a chooser is open, and a commit, a
    // cancel or leaving the mask tool ends that.
    const EditorSemanticChooserSession& session() { return *instances().session(); }
    // Opens the chooser and waits for its analysis and headshots.
    void choose(MaskKind kind, EditorSemanticMaskIntent intent = EditorSemanticMaskIntent::createLayer())
    {
        instances().beginSession(kind, intent);
        ASSERT_TRUE(instances().session());
        // The session's message doubles as the progress signal: once it is no longer the analysing
        // text, a result or an error is in. Stored labels load separately, so tests that need them
        // wait again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !instances().session() || session().message != "Analyzing the photograph…"; }, kWait));
    }
    // The reference points into the model's current recipe. Tests copy the ids and components they
    // want to compare after a later change.
    const editing::MaskLayer& layer(size_t index) { return model->recipe().maskLayers.at(index); }
    // The stack's index is the number of applied steps, so the latest one is at index - 1. With
    // nothing applied Qt returns an empty text.
    QString lastUndo() { return undo.text(undo.index() - 1); }
    // The resolved mask's value at a point of the photo (fractions), 0…255.
    int maskAt(const editing::MaskComponent& component, double x, double y)
    {
        const editing::ComponentMaskMap masks = instances().resolvedMasksByComponent();
        const auto found = masks.find(component.id);
        // -1 tells a component without a mask from one whose mask is 0 at that point, so expecting
        // 0 also proves that an empty mask was supplied.
        if (found == masks.end())
            return -1;
        const editing::FloatImage& mask = *found->second;
        // Fractions become indices by truncation: 0.75 of a mask 400 wide is column 300. A
        // fraction of 1 would fall outside.
        return int(std::lround(mask.pixel(int(x * double(mask.width())), int(y * double(mask.height())))[0] * 255));
    }
};

// Follows one person through the whole life of a mask: chosen, named, committed, closed, replayed
// from storage and finally widened to a second person.
TEST(EditorSemanticInstances, TwoPeopleAreLabelledByPlaceNamedAndCommittedAsOneStep)
{
    Editor e;
    e.choose(MaskKind::person);
    ASSERT_EQ(e.session().message, "2 people detected.");
    EXPECT_FALSE(e.session().messageIsError);
    ASSERT_TRUE(e.session().analysis);
    EXPECT_TRUE(e.instances().headshot(0).has_value());
    // Labels come from the store after the analysis has answered, so a finished analysis does not
    // mean that they are there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return e.instances().personLabels().size() == 2; }, kWait));
    EXPECT_EQ(Controller::defaultName(e.instances().personLabels()[0]), "Person 1 — Left");
    EXPECT_EQ(Controller::defaultName(e.instances().personLabels()[1]), "Person 2 — Right");
    // The short name leaves out the place; the identity line keeps it, which still tells two
    // people apart once they are renamed.
    EXPECT_EQ(e.instances().displayName(0), "Person 1");
    EXPECT_EQ(e.instances().identityText(1), "Person 2 — Right");

    // A typed name is stored trimmed; the same name again changes nothing.
    e.instances().renamePerson(0, QStringLiteral("  Anna \n"));
    EXPECT_EQ(e.instances().customName(0), std::optional<std::string>("Anna"));
    EXPECT_EQ(e.instances().displayName(0), "Anna");
    const std::vector<EditorPersonLabel> named = e.instances().personLabels();
    e.instances().renamePerson(0, QStringLiteral("Anna"));
    // The whole label list is compared, so no other field may change either.
    EXPECT_EQ(e.instances().personLabels(), named);

    // Selection lines; a single toggle clears "all detected people".
    e.instances().togglePerson(0);
    EXPECT_EQ(e.session().message, "1 selected.");
    e.instances().selectAllPeople();
    EXPECT_EQ(e.session().message, "All 2 selected.");
    EXPECT_TRUE(e.session().selectsAllPeople);
    // Person 1 was part of "all", so the toggle takes it out and leaves offset 0 as an explicit
    // selection.
    e.instances().togglePerson(1);
    EXPECT_FALSE(e.session().selectsAllPeople);
    EXPECT_EQ(e.session().selectedOffsets, (std::set<int>{0}));

    // The region step starts with Entire Person selected. That choice needs no region masks, so
    // the selection can be applied below while the preparation is still running.
    e.instances().continueToRegions();
    ASSERT_TRUE(e.instances().isChoosingPersonRegions());
    EXPECT_EQ(e.session().selectedPersonRegions, (std::set<PersonRegion>{PersonRegion::entirePerson}));
    EXPECT_EQ(e.instances().applyTitle(), "Create Person Mask");
    // Separate masks make sense from two people upwards, and one is selected here.
    EXPECT_FALSE(e.instances().offersSeparateMasks());
    // Layer, component and selection have to arrive as a single undo step, so the count is
    // compared and not only the text.
    const int steps = e.undo.count();
    e.instances().applySelection(false);
    EXPECT_FALSE(e.instances().session());
    EXPECT_EQ(e.undo.count(), steps + 1);
    EXPECT_EQ(e.lastUndo(), "Add People Mask");
    ASSERT_EQ(e.model->recipe().maskLayers.size(), 1u);
    EXPECT_EQ(e.layer(0).name, "Anna");
    EXPECT_EQ(e.model->masks().selectedLayerID(), e.layer(0).id);
    // Copied, because the person is looked up again after the editor has been closed and reopened.
    const editing::MaskComponent person = e.layer(0).components.at(0);
    EXPECT_EQ(person.semanticMaskVersion, std::optional<std::string>("vision-person-instance-rev1-encoded-anchor-v1"));
    // Entire Person is stored as an empty region set without a region model version, so replaying
    // it does not depend on the region model.
    EXPECT_TRUE(person.personRegions.empty());
    EXPECT_FALSE(person.personModelVersion);
    EXPECT_EQ(e.instances().componentSummary(person), "Anna — Entire Person");
    // The commit resolves the new mask from the analysis in hand: the left figure only.
    EXPECT_EQ(e.instances().replayStatus(e.layer(0).id, person.id), Status::resolved);
    // The probe on the green figure must be nearly full, while 0 on the red one proves that a mask
    // is there and leaves that person out.
    EXPECT_GT(e.maskAt(person, 0.2, 0.5), 200);
    EXPECT_EQ(e.maskAt(person, 0.75, 0.5), 0);

    // Reopened, the stored mask is found again in a fresh analysis and the name is kept.
    e.close();
    // Both people have stored labels although only one was given a name.
    EXPECT_EQ(e.fixture.labels.labelsNow(e.record.filePath).size(), 2u);
    e.open();
    // Saving and flattening wait for the stored mask.
    const EditorSegmentation::Preparation prepared = QCoro::waitFor(e.model->segmentation().prepareMasks());
    EXPECT_TRUE(prepared.masks.contains(person.id));
    EXPECT_TRUE(prepared.messages.isEmpty());
    e.model->schedulePreviewRender();
    const editing::Uuid layerID = e.layer(0).id;
    ASSERT_TRUE(QTest::qWaitFor([&] { return e.instances().replayStatus(layerID, person.id).has_value(); }, kWait));
    EXPECT_EQ(e.instances().replayStatus(layerID, person.id), Status::resolved);
    EXPECT_GT(e.maskAt(person, 0.2, 0.5), 200);
    // An update session takes its selection from the stored anchors, matched against the new
    // analysis, which is why offset 0 is selected before any toggle.
    e.choose(MaskKind::person, EditorSemanticMaskIntent::update(layerID, person.id));
    EXPECT_EQ(e.session().selectedOffsets, (std::set<int>{0}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return e.instances().personLabelsLoaded(); }, kWait));
    EXPECT_EQ(e.instances().displayName(0), "Anna");
    EXPECT_EQ(e.instances().identityText(0), "Person 1 — Left");
    // Adding the second person renames the layer and keeps the component.
    e.instances().togglePerson(1);
    e.instances().continueToRegions();
    EXPECT_EQ(e.instances().applyTitle(), "Apply People & Regions");
    // Two people are selected now, but an update changes one existing component and so cannot be
    // split into several masks.
    EXPECT_FALSE(e.instances().offersSeparateMasks());
    e.waitIdle();
    e.instances().applySelection(false);
    EXPECT_EQ(e.lastUndo(), "Change People");
    EXPECT_EQ(e.layer(0).name, "2 People");
    // The component keeps its id while its anchors grow from one to two, so whatever refers to it
    // stays valid.
    EXPECT_EQ(e.layer(0).components.at(0).id, person.id);
    EXPECT_EQ(e.layer(0).components.at(0).semanticAnchors.size(), 2u);
    EXPECT_GT(e.maskAt(e.layer(0).components.at(0), 0.75, 0.5), 200);
}

// Names typed while the stored labels are still being read are saved once the read answers,
// also when the store had none and the new labels already read as the typed ones.
TEST(EditorSemanticInstances, NamesTypedBeforeTheLabelsAreReadAreSaved)
{
    Editor e;
    // The store's worker is held, so the chooser's read of the labels waits behind it.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // A write for an unrelated path whose callback blocks the worker; the photo's own labels are
    // left alone.
    e.fixture.labels.setLabels({}, "/elsewhere.jpg", [released] { released.wait(); });
    e.choose(MaskKind::person);
    ASSERT_EQ(e.session().message, "2 people detected.");
    e.instances().renamePerson(0, QStringLiteral("Anna"));
    e.instances().renamePerson(1, QStringLiteral("Ben"));
    // Typed names show at once and do not wait for the store.
    EXPECT_EQ(e.instances().displayName(1), "Ben");
    release.set_value();
    // Reads the store itself and not the controller, since the controller would show the names
    // even if they had not been saved.
    const auto storedNames = [&] {
        std::vector<std::optional<std::string>> names;
        for (const EditorPersonLabel& label : e.fixture.labels.labelsNow(e.record.filePath))
            names.push_back(label.customName);
        return names;
    };
    const std::vector<std::optional<std::string>> typed{"Anna", "Ben"};
    EXPECT_TRUE(QTest::qWaitFor([&] { return storedNames() == typed; }, kWait)) << storedNames().size();
}

// Goes through the messages a user can meet when the result is doubtful, empty or impossible.
TEST(EditorSemanticInstances, FaceCountsMissingModelsAndLostPeopleAreSaidInTheirWords)
{
    {
        Editor e;
        // Three faces against two person masks: the extra face is what adds the warning. The two
        // masks can still be chosen.
        e.models.faces = 3;
        e.choose(MaskKind::person);
        EXPECT_EQ(e.session().message,
                  "2 person masks detected. Vision also found 3 faces, so the People result may be incomplete.");
        // Committing with nobody chosen refuses and changes nothing.
        const int steps = e.undo.count();
        // Commits straight from the people step. With no selection the session stays open and
        // shows the refusal as an error.
        e.instances().commitSession(false);
        EXPECT_EQ(e.session().message, "Choose an instance before creating the mask.");
        EXPECT_TRUE(e.session().messageIsError);
        EXPECT_EQ(e.undo.count(), steps);
        e.instances().togglePerson(1);
        e.instances().commitSession(false);
        ASSERT_EQ(e.model->recipe().maskLayers.size(), 1u);
        // Nobody was renamed, so the layer gets the plain word and not "Person 2".
        EXPECT_EQ(e.layer(0).name, "Person");

        // The photo no longer shows anyone: the stored person is inactive, with the reason.
        e.close();
        // The photo is overwritten between closing and opening, so the stored anchors meet an
        // analysis that finds nobody.
        writeTwoFigures(e.record.filePath, false);
        e.open();
        e.model->schedulePreviewRender();
        const editing::Uuid layerID = e.layer(0).id, componentID = e.layer(0).components.at(0).id;
        ASSERT_TRUE(QTest::qWaitFor([&] { return e.instances().replayStatus(layerID, componentID).has_value(); }, kWait));
        const Status status = *e.instances().replayStatus(layerID, componentID);
        EXPECT_EQ(status, Status::noInstances);
        EXPECT_EQ(Controller::replayStatusMessage(status),
                  "No matching instances were found. This component is inactive until you update it.");
        // The mask exists and is empty: the component contributes nothing instead of covering the
        // whole photo.
        EXPECT_EQ(e.maskAt(e.layer(0).components.at(0), 0.75, 0.5), 0);
        // The mask list says so under the component.
        e.model->masks().setSelectedLayerID(layerID);
        EditorMaskingWorkspace workspace(*e.model);
        ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.findChild<QLabel*>(QStringLiteral("editorSemanticReplayStatus")); }, kWait));
        EXPECT_EQ(workspace.findChild<QLabel*>(QStringLiteral("editorSemanticReplayStatus"))->text(),
                  "No matching instances were found. This component is inactive until you update it.");
        // The same photo in a new chooser: finding nobody is an answer here, worded differently
        // from the failed analysis below.
        e.choose(MaskKind::person);
        EXPECT_EQ(e.session().message, "No people were detected. No mask was created.");
    }
    {
        // Without the instance models each chooser's analysis fails, naming the file it needs and the folder.
        Editor e(false);
        // The messages name the folder that was searched, which is this temporary one.
        const QString folder = QString::fromStdString(e.models.empty.path().string());
        e.choose(MaskKind::person);
        EXPECT_EQ(e.session().message, "Instance analysis failed: Select People needs the person-instance model: put "
                                       "PersonInstanceSegmentation.onnx in " + folder + " and choose it again.");
        EXPECT_TRUE(e.session().messageIsError);
        // A click on an object chooser whose analysis failed keeps the failure.
        e.choose(MaskKind::object);
        const QString failed = e.session().message;
        EXPECT_EQ(failed, "Instance analysis failed: Select Object needs the foreground-instance model: put "
                          "ForegroundInstanceSegmentation.onnx in " + folder + " and choose it again.");
        // A click must not replace the reason with a hint to try again, since another click could
        // not succeed.
        e.instances().selectObject({0.5, 0.5});
        EXPECT_EQ(e.session().message, failed);
        e.instances().cancelSession();
        EXPECT_FALSE(e.instances().session());
    }
}

// A failed background analysis marks the stored person as finding no one, inactive until the user
// updates it, and its mask is empty.
TEST(EditorSemanticInstances, AFailedAnalysisMarksAStoredPersonInactive)
{
    Editor e;
    e.choose(MaskKind::person);
    e.instances().togglePerson(0);
    e.instances().commitSession(false);
    ASSERT_EQ(e.model->recipe().maskLayers.size(), 1u);
    const editing::Uuid layerID = e.layer(0).id, componentID = e.layer(0).components.at(0).id;

    // Reopened without the person-instance model.
    e.close();
    e.fixture.services.instanceSegmentation = &e.models.missing;
    e.open();
    // Asks again on each poll, so the wait does not depend on the photo being ready at the first
    // call.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            e.instances().scheduleMissingResolutions();
            return e.instances().replayStatus(layerID, componentID).has_value();
        },
        kWait));
    // The stored component gets the same status as when an analysis ran and found nobody; the file
    // name and folder appear only in the chooser's own message.
    EXPECT_EQ(e.instances().replayStatus(layerID, componentID), Status::noInstances);
    EXPECT_EQ(Controller::replayStatusMessage(Status::noInstances),
              "No matching instances were found. This component is inactive until you update it.");
    EXPECT_EQ(e.maskAt(e.layer(0).components.at(0), 0.2, 0.5), 0);
}

// A Subject mask reads the foreground-instance model: with it the figures are the subject; without
// it the mask says which file goes where.
TEST(EditorSemanticInstances, TheSubjectIsTheForegroundInstancesAndItsMissingModelIsNamed)
{
    for (const bool withModels : {true, false}) {
        Editor e(withModels);
        // The subject is computed from the proxy image, so the layer is added once that is loaded.
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(e.model->proxySource()); }, kWait));
        e.model->masks().addMaskLayer(MaskKind::subject);
        const editing::MaskComponent subject = e.layer(0).components.at(0);
        e.model->schedulePreviewRender();
        ASSERT_TRUE(QTest::qWaitFor([&] { return e.model->segmentation().outcome(subject).has_value(); }, kWait));
        const EditorSegmentationOutcome outcome = *e.model->segmentation().outcome(subject);
        if (withModels) {
            EXPECT_EQ(outcome, EditorSegmentationOutcome::present());
            const editing::ComponentMaskMap masks = e.model->segmentation().componentMasks();
            ASSERT_TRUE(masks.contains(subject.id));
            const editing::FloatImage& mask = *masks.at(subject.id);
            // Reads the first channel on its 0 to 1 scale. The limits of 0.8 and 0.2 leave room
            // for compression and resampling.
            const auto at = [&](double x, double y) {
                return mask.pixel(int(x * double(mask.width())), int(y * double(mask.height())))[0];
            };
            EXPECT_GT(at(0.2, 0.5), 0.8f) << "the green figure";
            EXPECT_GT(at(0.75, 0.5), 0.8f) << "the red figure";
            EXPECT_LT(at(0.5, 0.05), 0.2f) << "the black ground";
        } else {
            EXPECT_EQ(outcome, EditorSegmentationOutcome::unavailable(
                                   "Subject and Background masks need the foreground-instance model: put "
                                   "ForegroundInstanceSegmentation.onnx in " +
                                   QString::fromStdString(e.models.empty.path().string()) +
                                   " and open the photo again."));
        }
    }
}

// Two tools would otherwise claim the next click on the photo: the white balance picker of a mask
// and the object chooser.
TEST(EditorSemanticInstances, OpeningAChooserEndsAMaskScopedWhiteBalancePick)
{
    Editor e;
    ASSERT_TRUE(QTest::qWaitFor([&] { return e.model->proxySource() && !e.model->displayImage().isNull(); }, kWait));
    EditorMaskModel& masks = e.model->masks();
    // A radial gradient needs no analysis, so the layer is ready for the picker at once.
    masks.addMaskLayer(MaskKind::radialGradient);
    const editing::Uuid layer = *masks.selectedLayerID();
    e.model->whiteBalance().armWhiteBalancePicker(EditorWhiteBalanceScope::mask(layer));
    ASSERT_TRUE(e.model->whiteBalance().whiteBalanceTarget());
    e.instances().beginSession(MaskKind::object, EditorSemanticMaskIntent::addComponent(layer, editing::MaskCombineMode::add));
    EXPECT_FALSE(e.model->whiteBalance().whiteBalanceTarget());
    // A reference to the live value, read after the session has begun. Another tool may be armed
    // by then; it just must not be the picker.
    const std::optional<EditorMaskCanvasTool>& tool = masks.activeCanvasTool();
    EXPECT_FALSE(tool && tool->kind == EditorMaskCanvasTool::Kind::whiteBalance);
    // Lets the analysis finish before the session is cancelled, so that it does not run on into
    // the teardown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !e.instances().analysisRunning(); }, kWait));
    e.instances().cancelSession();
}

// Objects have no selection step: a hit commits at once and closes the session, and a miss leaves
// it open for another try.
TEST(EditorSemanticInstances, AnObjectIsChosenByAClickInsideIt)
{
    Editor e;
    e.instances().beginSession(MaskKind::object, EditorSemanticMaskIntent::createLayer());
    EXPECT_TRUE(e.model->isCanvasToolArmed());  // the click picks on the photo
    // The analysis cannot answer before the event loop runs.
    e.instances().selectObject({0.75, 0.5});
    EXPECT_EQ(e.session().message, "Still analyzing the photograph — one moment.");
    EXPECT_FALSE(e.session().messageIsError);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !e.instances().analysisRunning(); }, kWait));
    // The early click is not remembered. Once the analysis is in, the session asks for a click
    // instead of acting on the old one.
    EXPECT_EQ(e.session().message, "Click the object in the photograph.");
    e.instances().selectObject({0.02, 0.02});
    EXPECT_EQ(e.session().message, "That click did not hit a detected object. Try inside the object.");
    EXPECT_TRUE(e.session().messageIsError);
    // The missed point is kept in the session, but nothing has been written to the recipe.
    EXPECT_EQ(e.session().guidancePoint, (editing::PointD{0.02, 0.02}));
    EXPECT_TRUE(e.model->recipe().maskLayers.empty());
    e.instances().selectObject({0.75, 0.5});
    EXPECT_FALSE(e.instances().session());
    // The commit also gives the canvas tool back, so the next click on the photo does not pick
    // again.
    EXPECT_FALSE(e.model->isCanvasToolArmed());
    ASSERT_EQ(e.model->recipe().maskLayers.size(), 1u);
    EXPECT_EQ(e.layer(0).name, "Object");
    EXPECT_EQ(e.lastUndo(), "Add Object Mask");
    const editing::MaskComponent object = e.layer(0).components.at(0);
    ASSERT_TRUE(object.objectGuidance);
    // The clicked point is stored with the component as a fraction of the photo, along with the
    // anchor version that replay checks.
    EXPECT_DOUBLE_EQ(object.objectGuidance->points.at(0).x, 0.75);
    EXPECT_EQ(object.semanticMaskVersion, std::optional<std::string>("vision-foreground-instance-rev1-encoded-click-anchor-v1"));
    EXPECT_EQ(e.instances().componentSummary(object), "Click-guided object");
    EXPECT_GT(e.maskAt(object, 0.75, 0.5), 200);
    // Only the clicked figure is in the mask, although the analysis found both.
    EXPECT_EQ(e.maskAt(object, 0.2, 0.5), 0);

    // Added to the layer in Intersect mode, the first of a layer with components keeps the mode.
    e.choose(MaskKind::object, EditorSemanticMaskIntent::addComponent(e.layer(0).id, editing::MaskCombineMode::intersect));
    e.instances().selectObject({0.2, 0.5});
    // The undo text follows the mode that was used, so it shows whether Intersect was kept.
    EXPECT_EQ(e.lastUndo(), "Intersect Object");
    EXPECT_EQ(e.layer(0).components.at(1).mode, editing::MaskCombineMode::intersect);

    // The first component of an empty layer is added whatever mode was asked for.
    editing::NegativeConversionRecipe withEmptyLayer = e.model->recipe();
    // Added through the recipe, since the chooser itself does not make layers without components.
    withEmptyLayer.maskLayers.emplace_back("Empty");
    e.model->setRecipe(withEmptyLayer, QStringLiteral("Empty Layer"));
    const editing::Uuid empty = e.layer(1).id;
    e.choose(MaskKind::object, EditorSemanticMaskIntent::addComponent(empty, editing::MaskCombineMode::intersect));
    e.instances().selectObject({0.75, 0.5});
    EXPECT_EQ(e.lastUndo(), "Add Object");
    ASSERT_EQ(e.layer(1).components.size(), 1u);
    // Intersecting with nothing would leave nothing, so the first component has to add.
    EXPECT_EQ(e.layer(1).components[0].mode, editing::MaskCombineMode::add);
}

// Green reads as clothes and red as hair, so each region exists on just one of the two people.
// That drives the availability lines, the separate masks and the replay after reopening.
TEST(EditorSemanticInstances, RegionsArePreparedPerPersonAndSeparateMasksMadeOnePerPerson)
{
    Editor e;
    e.choose(MaskKind::person);
    e.instances().selectAllPeople();
    e.instances().continueToRegions();
    // Checked right after the step was entered: the preparation has begun, and until it ends no
    // region claims to be available or not.
    EXPECT_TRUE(e.instances().personRegionPreparationRunning());
    EXPECT_FALSE(e.instances().regionAvailability(PersonRegion::hair));  // nothing until prepared
    ASSERT_TRUE(QTest::qWaitFor([&] { return e.session().personRegionPreparationComplete; }, kWait));
    EXPECT_FALSE(e.instances().personRegionPreparationRunning());
    EXPECT_EQ(e.session().message, "Choose the regions to include.");
    // The overlay previews what the mask will cover.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !e.model->masks().overlayImage().isNull(); }, kWait));

    // Hair replaces Entire Person; only the red figure on the right has hair.
    e.instances().toggleRegion(PersonRegion::hair);
    // Entire Person and single regions exclude each other, so choosing Hair takes the former out.
    EXPECT_EQ(e.session().selectedPersonRegions, (std::set<PersonRegion>{PersonRegion::hair}));
    EXPECT_EQ(e.instances().regionAvailability(PersonRegion::hair), QStringLiteral("Available for 1 of 2 people"));
    EXPECT_EQ(e.instances().regionAvailability(PersonRegion::clothes), QStringLiteral("Available for 1 of 2 people"));
    EXPECT_EQ(e.instances().regionAvailability(PersonRegion::bodySkin), QStringLiteral("Not identified reliably"));
    EXPECT_FALSE(e.instances().regionAvailability(PersonRegion::entirePerson));
    // Hair is missing on the left person but present on the right one, so the choice is allowed
    // with a warning.
    EXPECT_EQ(e.session().message, "Some regions were not identified reliably and will contribute nothing.");
    {
        // A narrow panel wraps a region's availability line instead of cutting it short.
        EditorSemanticChooserSheet sheet(e.instances());
        sheet.resize(700, 600);
        sheet.show();
        // Looked up again on each use, because the sheet may rebuild its rows when it changes.
        const auto hairRow = [&] { return sheet.findChild<QAbstractButton*>(QStringLiteral("editorPersonRegion-hair")); };
        ASSERT_TRUE(QTest::qWaitFor([&] { return hairRow() && hairRow()->isVisible(); }, kWait));
        // The height at 700 wide is the one-line reference that the wrapped row has to exceed.
        const int oneLine = hairRow()->height();
        sheet.resize(60, 600);
        ASSERT_TRUE(QTest::qWaitFor([&] { return hairRow() && hairRow()->width() < 160 && hairRow()->height() > oneLine; }, kWait))
            << hairRow()->width() << " wide, " << hairRow()->height() << " of " << oneLine;
    }
    // Hair was the only region, so the selection is empty now. The session does not fall back to
    // Entire Person.
    e.instances().toggleRegion(PersonRegion::hair);
    EXPECT_EQ(e.session().message, "Choose at least one region.");
    EXPECT_TRUE(e.session().messageIsError);
    const int steps = e.undo.count();
    e.instances().applySelection(false);
    EXPECT_EQ(e.undo.count(), steps);  // no region: refused
    // Nobody has body skin in this analysis. Such a choice may still be saved, unlike an empty
    // one, but the message says that it will do nothing.
    e.instances().toggleRegion(PersonRegion::bodySkin);
    EXPECT_EQ(e.session().message, "Those regions were not identified reliably; the saved mask will remain inert.");
    // Puts the selection back to Hair alone for the commit.
    e.instances().toggleRegion(PersonRegion::bodySkin);
    e.instances().toggleRegion(PersonRegion::hair);

    ASSERT_TRUE(e.instances().offersSeparateMasks());
    // True asks for one layer per person instead of one layer for both.
    e.instances().applySelection(true);
    EXPECT_EQ(e.lastUndo(), "Add People Masks");
    ASSERT_EQ(e.model->recipe().maskLayers.size(), 2u);
    EXPECT_EQ(e.layer(0).name, "Person — Hair");
    // Of the new layers the first is selected, although its mask turns out to be empty.
    EXPECT_EQ(e.model->masks().selectedLayerID(), e.layer(0).id);
    const editing::MaskComponent left = e.layer(0).components.at(0), right = e.layer(1).components.at(0);
    EXPECT_EQ(left.personModelVersion, std::optional<std::string>(Controller::kRegionModelVersion));
    EXPECT_EQ(e.instances().componentSummary(right), "1 person — Hair");
    // The left figure has no hair: an empty mask that says so; the right one masks its hair.
    EXPECT_EQ(e.instances().replayStatus(e.layer(0).id, left.id), Status::requestedPersonRegionMissingOrLowConfidence);
    EXPECT_EQ(e.instances().replayStatus(e.layer(1).id, right.id), Status::resolved);
    EXPECT_GT(e.maskAt(right, 0.75, 0.5), 200);

    // Reopened, the region masks are replayed the same way.
    e.close();
    e.open();
    e.model->schedulePreviewRender();
    // Both the layer id and the copied component come from before the changes below, which keep
    // the ids and so can be followed.
    const editing::Uuid rightLayer = e.layer(1).id;
    ASSERT_TRUE(QTest::qWaitFor([&] { return e.instances().replayStatus(rightLayer, right.id).has_value(); }, kWait));
    EXPECT_EQ(e.instances().replayStatus(rightLayer, right.id), Status::resolved);
    EXPECT_GT(e.maskAt(right, 0.75, 0.5), 200);

    // Stored by an older region model, the same person is inactive and says why.
    editing::NegativeConversionRecipe older = e.model->recipe();
    // Only the version is altered; the anchor and region still match, so the version alone must be
    // enough to make the component inactive.
    older.maskLayers[1].components[0].personModelVersion = "mediapipe-selfie-multiclass-256-fp16-v0";
    e.model->setRecipe(older, QStringLiteral("Older Regions"));
    e.model->schedulePreviewRender();
    ASSERT_TRUE(QTest::qWaitFor([&] { return e.instances().replayStatus(rightLayer, right.id) != Status::resolved; }, kWait));
    const Status stale = *e.instances().replayStatus(rightLayer, right.id);
    EXPECT_EQ(stale, Status::missingOrUnknownProvenance);
    EXPECT_EQ(Controller::replayStatusMessage(stale),
              "The stored mask provenance is missing or unsupported. This component is inactive until you update it.");
    EXPECT_EQ(e.maskAt(e.layer(1).components[0], 0.75, 0.5), 0);

    // The current model with a region it does not segment: unsupported, and inactive too.
    editing::NegativeConversionRecipe lips = e.model->recipe();
    // The current version is put back first, so that the region is the one thing left to reject.
    lips.maskLayers[1].components[0].personModelVersion = std::string(Controller::kRegionModelVersion);
    lips.maskLayers[1].components[0].personRegions = {PersonRegion::lips};
    e.model->setRecipe(lips, QStringLiteral("Lips"));
    e.model->schedulePreviewRender();
    ASSERT_TRUE(QTest::qWaitFor([&] { return e.instances().replayStatus(rightLayer, right.id) == Status::unsupportedPersonRegion; }, kWait));
    EXPECT_EQ(e.maskAt(e.layer(1).components[0], 0.75, 0.5), 0);
}

// The overlay image has two sources, the selected layer and the region preview. A layer drawing
// that was started earlier must not land on top of a newer preview.
TEST(EditorSemanticInstances, ARegionChoiceDropsTheLayerOverlayRendersInFlightAndQueued)
{
    Editor e;
    ASSERT_TRUE(QTest::qWaitFor([&] { return e.model->proxySource() && !e.model->displayImage().isNull(); }, kWait));
    EditorMaskModel& masks = e.model->masks();
    masks.addMaskLayer(MaskKind::radialGradient);
    masks.setOverlayVisible(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !masks.isOverlayRefreshRunning() && !masks.overlayImage().isNull(); }, kWait));
    // The layer's finished overlay serves as the reference: an image equal to it is the layer's,
    // and a different non-null one is the preview.
    const QImage layerOverlay = masks.overlayImage();
    e.choose(MaskKind::person, EditorSemanticMaskIntent::addComponent(*masks.selectedLayerID(), editing::MaskCombineMode::add));
    e.instances().selectAllPeople();
    e.instances().continueToRegions();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return e.session().personRegionPreparationComplete && !masks.overlayImage().isNull() &&
                   masks.overlayImage() != layerOverlay;
        },
        kWait));

    // The selected layer's overlay is being drawn, and drawn again after that, when the choice changes.
    // The drawing's waits run on the editor's wait pool, held until the choice has changed.
    testing::PoolHold hold(editorWaitPool());
    // A thread still free at this point could complete the drawing too early, and the race would
    // not be tested.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold.holdsEveryThread(); }, kWait));
    // The first call starts a drawing and the second queues another behind it, so both cases are
    // pending when the region changes.
    masks.refreshOverlay();
    masks.refreshOverlay();
    ASSERT_TRUE(masks.isOverlayRefreshRunning());
    bool layerOverlayShown = false, regionPreviewShown = false;
    // The flags can only turn on, so an overlay that appears for a moment and is replaced again is
    // still noticed.
    QObject::connect(&masks, &EditorMaskModel::overlayImageChanged, &masks, [&] {
        layerOverlayShown = layerOverlayShown || masks.overlayImage() == layerOverlay;
        regionPreviewShown = regionPreviewShown || (!masks.overlayImage().isNull() && masks.overlayImage() != layerOverlay);
    });
    e.instances().toggleRegion(PersonRegion::hair);
    // Released only after the choice has changed, so both pending drawings are out of date when
    // they can go on.
    hold.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !masks.isOverlayRefreshRunning() && regionPreviewShown; }, kWait));
    EXPECT_FALSE(layerOverlayShown) << "the layer's overlay replaced the region preview";
    EXPECT_NE(masks.overlayImage(), layerOverlay);

    // Leaving the region step, back to the people or out of the chooser, drops the preview at
    // once; the layer's own overlay is drawn again after.
    // (A layer overlay drawn from the cache may already be back.)
    e.waitIdle();
    // The image is kept for comparison right after the step is left. No event loop runs in
    // between, so the preview has to be gone by the time the call returns.
    QImage preview = masks.overlayImage();
    e.instances().returnToPeople();
    EXPECT_NE(masks.overlayImage(), preview);
    ASSERT_TRUE(QTest::qWaitFor([&] { return masks.overlayImage() == layerOverlay; }, kWait));
    // Entering the regions a second time brings the preview back, so that leaving by cancel can be
    // checked as well.
    e.instances().continueToRegions();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return e.session().personRegionPreparationComplete && !masks.overlayImage().isNull() && masks.overlayImage() != layerOverlay; },
        kWait));
    preview = masks.overlayImage();
    e.instances().cancelSession();
    EXPECT_NE(masks.overlayImage(), preview);
    ASSERT_TRUE(QTest::qWaitFor([&] { return masks.overlayImage() == layerOverlay; }, kWait));
}

// Finding people still works here; only the model that divides a person into regions cannot be
// loaded.
TEST(EditorSemanticInstances, WithoutTheRegionModelThePreparationSaysSo)
{
    Editor e;
    // Takes effect with the reopening below, when the model is built from the services again.
    e.fixture.services.personRegions = &e.models.noRegions;
    e.close();
    e.open();
    e.choose(MaskKind::person);
    e.instances().togglePerson(0);
    e.instances().continueToRegions();
    // A preparation that fails is complete too, so the wait ends and the error is in the session's
    // message.
    ASSERT_TRUE(QTest::qWaitFor([&] { return e.session().personRegionPreparationComplete; }, kWait));
    EXPECT_TRUE(e.session().messageIsError);
    EXPECT_EQ(e.session().message, QString::fromStdString(editing::PersonRegionSegmentationService::description(
                                       editing::PersonRegionSegmentationService::ServiceError::modelUnavailable)));
    e.instances().returnToPeople();
    EXPECT_EQ(e.session().personStep, EditorPersonChooserStep::people);
    // Going back keeps the selected person and puts the selection line in place of the error.
    EXPECT_EQ(e.session().message, "1 selected.");
    // Leaving the mask tool closes the chooser.
    e.model->setActiveTool(std::nullopt);
    EXPECT_FALSE(e.instances().session());
}

// Works the panel through its object names as a user would, from the workspace menu to the
// committed layer, and checks styles, scaling and accessible names on the way.
TEST(EditorSemanticInstances, TheChooserPanelDrivesTheControllerAndNamesEveryControl)
{
    Editor e;
    EditorMaskingWorkspace workspace(*e.model);
    workspace.resize(360, 900);
    workspace.show();
    // Starts from the menu entry, so the path from workspace to session is covered as well.
    workspace.addMaskButton()->menu()->findChild<QAction*>(QStringLiteral("maskKind-person"))->trigger();
    EditorSemanticChooserSheet& sheet = *workspace.instanceChooser();
    // Controls are looked up by name each time, because the panel replaces them when the session
    // changes; a stored pointer could be stale. Null means that the control is not shown.
    const auto find = [&](const QString& name) { return sheet.findChild<QAbstractButton*>(name); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("editorPersonCard-1")) != nullptr; }, kWait));
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("editorSemanticChooserHeader"))->text(), "CHOOSE PEOPLE");
    // The list's height and the tile follow the text scale, the tile at most by 1.25.
    EXPECT_DOUBLE_EQ(EditorSemanticChooserSheet::peopleListHeight(2), 2 * (12 + 72 + 4) + 6);
    EXPECT_DOUBLE_EQ(EditorSemanticChooserSheet::peopleListHeight(0), 12 + 72 + 4);
    EXPECT_DOUBLE_EQ(EditorSemanticChooserSheet::peopleListHeight(3), 200);
    EXPECT_DOUBLE_EQ(EditorSemanticChooserSheet::peopleListHeight(3, 2), 378);
    // 62 x 72 at the full factor of 1.25 gives 77.5 x 90, although the text scale asks for 2.
    EXPECT_EQ(EditorSemanticChooserSheet::headshotTileSize(2), QSizeF(77.5, 90));
    EXPECT_DOUBLE_EQ(sheet.textScale(), currentTextScale(e.fixture.preferences));
    const auto everyControlIsNamed = [&] {
        // Covers buttons and text fields; plain labels are left out, since their text is what gets
        // read.
        for (QWidget* control : sheet.findChildren<QWidget*>())
            if ((qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control)) && control->accessibleName().isEmpty())
                return false;
        return true;
    };
    EXPECT_TRUE(everyControlIsNamed());
    EXPECT_EQ(find(QStringLiteral("editorPersonRename-0"))->accessibleName(), "Rename Person 1");
    // Nobody is selected yet, so there is no one to choose regions for.
    EXPECT_FALSE(find(QStringLiteral("editorChooseRegions"))->isEnabled());

    find(QStringLiteral("editorPersonCard-1"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("editorChooseRegions")) &&
                                             find(QStringLiteral("editorChooseRegions"))->isEnabled(); },
                                kWait));
    EXPECT_TRUE(find(QStringLiteral("editorPersonCard-1"))->isChecked());
    // Cards take the row style, selected or not, and a selected card's mark is an accent disc
    // between the tile and the name; the action buttons take the action style at the text scale.
    const auto rowStyle = [&](const char* name) {
        const std::optional<EditorButtonStyle> style = editorButtonStyle(find(QString::fromLatin1(name)));
        return style ? std::get_if<EditorHoverRowButtonStyle>(&*style) : nullptr;
    };
    ASSERT_TRUE(rowStyle("editorPersonCard-0") && rowStyle("editorPersonCard-1"));
    EXPECT_FALSE(editorButtonIsSelected(*editorButtonStyle(find(QStringLiteral("editorPersonCard-0")))));
    EXPECT_TRUE(editorButtonIsSelected(*editorButtonStyle(find(QStringLiteral("editorPersonCard-1")))));
    // Text sizes follow the whole scale, while tiles and marks follow m, which stops at 1.25.
    const double scale = sheet.textScale(), m = std::min(scale, 1.25);
    const auto accentInMarkBand = [&](const char* name) {
        const QImage image = find(QString::fromLatin1(name))->grab().toImage();
        // The band starts after 8 of padding, the tile and 3 more: at scale 1 that is 8 + 62 + 3 =
        // 73, and it runs for 23 columns.
        const int left = int(8 * scale + EditorSemanticChooserSheet::headshotTileSize(scale).width() + 3);
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = left; x < left + int(23 * m); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Counts pixels whose three channel differences from the accent (53, 111, 190) add
                // up to less than 24, so blended edge pixels mostly drop out.
                count += std::abs(c.red() - 53) + std::abs(c.green() - 111) + std::abs(c.blue() - 190) < 24;
            }
        return count;
    };
    EXPECT_GT(accentInMarkBand("editorPersonCard-1"), 40);
    EXPECT_EQ(accentInMarkBand("editorPersonCard-0"), 0);
    QAbstractButton* renameButton = find(QStringLiteral("editorPersonRename-0"));
    ASSERT_TRUE(editorButtonStyle(renameButton) && std::holds_alternative<EditorHoverActionButtonStyle>(*editorButtonStyle(renameButton)));
    EXPECT_EQ(renameButton->font().pixelSize(), qRound(13 * m));
    EXPECT_FALSE(renameButton->icon().isNull()) << "the Name button carries its pencil";
    EXPECT_EQ(renameButton->iconSize(), QSize(qRound(13 * m), qRound(13 * m)));
    // Rendered at the size the button uses, so the check sees the strokes as drawn there.
    const QImage pencil = renameButton->icon().pixmap(renameButton->iconSize()).toImage();
    bool darkStroke = false;
    for (int y = 0; y < pencil.height(); ++y)
        for (int x = 0; x < pencil.width(); ++x)
            darkStroke = darkStroke || (pencil.pixelColor(x, y).alpha() > 128 && pencil.pixelColor(x, y).lightness() < 80);
    EXPECT_TRUE(darkStroke) << "the pencil is drawn in the label's dark grey, which reads on the button's light fill";
    // The pencil button's label stops growing at 125 %.
    EXPECT_DOUBLE_EQ(editorButtonMetrics(*editorButtonStyle(renameButton), 1.5).fontSize, 13 * 1.25);
    EXPECT_DOUBLE_EQ(editorButtonMetrics(*editorButtonStyle(renameButton), 0.8).fontSize, 13 * 0.8);
    // One person was picked by hand, which is not the same as the choice of all detected people.
    EXPECT_FALSE(editorButtonIsSelected(*editorButtonStyle(find(QStringLiteral("editorAllDetectedPeople")))));

    // The naming dialog: Save is refused for blanks; a name reaches the card.
    find(QStringLiteral("editorPersonRename-1"))->click();
    EditorPersonNameDialog& dialog = *sheet.nameDialog();
    ASSERT_TRUE(dialog.isVisible());
    // There is no custom name to take back yet, so the way back to the default is hidden.
    EXPECT_FALSE(dialog.defaultNameButton()->isVisible());
    dialog.field()->setText(QStringLiteral("   "));
    EXPECT_FALSE(dialog.saveButton()->isEnabled());
    // The trailing space is trimmed on saving; the card is expected to read "Ben".
    dialog.field()->setText(QStringLiteral("Ben "));
    dialog.saveButton()->click();
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("editorPersonCard-1")) &&
                                             find(QStringLiteral("editorPersonCard-1"))->accessibleName() == "Ben"; },
                                kWait));
    // The chosen name stands on the first line, and the number and place stay on the second.
    EXPECT_EQ(find(QStringLiteral("editorPersonCard-1"))->text(), "Ben\nPerson 2 — Right");

    find(QStringLiteral("editorChooseRegions"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("editorRegionsApply")) != nullptr; }, kWait));
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("editorSemanticChooserHeader"))->text(), "CHOOSE REGIONS");
    EXPECT_EQ(find(QStringLiteral("editorRegionsApply"))->text(), "Create Person Mask");
    // With one person selected the button for separate masks is not built at all.
    EXPECT_EQ(find(QStringLiteral("editorRegionsSeparate")), nullptr);
    EXPECT_EQ(find(QStringLiteral("editorPersonRegion-entirePerson"))->accessibleDescription(), "Select or clear this person region");
    EXPECT_TRUE(everyControlIsNamed());
    // A narrow panel stacks the confirmation buttons (two people: Back, Combined Mask, Separate Masks).
    e.instances().togglePerson(0);
    // A second panel on the same controller. It can be resized freely while the first one in the
    // workspace follows the same session.
    EditorSemanticChooserSheet narrow(e.instances());
    narrow.resize(700, 600);
    narrow.show();
    const auto button = [&](const char* name) { return narrow.findChild<QAbstractButton*>(QString::fromLatin1(name)); };
    const auto stacked = [&] {
        // Both positions are mapped to the panel, since the buttons' own coordinates depend on
        // their parent. A lower Separate Masks button means the row has become a column.
        return button("editorRegionsBack") && button("editorRegionsSeparate") &&
               button("editorRegionsSeparate")->mapTo(&narrow, QPoint()).y() > button("editorRegionsBack")->mapTo(&narrow, QPoint()).y();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return button("editorRegionsSeparate") != nullptr; }, kWait));
    EXPECT_EQ(button("editorRegionsApply")->text(), "Combined Mask");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !stacked(); }, kWait));
    // The width for one row: three size hints, two gaps of 8 and 16 for the margins. Two pixels
    // less has to tip it over.
    const int sideBySide = button("editorRegionsBack")->sizeHint().width() + button("editorRegionsApply")->sizeHint().width() +
                           button("editorRegionsSeparate")->sizeHint().width() + 2 * 8 + 16;
    narrow.resize(sideBySide - 2, 600);
    EXPECT_TRUE(QTest::qWaitFor(stacked, kWait)) << narrow.width() << " of " << sideBySide;
    // Stacked, they stand 6 points apart times the text scale.
    const auto gap = [&] { return button("editorRegionsBack")->parentWidget()->layout()->spacing(); };
    EXPECT_EQ(gap(), 6);
    narrow.setTextScale(2);
    // Waits for the panel to be rebuilt at the new scale: 6 x 2 = 12, still stacked.
    EXPECT_TRUE(QTest::qWaitFor([&] { return button("editorRegionsBack") && stacked() && gap() == 12; }, kWait)) << gap();
    // Back to one person, so the original panel returns to the single-mask wording and the commit
    // below makes one layer.
    e.instances().togglePerson(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("editorRegionsApply")) &&
                                             find(QStringLiteral("editorRegionsApply"))->text() == "Create Person Mask"; },
                                kWait));
    // Changing the people starts the region preparation again; it is finished before the click.
    e.waitIdle();
    find(QStringLiteral("editorRegionsApply"))->click();
    // The panel hides itself when the commit ends the session.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isVisible(); }, kWait));
    ASSERT_EQ(e.model->recipe().maskLayers.size(), 1u);
    EXPECT_EQ(e.layer(0).name, "Ben");
    // The mask list shows the component by the person's name and offers the chooser again.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Searches the whole workspace on each poll, since the list is filled after the commit
            // and this label has no object name to look for here.
            for (QLabel* label : workspace.findChildren<QLabel*>())
                if (label->text() == "Ben — Entire Person")
                    return true;
            return false;
        },
        kWait));
}

// Uses a complete editor window instead of the helper above, because the mapping from mouse
// position to photo is part of what is tested.
TEST(EditorSemanticInstances, AClickOnTheOverlayOfTheWindowPicksTheObject)
{
    // Declared before the fixture and the guard, so the services outlive the window that uses
    // them.
    InstanceModels models;
    testing::EditorFixture fixture;
    fixture.services.instanceSegmentation = &models.service;
    fixture.services.personRegions = &models.regions;
    writeTwoFigures(fixture.dir / "photos" / "two.jpg");
    EditorOpenGuard guard{fixture.services};
    QCoro::waitFor(guard.open(fixture.photo("two.jpg"), false));
    // The window just opened is the last in the guard's list. The guard owns the list, and the
    // pointer is not used after the window closes.
    FloatingImageEditorWindowController* window = guard.openControllers().back();
    window->window()->resize(1200, 800);
    FloatingImageEditorModel& model = window->model();
    // The overlay can place a point only once there is an image to place it on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.displayImage().isNull(); }, kWait));
    model.toggleMaskTool();
    EditorMaskingWorkspace& workspace = *window->contentView()->maskingWorkspace();
    workspace.addMaskButton()->menu()->findChild<QAction*>(QStringLiteral("maskKind-object"))->trigger();
    ASSERT_TRUE(model.semanticInstances().session());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.semanticInstances().analysisRunning(); }, kWait));
    EditorMaskOverlay& overlay = *window->contentView()->maskOverlay();
    // Turns a fraction of the photo into a pixel of the overlay widget, through the overlay's own
    // mapping, so the test does not depend on the zoom or the margins.
    const auto at = [&](double x, double y) { return overlay.overlayPoint({x, y})->toPoint(); };
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, at(0.02, 0.02));
    EXPECT_EQ(model.semanticInstances().session()->message, "That click did not hit a detected object. Try inside the object.");
    // The object is picked where the button comes up, not where it went down.
    QTest::mousePress(&overlay, Qt::LeftButton, {}, at(0.02, 0.5));
    QTest::mouseMove(&overlay, at(0.75, 0.5));
    // Neither the press on the ground nor the drag onto the figure may commit or cancel anything
    // yet.
    ASSERT_TRUE(model.semanticInstances().session());
    QTest::mouseRelease(&overlay, Qt::LeftButton, {}, at(0.75, 0.5));
    EXPECT_FALSE(model.semanticInstances().session());
    ASSERT_EQ(model.recipe().maskLayers.size(), 1u);
    EXPECT_EQ(model.recipe().maskLayers[0].name, "Object");
    window->window()->close();
    // The controller leaves the guard's list after the close has been processed, so the event loop
    // has to run before the services go.
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.openControllers().empty(); }, kWait));
    editorWaitPool().waitForDone();
}

// Pure functions, tested without an editor: where people stand relative to each other decides
// which words they get.
TEST(EditorSemanticInstances, PositionWordsFollowTheCentroids)
{
    // Only the centroids are filled in, so the names can depend on nothing else.
    const auto people = [](std::vector<std::pair<double, double>> centroids) {
        std::vector<editing::SemanticMaskInstance> instances(centroids.size());
        for (size_t i = 0; i < centroids.size(); ++i)
            instances[i].anchor.centroid = {centroids[i].first, centroids[i].second};
        return Controller::personPositionNames(instances);
    };
    using Names = std::vector<std::optional<std::string>>;
    // A lone person gets no place word, since there is nobody to tell them from.
    EXPECT_EQ(people({{0.5, 0.5}}), (Names{std::nullopt}));
    // Names stay in the order of the instances: the first stands at 0.7 and is Right, although the
    // other is further left.
    EXPECT_EQ(people({{0.7, 0.5}, {0.3, 0.5}}), (Names{"Right", "Left"}));
    // The two differ by 0.02 across and 0.6 down, so left and right would mislead and the vertical
    // words are used.
    EXPECT_EQ(people({{0.5, 0.2}, {0.52, 0.8}}), (Names{"Upper", "Lower"}));
    EXPECT_EQ(people({{0.2, 0.5}, {0.5, 0.5}, {0.8, 0.5}}), (Names{"Left", "Center", "Right"}));
    // Three people spread both ways get both words. The last one is in the middle of the height at
    // 0.5, so only the horizontal word remains.
    EXPECT_EQ(people({{0.2, 0.1}, {0.5, 0.9}, {0.8, 0.5}}), (Names{"Upper Left", "Lower Center", "Right"}));
    // Without a position the default name is just the number, with no dash.
    EXPECT_EQ(Controller::defaultName({{}, 1, std::nullopt, std::nullopt}), "Person 1");
    // The summary has its own order, Hair before Clothes, although they are given here the other
    // way round.
    EXPECT_EQ(Controller::regionSuffixedName("Person", {PersonRegion::clothes, PersonRegion::hair}), "Person — Hair + Clothes");
    // Entire Person covers the rest, so the other regions beside it are not listed.
    EXPECT_EQ(Controller::personRegionSummary({PersonRegion::hair, PersonRegion::entirePerson}), "Entire Person");
    EXPECT_EQ(Controller::replayStatusMessage(Status::partiallyResolvedPersonRegions),
              "Masking the people it matched — Update to retry the rest.");
    EXPECT_EQ(Controller::replayStatusMessage(Status::missingOrUnknownProvenance),
              "The stored mask provenance is missing or unsupported. This component is inactive until you update it.");
}

}  // namespace
}  // namespace ovelmere
