/*
 * Exercises the mask side of the photo editor through its public calls: editing mask layers and
 * groups, painting, freezing layers into stored bakes, drawing the overlay, and following the
 * selection. Most tests open a throwaway photo, drive the mask model, then read back the recipe,
 * the undo stack and the selection, the three places where an edit shows. The pure helpers are
 * tested on hand-built recipes without opening a photo. Bakes, overlays and analysis finish in the
 * background, so those tests pump the event loop before they check. A test that reopens a photo
 * first shuts down the earlier model.
 */
#include "app/editor/model/EditorMaskModel.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

#include "EditingCore/Engine/RenderEntries.h"
#include "EditingCore/FileIO/NegativeImageLoader.h"
#include "EditingCore/Image/Resample.h"
#include "EditingCore/Render/RenderOutputs.h"
#include "app/editor/model/EditorRangeSession.h"
#include "app/editor/model/EditorSegmentation.h"
#include "app/editor/model/EditorSemanticInstances.h"
#include "app/editor/tests/EditorTestFixture.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
using editing::MaskComponent;
using editing::MaskCompound;
using editing::MaskKind;
using editing::MaskLayer;
using editing::NegativeConversionRecipe;
using editing::Uuid;
using Mode = editing::MaskCombineMode;

// An opened photo with its undo stack and the mask model.
struct MaskFixture {
    // Declaration order matters here: members are destroyed in reverse, so the model goes before
    // the undo stack it was given a pointer to, and both go before the photo's fixture.
    testing::EditorFixture editor;
    QUndoStack undo;
    std::unique_ptr<FloatingImageEditorModel> model;

    explicit MaskFixture(int width = 160, int height = 120) { model = editor.openModel(editor.photo("sky.jpg", width, height), &undo); }
    EditorMaskModel& masks() { return model->masks(); }
    const NegativeConversionRecipe& recipe() { return model->recipe(); }
    // Names the step most recently done, not the last one pushed. After an undo, index() has moved
    // down while count() has not, so the name follows the current position; with everything undone
    // the index passed is -1, for which QUndoStack gives an empty string.
    QString lastUndoName() { return undo.count() ? undo.text(undo.index() - 1) : QString(); }
    // The reference points into the live recipe, so a test that goes on editing copies the id or
    // value it needs first. An index past the end throws through at() instead of reading stray
    // memory.
    const MaskLayer& layer(size_t i) { return recipe().maskLayers.at(i); }
};

MaskLayer layerNamed(const std::string& name, std::vector<MaskComponent> components = {})
{
    MaskLayer layer(name);
    layer.components = std::move(components);
    return layer;
}

// Takes the component by value and returns the changed copy, so the caller's brush stays without
// strokes. The pruning test relies on this when it puts a stroked and an unstroked version of one
// brush into the same layer.
MaskComponent stroked(MaskComponent brush, std::vector<editing::MaskBrushPoint> points)
{
    brush.brushStrokes.emplace_back(std::move(points), 0.05, 0.5, 1.0, false);
    return brush;
}

// Polls up to 3000 times with 10 ms between, about 30 seconds. qWait runs the event loop
// meanwhile, which lets queued results from background work arrive. Running out of time is silent,
// so callers must check the awaited state themselves afterwards.
void waitUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 3000 && !done(); ++i)
        QTest::qWait(10);
}

TEST(EditorMaskList, GroupsStandWhereTheirFirstMemberStands)
{
    NegativeConversionRecipe recipe;
    EXPECT_TRUE(maskListEntries(recipe).empty());
    const MaskLayer a = layerNamed("A"), b = layerNamed("B"), c = layerNamed("C");
    // The same layer stands at both ends on purpose, so that two rows share one layer id and the
    // position is all that can tell them apart.
    recipe.maskLayers = {a, b, c, a};
    MaskCompound group(Uuid::random(), 1, "Group", {b.id, c.id}, std::nullopt);
    // A group with a single member gets no row of its own. If it did, layer A would turn into a
    // compound entry and the ids expected below would not hold.
    MaskCompound single(Uuid::random(), 1, "Lonely", {a.id}, std::nullopt);
    recipe.maskCompounds = {group, single};

    const std::vector<EditorMaskListEntry> entries = maskListEntries(recipe);
    ASSERT_EQ(entries.size(), 3u);
    // A row id is the kind, the uuid and the index in maskLayers, not the index in the list. The
    // group fills positions 1 and 2 but makes one row, so the last layer is the third row and
    // still ends in -3.
    EXPECT_EQ(entries[0].id, "layer-" + a.id.toString() + "-0");
    EXPECT_EQ(entries[1].id, "compound-" + group.id.toString() + "-1");
    EXPECT_EQ(std::get<EditorMaskListEntry::Compound>(entries[1].content).members.size(), 2u);
    EXPECT_EQ(entries[2].id, "layer-" + a.id.toString() + "-3");  // a shared id: two rows

    // With the first A gone the layers are B, C, A, so the group's first member now stands at 0
    // and the suffix of its id drops from -1 to -0.
    recipe.maskLayers.erase(recipe.maskLayers.begin());
    EXPECT_EQ(maskListEntries(recipe).front().id, "compound-" + group.id.toString() + "-0");
}

TEST(EditorMaskList, NamesForCopiesAndCombinedMasksCountUp)
{
    NegativeConversionRecipe recipe;
    EXPECT_EQ(nextCombinedMaskName(recipe), "Combined Mask");
    // Names are compared with their case: the lower-case "combined mask 3" does not occupy number
    // 3, so that is the next free name after the plain one and 2.
    recipe.maskLayers = {layerNamed("Combined Mask"), layerNamed("Combined Mask 2"), layerNamed("combined mask 3")};
    EXPECT_EQ(nextCombinedMaskName(recipe), "Combined Mask 3");

    EXPECT_EQ(uniqueCopyName("Sky", {layerNamed("Sky")}), "Sky Copy");
    EXPECT_EQ(uniqueCopyName("Sky", {layerNamed("Sky"), layerNamed("Sky Copy")}), "Sky Copy 2");
    // A "Copy" already in the source name is treated as part of the name. It is not stripped or
    // counted up, which gives "Sky Copy Copy" and not "Sky Copy 2".
    EXPECT_EQ(uniqueCopyName("Sky Copy", {layerNamed("Sky Copy")}), "Sky Copy Copy");
}

TEST(EditorMaskLayerCommands, AddingAndDuplicatingAreOneNamedStepEach)
{
    MaskFixture f;
    // Adding a layer does more than change the recipe: it takes up the mask tool, selects the new
    // layer and announces it with a reveal event, all within a single undo step.
    f.masks().addMaskLayer(MaskKind::sky);
    ASSERT_EQ(f.recipe().maskLayers.size(), 1u);
    EXPECT_EQ(f.lastUndoName(), "Add Sky Mask");
    EXPECT_EQ(f.undo.count(), 1);
    EXPECT_EQ(f.layer(0).name, "Sky");
    EXPECT_EQ(f.model->activeTool(), EditorTool::mask);
    EXPECT_EQ(f.masks().selectedLayerID(), f.layer(0).id);
    ASSERT_TRUE(f.masks().revealEvent());
    EXPECT_EQ(f.masks().revealEvent()->kind, EditorMaskRevealEvent::Kind::creation);

    f.masks().addMaskLayer(MaskKind::linearGradient);  // after the sky: its copies go between
    const Uuid sky = f.layer(0).id;
    // Each copy goes directly behind its source and pushes earlier copies down. The order is then
    // Sky, Sky Copy 2, Sky Copy, gradient, with the newest copy nearest the original.
    f.masks().duplicateMaskLayer(sky, false);
    f.masks().duplicateMaskLayer(sky, false);
    ASSERT_EQ(f.recipe().maskLayers.size(), 4u);
    EXPECT_EQ(f.layer(1).name, "Sky Copy 2");
    EXPECT_EQ(f.layer(2).name, "Sky Copy");
    EXPECT_EQ(f.lastUndoName(), "Duplicate Mask");
    std::set<Uuid> ids;
    for (const MaskLayer& layer : f.recipe().maskLayers) {
        ids.insert(layer.id);
        for (const MaskComponent& component : layer.components)
            ids.insert(component.id);
    }
    // Four layers with one component each make eight ids. A copy that kept the id of its source
    // layer or component would collapse in the set and give a smaller count.
    EXPECT_EQ(ids.size(), 8u);

    f.masks().duplicateMaskLayer(sky, true);
    EXPECT_TRUE(f.layer(1).inverted);
    EXPECT_EQ(f.lastUndoName(), "Duplicate and Invert Mask");
    // The inverted copy made a fifth layer. One undo takes back both the copying and the
    // inverting, which shows that they are a single step.
    f.undo.undo();
    EXPECT_EQ(f.recipe().maskLayers.size(), 4u);
}

TEST(EditorMaskLayerCommands, ClearAllMasksEndsAnArmedRangeSessionForANewMask)
{
    MaskFixture f;
    f.masks().addMaskLayer(MaskKind::sky);
    // This session has no layer id because its layer does not exist yet. Nothing in the recipe
    // refers to it, so clearing the layers has to end it separately; the check on session()
    // further down covers that.
    f.model->rangeSession().beginRangeMaskSession(MaskKind::luminanceRange, std::nullopt, Mode::add, true);
    ASSERT_TRUE(f.model->rangeSession().session());
    f.masks().clearAllMasks();
    EXPECT_TRUE(f.recipe().maskLayers.empty());
    EXPECT_EQ(f.lastUndoName(), "Clear All Masks");
    EXPECT_FALSE(f.model->rangeSession().session());
    EXPECT_FALSE(f.masks().selectedLayerID());
}

TEST(EditorMaskLayerCommands, PeopleAndObjectsOpenTheChooserAndRangesWaitForTheirFirstSample)
{
    MaskFixture f;
    // A person mask needs a choice of who is meant, so the call opens a chooser session and leaves
    // the recipe alone. The zero undo count below covers both this call and the colour range that
    // follows.
    f.masks().addMaskLayer(MaskKind::person);
    ASSERT_TRUE(f.model->semanticInstances().session());
    EXPECT_EQ(f.model->semanticInstances().session()->kind, MaskKind::person);
    EXPECT_EQ(f.model->semanticInstances().session()->intent, EditorSemanticMaskIntent::createLayer());
    f.model->semanticInstances().cancelSession();
    f.masks().addMaskLayer(MaskKind::colorRange);
    std::optional<EditorRangeMaskSession> range = f.model->rangeSession().session();
    ASSERT_TRUE(range);
    EXPECT_EQ(range->kind, MaskKind::colorRange);
    // No layer id together with createsLayer says that the first sample will make the layer. For a
    // component of an existing mask both are the other way round, as checked further down.
    EXPECT_FALSE(range->layerID);
    EXPECT_EQ(range->pendingMode, Mode::add);
    EXPECT_TRUE(range->createsLayer);
    EXPECT_TRUE(f.recipe().maskLayers.empty());
    EXPECT_EQ(f.undo.count(), 0);
    f.model->rangeSession().endRangeMaskSession();

    // The same kinds as components of a mask: the chooser and the session carry its id and mode.
    f.masks().addMaskLayer(MaskKind::sky);
    const Uuid sky = f.layer(0).id;
    // Taken after the sky layer's own step, so the comparison at the end counts what the two
    // component requests added, which must be nothing until a sample or a choice is made.
    const int steps = f.undo.count();
    f.masks().addMaskComponent(MaskKind::luminanceRange, Mode::intersect, sky);
    range = f.model->rangeSession().session();
    ASSERT_TRUE(range);
    EXPECT_EQ(range->kind, MaskKind::luminanceRange);
    EXPECT_EQ(range->layerID, sky);
    EXPECT_EQ(range->pendingMode, Mode::intersect);
    EXPECT_FALSE(range->createsLayer);
    f.model->rangeSession().endRangeMaskSession();
    f.masks().addMaskComponent(MaskKind::object, Mode::subtract, sky);
    ASSERT_TRUE(f.model->semanticInstances().session());
    EXPECT_EQ(f.model->semanticInstances().session()->kind, MaskKind::object);
    EXPECT_EQ(f.model->semanticInstances().session()->intent, EditorSemanticMaskIntent::addComponent(sky, Mode::subtract));
    f.model->semanticInstances().cancelSession();
    EXPECT_EQ(f.undo.count(), steps);
    EXPECT_EQ(f.layer(0).components.size(), 1u);
}

TEST(EditorMaskLayerCommands, NoOpsAddNoUndoStep)
{
    MaskFixture f;
    f.masks().clearAllMasks();
    f.masks().addMaskLayer(MaskKind::brush);
    const Uuid id = f.layer(0).id;
    // The baseline for four calls that ask for what already holds: a name that is blank once
    // trimmed, the name the new layer already has, enabling an enabled layer, and resetting
    // adjustments nobody has set. An empty entry in the undo menu would be the visible result if
    // one of them pushed a step.
    const int steps = f.undo.count();
    f.masks().renameMaskLayer(id, QStringLiteral("   "));
    f.masks().renameMaskLayer(id, QStringLiteral("Brush"));
    f.masks().setMaskLayerEnabled(true, id);
    f.masks().resetMaskAdjustments(id);
    EXPECT_EQ(f.undo.count(), steps);

    f.masks().renameMaskLayer(id, QStringLiteral("  Sky  "));
    EXPECT_EQ(f.layer(0).name, "Sky");
    EXPECT_EQ(f.lastUndoName(), "Rename Mask");
    f.masks().deleteMaskLayer(id);
    EXPECT_EQ(f.lastUndoName(), "Delete Mask");
    EXPECT_FALSE(f.masks().selectedLayerID());
}

TEST(EditorMaskGroups, FlatteningNeedsNeighboursOutsideEveryGroup)
{
    MaskFixture f;
    for (int i = 0; i < 4; ++i)
        f.masks().addMaskLayer(MaskKind::radialGradient);
    // Looks the index up anew at each call. Once the group is deleted, the same expression
    // therefore reads from the shortened list and not from ids remembered at the start.
    const auto id = [&](size_t i) { return f.layer(i).id; };
    f.masks().selectMaskLayer(id(0), false);
    // The ids must name neighbouring layers, in recipe order and without repeats. Here 0 and 2
    // leave a gap, 1 and 0 run backwards, and 1 twice is no pair; 1, 2, 3 passes.
    EXPECT_FALSE(f.masks().canFlattenMasks({id(0), id(2)}));
    EXPECT_FALSE(f.masks().canFlattenMasks({id(1), id(0)}));
    EXPECT_FALSE(f.masks().canFlattenMasks({id(1), id(1)}));
    EXPECT_TRUE(f.masks().canFlattenMasks({id(1), id(2), id(3)}));

    // A name that is blank after trimming makes no group at all, while " Pair " is accepted and
    // stored without its outer spaces.
    f.masks().flattenSelectedMasks({id(1), id(2)}, QStringLiteral("  "));
    EXPECT_TRUE(f.recipe().maskCompounds.empty());
    f.masks().flattenSelectedMasks({id(1), id(2)}, QStringLiteral(" Pair "));
    ASSERT_EQ(f.recipe().maskCompounds.size(), 1u);
    EXPECT_EQ(f.recipe().maskCompounds[0].name, "Pair");
    EXPECT_EQ(f.lastUndoName(), "Flatten Selected Masks");
    // Grouping selects the new group and keeps its first member as the selected layer. Later
    // commands that look at the selection, such as canFlattenMasks, therefore see a group.
    EXPECT_EQ(f.masks().selectedCompoundID(), f.recipe().maskCompounds[0].id);
    EXPECT_EQ(f.masks().selectedLayerID(), id(1));
    EXPECT_FALSE(f.masks().overlayVisible());
    EXPECT_FALSE(f.masks().canFlattenMasks({id(2), id(3)}));  // a group is selected

    const Uuid group = f.recipe().maskCompounds[0].id;
    f.layer(1);
    // A group's visibility is kept in its members: hiding it disables the layers themselves, and
    // showing it enables them again.
    f.masks().setMaskCompoundShown(group, false);
    EXPECT_FALSE(f.layer(1).enabled);
    EXPECT_EQ(f.lastUndoName(), "Hide Combined Mask");
    f.masks().setMaskCompoundShown(group, true);
    EXPECT_TRUE(f.layer(2).enabled);
    // Deleting a group takes its member layers with it, leaving two of the four. The selected
    // layer was one of those removed, so the selection moves to the first layer left.
    f.masks().deleteMaskCompound(group);
    EXPECT_EQ(f.recipe().maskLayers.size(), 2u);
    EXPECT_TRUE(f.recipe().maskCompounds.empty());
    EXPECT_EQ(f.masks().selectedLayerID(), id(0));
}

TEST(EditorMaskLiveEdits, ClampsAndRotationsFollowTheirRules)
{
    MaskFixture f;
    f.masks().addMaskLayer(MaskKind::radialGradient);
    const Uuid layer = f.layer(0).id, component = f.layer(0).components[0].id;
    const auto c = [&] { return f.layer(0).components[0]; };

    struct FeatherCase { double in, stored; };
    // Feather is held between 0.02 and 1. So 0 is raised to 0.02, 1.5 is lowered to 1, and values
    // inside the range, the lower bound included, are stored unchanged.
    for (const FeatherCase& fc : {FeatherCase{0, 0.02}, {0.02, 0.02}, {1.5, 1}, {0.4, 0.4}}) {
        f.masks().setComponentFeather(fc.in, layer, component);
        EXPECT_DOUBLE_EQ(c().feather, fc.stored) << fc.in;
    }
    // Edge feather is signed, unlike the feather above: -3 is stored as given and not raised to a
    // lower bound of zero.
    f.masks().setComponentEdgeFeather(-3, layer, component);
    EXPECT_EQ(c().edgeFeather, -3);

    // The radius is the distance between the first two values, whichever is larger: 0.8 and 0.5
    // give 0.3. It is held between 0.01 and 1, so equal values give 0.01 instead of an oval
    // without width, and 0.5 against 9, a distance of 8.5, gives 1.
    f.masks().setRadialRadiusX(0.8, 0.5, 1, layer, component);
    EXPECT_NEAR(c().radiusX, 0.3, 1e-12);
    f.masks().setRadialRadiusY(0.5, 0.3, 1, layer, component);
    EXPECT_NEAR(c().radiusY, 0.2, 1e-12);
    f.masks().setRadialRadiusX(0.5, 0.5, 1, layer, component);
    EXPECT_EQ(c().radiusX, 0.01);
    f.masks().setRadialRadiusY(0.5, 9, 1, layer, component);
    EXPECT_EQ(c().radiusY, 1);

    struct RotationCase { double angle, change, result; };
    // The cases fit one rule: the starting angle is first brought within a quarter turn of zero, a
    // half turn counting as no change, and then the change is added with a stop at 90. So 170
    // becomes -10 and plus 10 gives 0; 89 plus 5 stops at 90; -90 counts as 90 and gives 89; 450
    // becomes 90.
    for (const RotationCase& rc : {RotationCase{170, 10, 0}, {89, 5, 90}, {-90, -1, 89}, {450, 0, 90}}) {
        f.masks().setMaskLayerValue(layer, &MaskLayer::exposure, 0);
        MaskComponent rotated = c();
        NegativeConversionRecipe recipe = f.recipe();
        recipe.maskLayers[0].components[0].radialAngleDegrees = rc.angle;
        // Writes the starting angle straight into the recipe, so that angles outside the usual
        // range, such as 450, can be tried without first passing through the rotation under test.
        f.model->setRecipeValue(recipe);
        f.masks().rotateRadialGradient(rc.change, layer, component);
        EXPECT_NEAR(c().radialAngleDegrees, rc.result, 1e-12) << rc.angle << " by " << rc.change;
    }

    f.masks().addMaskComponent(MaskKind::linearGradient, Mode::add, layer);
    const Uuid linear = f.layer(0).components[1].id;
    // The result counts from the start and end points passed in, not from the stored ones: 0.2
    // plus 0.1 gives 0.3, and 0.5 minus 0.05 gives 0.45. A drag can thus pass its total offset
    // each time without adding up earlier moves.
    f.masks().translateLinearGradient(layer, linear, {0.2, 0.5}, {0.8, 0.5}, {0.1, -0.05});
    EXPECT_NEAR(f.layer(0).components[1].startX, 0.3, 1e-12);
    EXPECT_NEAR(f.layer(0).components[1].endY, 0.45, 1e-12);
}

TEST(EditorMaskCanvasTools, LinearPlacementWaitsForASecondDistinctPoint)
{
    MaskFixture f;
    f.masks().addMaskLayer(MaskKind::linearGradient);
    ASSERT_TRUE(f.masks().pendingLinearPlacement());
    // The first point sets both ends of the gradient, which is why endX already reads 0.2 although
    // no second point has been given.
    f.masks().beginLinearPlacement(0.2, 0.3);
    EXPECT_EQ(f.layer(0).components[0].endX, 0.2);
    f.masks().completeLinearPlacement(0.203, 0.3);  // 0.004 or closer keeps waiting
    EXPECT_TRUE(f.masks().pendingLinearPlacement());
    f.masks().completeLinearPlacement(0.2, 0.8);
    EXPECT_FALSE(f.masks().pendingLinearPlacement());
    EXPECT_EQ(f.layer(0).components[0].startY, 0.3);
    EXPECT_EQ(f.layer(0).components[0].endY, 0.8);
}

TEST(EditorMaskBrush, AStrokeIsOneStepWithItsProgressAndTheKeysSizeTheBrush)
{
    MaskFixture f;
    f.masks().addMaskLayer(MaskKind::brush);
    ASSERT_TRUE(f.masks().activeBrushComponent());
    f.masks().setBrushRadius(118);
    // With false the key changes the radius, and with true it changes the feather instead. One
    // press up takes the radius from 118 to 120, not 119.
    EXPECT_TRUE(f.masks().adjustBrushSize(+1, false));
    EXPECT_EQ(f.masks().brushRadius(), 120);
    EXPECT_TRUE(f.masks().adjustBrushSize(+1, true));
    EXPECT_DOUBLE_EQ(f.masks().brushFeather(), 0.55);

    // At so low an intensity the stroke is dropped and the brush stays empty. The intensity goes
    // back to 1 afterwards, or the real stroke below would be dropped as well.
    f.masks().setBrushIntensity(0.004);
    f.masks().commitBrushStroke({{0.5, 0.5}}, 0.1);
    EXPECT_TRUE(f.layer(0).components[0].brushStrokes.empty());
    f.masks().setBrushIntensity(1);

    const int steps = f.undo.count();
    f.model->editorProgress().setPresentationDelay(std::chrono::milliseconds(0));  // a quick recomposition shows too
    // Checks two limits at once. The point at 1.4, -0.2 lies outside the picture and is pulled to
    // 1, 0, and the tiny radius is raised to 0.0005.
    f.masks().commitBrushStroke({{0.1, 0.5}, {0.9, 0.5}, {1.4, -0.2}}, 1e-6);
    ASSERT_EQ(f.layer(0).components[0].brushStrokes.size(), 1u);
    // Refers into the recipe, so it may be read until the next edit. The undo at the end replaces
    // the strokes, and the check there goes back through layer(0).
    const editing::MaskBrushStroke& stroke = f.layer(0).components[0].brushStrokes[0];
    EXPECT_EQ(stroke.points.back().x, 1);  // clamped onto the edge
    EXPECT_EQ(stroke.points.back().y, 0);
    EXPECT_EQ(stroke.radius, 0.0005);
    EXPECT_EQ(f.undo.count(), steps + 1);
    EXPECT_EQ(f.lastUndoName(), "Paint Mask");
    ASSERT_TRUE(f.masks().brushProgress());
    EXPECT_TRUE(f.masks().brushProgress()->imageFinished);  // no adjustments: no render owed
    waitUntil([&] { return !f.masks().brushProgress(); });
    ASSERT_TRUE(f.model->editorProgress().presentation());
    EXPECT_EQ(f.model->editorProgress().presentation()->message, "Painted mask updated.");
    EXPECT_EQ(f.masks().activeBrushComponent()->second, f.layer(0).components[0].id);  // still armed

    f.undo.undo();
    EXPECT_TRUE(f.layer(0).components[0].brushStrokes.empty());
}

TEST(EditorMaskBrush, InertBrushComponentsArePrunedBeforeRendering)
{
    const auto layerOf = [](std::vector<MaskComponent> components) {
        NegativeConversionRecipe recipe;
        recipe.maskLayers.push_back(layerNamed("L", std::move(components)));
        return recipe;
    };
    MaskComponent erase(MaskKind::brush);
    erase.mode = Mode::subtract;
    MaskComponent paint(MaskKind::brush);
    MaskComponent flat(MaskKind::linearGradient);
    // Both ends on one point leave the gradient without a direction, so it cannot select anything,
    // although it is not a brush.
    flat.startX = flat.endX = 0.5;
    flat.startY = flat.endY = 0.5;
    MaskComponent radial(MaskKind::radialGradient);

    // "kept" is the number of components left after pruning. Having no strokes is not enough to be
    // removed: in the first case the empty erase and paint brushes stay behind an erase brush that
    // has a stroke. The other two cases each lose one of three components.
    struct Case { std::vector<MaskComponent> in; size_t kept; };
    const Case cases[] = {
        {{stroked(erase, {{0.5, 0.5}}), erase, paint}, 3},
        {{erase, erase, paint}, 2},
        {{flat, erase, radial}, 2},
    };
    for (const Case& c : cases) {
        const NegativeConversionRecipe pruned = EditorMaskModel::recipePrunedOfInertBrushComponents(layerOf(c.in), {}, 100, 100);
        EXPECT_EQ(pruned.maskLayers[0].components.size(), c.kept);
    }
    // The ends are 0.003 apart, so this is not the zero-length case, yet it still counts as
    // selecting nothing. The trailing underscore is needed because short is a C++ keyword.
    MaskComponent short_(MaskKind::linearGradient);
    short_.startX = 0.5;
    short_.endX = 0.503;
    short_.startY = short_.endY = 0.5;
    EXPECT_FALSE(EditorMaskModel::componentContributes(short_, {}, 100, 100));
}

TEST(EditorMaskBrush, MaskChangesWithoutAdjustmentsLeaveTheRenderAlone)
{
    NegativeConversionRecipe before;
    before.maskLayers.push_back(layerNamed("A", {MaskComponent(MaskKind::brush)}));
    NegativeConversionRecipe after = before;
    after.maskLayers[0].components[0] = stroked(after.maskLayers[0].components[0], {{0.1, 0.1}});
    EXPECT_TRUE(EditorMaskModel::changeLeavesRenderUnchanged(before, after));
    // Two equal recipes also give false. The answer is about a change that can skip the render, so
    // a caller must not read false as proof that a render is needed.
    EXPECT_FALSE(EditorMaskModel::changeLeavesRenderUnchanged(before, before));
    // Once the layer has an adjustment its mask shapes the picture, so the same stroke now needs a
    // render. An edit outside the masks, the recipe's own exposure below, needs one too.
    after.maskLayers[0].exposure = 1;
    EXPECT_FALSE(EditorMaskModel::changeLeavesRenderUnchanged(before, after));
    after = before;
    after.exposure = 0.5;
    EXPECT_FALSE(EditorMaskModel::changeLeavesRenderUnchanged(before, after));
}

TEST(EditorMaskValidity, EditingAFrozenComponentUnfreezesTheLayer)
{
    NegativeConversionRecipe previous;
    MaskLayer layer = layerNamed("F", {MaskComponent(MaskKind::radialGradient), MaskComponent(MaskKind::linearGradient)});
    layer.flattenedMaskKey = std::string(64, 'a');
    // The bake stands for the first two components. That count is what separates the cases: a
    // third component added behind them leaves the bake valid, while changing or removing one of
    // the two makes it stale.
    layer.flattenedComponentCount = 2;
    previous.maskLayers = {layer};

    NegativeConversionRecipe appended = previous;
    appended.maskLayers[0].components.emplace_back(MaskKind::brush);
    EXPECT_EQ(EditorMaskModel::invalidateChangedFlattenedMasks(appended, previous), appended);

    NegativeConversionRecipe edited = previous;
    edited.maskLayers[0].components[1].endY = 0.3;
    EXPECT_FALSE(EditorMaskModel::invalidateChangedFlattenedMasks(edited, previous).maskLayers[0].flattenedMaskKey);

    NegativeConversionRecipe removed = previous;
    removed.maskLayers[0].components.pop_back();
    EXPECT_EQ(EditorMaskModel::invalidateChangedFlattenedMasks(removed, previous).maskLayers[0].flattenedComponentCount, 0);

    // The earlier recipe holds no such layer, so there is nothing to compare the frozen one with.
    // It passes through unchanged instead of losing its bake.
    EXPECT_EQ(EditorMaskModel::invalidateChangedFlattenedMasks(previous, NegativeConversionRecipe{}), previous);
}

TEST(EditorMaskValidity, ASameSizeRewriteWithinOneSecondChangesTheSourceIdentity)
{
    MaskFixture f;
    const std::optional<std::string> before = f.masks().flattenSourceIdentity();
    ASSERT_TRUE(before);
    const fs::path photo = f.model->editedPath();
    const auto size = fs::file_size(photo);
    // Taken before the copy, since the replacement gets a file time of its own. The new time is
    // built from this one to stay within the same second.
    const fs::file_time_type when = fs::last_write_time(photo);
    // The same bytes through a new file, its time moved by a millisecond within the same second.
    const fs::path replacement = photo.string() + ".new";
    fs::copy_file(photo, replacement);
    fs::rename(replacement, photo);
    const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
    // Picks whichever offset lies well away from the old one: a time ending in .300 becomes .600,
    // and one ending in .700 becomes .100. Whole seconds and size are then equal, so an identity
    // made from those two alone would not change.
    fs::last_write_time(photo, seconds + std::chrono::milliseconds(when - seconds < std::chrono::milliseconds(500) ? 600 : 100));
    ASSERT_EQ(fs::file_size(photo), size);
    const std::optional<std::string> after = f.masks().flattenSourceIdentity();
    ASSERT_TRUE(after);
    EXPECT_NE(*after, *before);
}

// The three-component layer the flatten tests freeze: a gradient, an oval and a stroke.
std::vector<MaskComponent> threeComponents()
{
    // Order matters in this list: the oval subtracts from the gradient before it, and the stroke
    // comes after both. A bake that mixed up the order or the modes would differ from the live
    // mask.
    MaskComponent gradient(MaskKind::linearGradient);
    gradient.startY = 0.1;
    gradient.endY = 0.9;
    MaskComponent oval(MaskKind::radialGradient);
    oval.mode = Mode::subtract;
    oval.radiusX = oval.radiusY = 0.2;
    MaskComponent brush = stroked(MaskComponent(MaskKind::brush), {{0.2, 0.8}, {0.8, 0.8}});
    return {gradient, oval, brush};
}

// The layer's mask over the full-resolution photo, red plane values 0..1.
std::vector<float> renderedMask(FloatingImageEditorModel& model, const NegativeConversionRecipe& recipe)
{
    editing::ImageHandle full = editing::NegativeImageLoader::loadFullResolution(model.editedPath()).get();
    std::pair<NegativeConversionRecipe, editing::ComponentMaskMap> loaded =
        model.masks().loadComponentMasks(recipe, {}, full->width(), full->height());
    editing::ConversionEngine& engine = model.engine();
    // The mask is drawn on the engine's queue, and get() waits for it. That wait is also what lets
    // the lambda capture locals by reference, because they outlive the work.
    editing::EngineResult<editing::FloatImage> mask =
        editing::onEngineQueue<editing::FloatImage>(engine, [&] {
            return editing::maskPreviewImage(engine.caches(), loaded.first.maskLayers.at(0), loaded.first, full, std::nullopt,
                                             loaded.second);
        }).get();
    std::vector<float> values;
    for (int y = 0; y < mask.value->height(); ++y)
        for (int x = 0; x < mask.value->width(); ++x)
            values.push_back(mask.value->row(y)[x * 4]);
    return values;
}

TEST(EditorMaskFlatten, AFlattenedLayerRendersItsMaskFromTheStoredBakeAcrossReopening)
{
    MaskFixture f;
    NegativeConversionRecipe recipe = f.recipe();
    recipe.maskLayers.push_back(layerNamed("Three", threeComponents()));
    recipe.maskLayers[0].exposure = 0.5;
    f.model->setRecipe(recipe, QStringLiteral("Set Up"));
    // Must be taken before flattening. Afterwards the same helper reads the bake, and there would
    // be no live mask to compare with.
    const std::vector<float> live = renderedMask(*f.model, f.recipe());

    ASSERT_TRUE(f.masks().canFlattenCombination(f.layer(0)));
    f.masks().flattenCombination(f.layer(0).id);
    // Flattening goes on after the call returns, so the key, the undo step and the file may be
    // checked only after the wait below.
    EXPECT_TRUE(f.masks().isFlattening());
    QCoro::waitFor(f.masks().waitForFlatten());
    ASSERT_FALSE(f.masks().flattenFailure()) << f.masks().flattenFailure()->toStdString();
    EXPECT_EQ(f.lastUndoName(), "Flatten Combination");
    const std::optional<std::string> key = f.layer(0).flattenedMaskKey;
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 64u);
    EXPECT_EQ(f.layer(0).flattenedComponentCount, 3);
    EXPECT_TRUE(fs::exists(f.editor.dir.path() / "data" / "EditorMaskBakes" / (*key + ".png")));

    const std::vector<float> frozen = renderedMask(*f.model, f.recipe());
    ASSERT_EQ(frozen.size(), live.size());
    double difference = 0;
    for (size_t i = 0; i < live.size(); ++i)
        difference += std::abs(double(frozen[i]) - double(live[i]));
    // The mean difference per pixel must stay under one step of an 8-bit image, about 0.0039. An
    // exact match would ask too much of a mask that has been through a PNG file.
    EXPECT_LT(difference / double(live.size()), 1.0 / 255.0);

    // Reopened: the layer stays frozen and its bake is read back from the store.
    const NegativeConversionRecipe stored = f.recipe();
    // The first model has to finish its work, close its persistence and be destroyed before the
    // photo is opened again. Otherwise two models would work on the same stored recipe.
    f.model->stopBackgroundWork();
    f.model->closeRecipePersistence();
    f.model.reset();
    QUndoStack undo;
    std::unique_ptr<FloatingImageEditorModel> reopened = f.editor.openModel(f.editor.photo("sky.jpg"), &undo);
    ASSERT_EQ(reopened->recipe().maskLayers.at(0).flattenedMaskKey, key);
    std::pair<NegativeConversionRecipe, editing::ComponentMaskMap> loaded;
    waitUntil([&] {
        // Loading is repeated because the bake may not have been read yet on the first tries. One
        // component instead of three is the sign that the bake has taken the place of the live
        // ones.
        loaded = reopened->masks().loadComponentMasks(reopened->recipe(), {}, 160, 120);
        return loaded.first.maskLayers.at(0).components.size() == 1;
    });
    EXPECT_EQ(loaded.first.maskLayers[0].components[0].id, EditorMaskBakeStore::componentID(*key));
    // The replacement happens in the loaded copy. The recipe itself keeps its key and its three
    // components, so the layer can still be unfrozen later.
    EXPECT_TRUE(reopened->recipe().maskLayers[0].flattenedMaskKey);
    reopened->stopBackgroundWork();
    reopened->closeRecipePersistence();
    reopened.reset();

    // The photo rewritten: the next open unfreezes the layer in one system step.
    testing::writeJpegFixture(f.editor.dir.path() / "photos" / "sky.jpg", 160, 120, nullptr);
    // Moves the file's time five seconds ahead, so that the rewritten photo differs from the first
    // however quickly the test got here.
    fs::last_write_time(f.editor.dir.path() / "photos" / "sky.jpg", fs::file_time_type::clock::now() + std::chrono::seconds(5));
    QUndoStack third;
    std::unique_ptr<FloatingImageEditorModel> rewritten = f.editor.openModel(f.editor.photo("sky.jpg"), &third);
    waitUntil([&] { return !rewritten->recipe().maskLayers.at(0).flattenedMaskKey; });
    EXPECT_FALSE(rewritten->recipe().maskLayers[0].flattenedMaskKey);
    EXPECT_EQ(third.count(), 1);
    EXPECT_EQ(third.text(0), "Unflatten Combination");
    ASSERT_TRUE(rewritten->masks().flattenFailure());
    EXPECT_TRUE(rewritten->masks().flattenFailure()->startsWith("A flattened mask no longer matches this picture"));
    rewritten->stopBackgroundWork();
    rewritten->closeRecipePersistence();
}

// The three-component layer flattened: the recipe, its key and the bake's file.
struct FrozenLayer {
    NegativeConversionRecipe recipe;
    std::string key;
    fs::path bake;
};

FrozenLayer flattenThree(MaskFixture& f)
{
    NegativeConversionRecipe recipe = f.recipe();
    recipe.maskLayers.push_back(layerNamed("Three", threeComponents()));
    recipe.maskLayers[0].exposure = 0.5;
    f.model->setRecipe(recipe, QStringLiteral("Set Up"));
    f.masks().flattenCombination(f.layer(0).id);
    QCoro::waitFor(f.masks().waitForFlatten());
    // value_or keeps a failed flatten from throwing inside the helper, so a test that needs the
    // key must check it, as the scaling test does.
    FrozenLayer frozen{f.recipe(), f.layer(0).flattenedMaskKey.value_or(""), {}};
    frozen.bake = f.editor.dir.path() / "data" / "EditorMaskBakes" / (frozen.key + ".png");
    return frozen;
}

TEST(EditorMaskFlatten, ScaledBakesAreReusedPerSizeAndEmptiedAtSixSizes)
{
    MaskFixture f;
    const FrozenLayer frozen = flattenThree(f);
    ASSERT_FALSE(frozen.key.empty());
    const Uuid bakeID = EditorMaskBakeStore::componentID(frozen.key);
    // Varies the width alone, with the height fixed at 30, so each width is a new size. at()
    // throws if the bake was not loaded, and the handle is returned by value because the loaded
    // pair ends with the statement.
    const auto scaled = [&](int width) {
        return f.masks().loadComponentMasks(f.recipe(), {}, width, 30).second.at(bakeID);
    };
    // Holding this handle to the end matters: handles are compared by identity, and while this
    // image is alive a new one cannot be given its address and pass for the old one.
    const editing::ImageHandle first = scaled(20);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width(), 20);
    EXPECT_EQ(scaled(20), first) << "a steady size reuses its scaled image";
    // The table holds at most six sizes, so six further sizes must have emptied it once;
    // the size stored last stays.
    editing::ImageHandle last;
    // Counting these loads alone, widths 20 to 25 fill the six places and 26 empties the table
    // before it is stored. That is why 26 is still reused afterwards while 20 has to be made anew.
    for (int width = 21; width <= 26; ++width)
        last = scaled(width);
    EXPECT_EQ(scaled(26), last);
    EXPECT_NE(scaled(20), first) << "the first size was dropped with the emptied table";
    f.model->stopBackgroundWork();
    f.model->closeRecipePersistence();
}

TEST(EditorMaskFlatten, ABakeThatCannotBeReadBackUnfreezesTheLayerInOneSystemStep)
{
    MaskFixture f;
    const FrozenLayer frozen = flattenThree(f);
    ASSERT_TRUE(fs::exists(frozen.bake));
    f.model->stopBackgroundWork();
    f.model->closeRecipePersistence();
    f.model.reset();
    {
        // The inner block closes the stream, which writes the text out before the photo is opened
        // again. Without it the reopened model could find an empty file.
        std::ofstream garbage(frozen.bake, std::ios::binary | std::ios::trunc);
        garbage << "not an image";
    }

    QUndoStack undo;
    std::unique_ptr<FloatingImageEditorModel> reopened = f.editor.openModel(f.editor.photo("sky.jpg"), &undo);
    // The reopened recipe names the bake; the failed read may unfreeze it before this line runs.
    waitUntil([&] { return !reopened->recipe().maskLayers.at(0).flattenedMaskKey; });
    const MaskLayer& layer = reopened->recipe().maskLayers.at(0);
    EXPECT_FALSE(layer.flattenedMaskKey);
    EXPECT_EQ(layer.flattenedComponentCount, 0);
    EXPECT_EQ(layer.components.size(), 3u) << "the live components render again";
    ASSERT_EQ(undo.count(), 1);
    EXPECT_EQ(undo.text(0), "Unflatten Combination");
    ASSERT_TRUE(reopened->masks().flattenFailure());
    EXPECT_EQ(*reopened->masks().flattenFailure(),
              "A flattened mask could not be read back, so its components are live again. Flatten it again to re-freeze it.");
    reopened->stopBackgroundWork();
    reopened->closeRecipePersistence();
}

TEST(EditorMaskFlatten, FailuresLeaveTheRecipeAsItWas)
{
    MaskFixture f;
    MaskComponent nothing(MaskKind::radialGradient);
    // Inverting an oval of radius 1 leaves nothing selected, and the intersection with the second,
    // tiny oval can narrow a mask but not add to it. The layer is thus valid and has enough
    // components, yet its mask is empty.
    nothing.inverted = true;
    nothing.radiusX = nothing.radiusY = 1;
    nothing.feather = 0.02;
    MaskComponent within(MaskKind::radialGradient);
    within.mode = Mode::intersect;
    within.radiusX = within.radiusY = 0.01;
    within.centerX = within.centerY = 0.01;
    NegativeConversionRecipe recipe = f.recipe();
    recipe.maskLayers.push_back(layerNamed("Empty", {nothing, within}));
    MaskComponent land(MaskKind::land);
    // "foo" appears in both land components and the second lists "bar" first. The expected ending
    // "bar foo" shows that the tokens are gathered over the whole layer with repeats removed.
    land.semanticClassTokens = {"foo"};
    MaskComponent twoUnknown(MaskKind::land);
    twoUnknown.semanticClassTokens = {"bar", "foo"};
    recipe.maskLayers.push_back(layerNamed("Land", {land, twoUnknown, MaskComponent(MaskKind::brush)}));
    recipe.maskLayers.push_back(layerNamed("One", {MaskComponent(MaskKind::radialGradient)}));
    f.model->setRecipe(recipe, QStringLiteral("Set Up"));
    const NegativeConversionRecipe before = f.recipe();

    // The third layer has a single component, so there is no combination to freeze and the command
    // is not offered for it.
    EXPECT_FALSE(f.masks().canFlattenCombination(f.layer(2)));
    f.masks().flattenCombination(f.layer(0).id);
    QCoro::waitFor(f.masks().waitForFlatten());
    ASSERT_TRUE(f.masks().flattenFailure());
    EXPECT_EQ(*f.masks().flattenFailure(), "This mask selects nothing at the moment, so there is nothing to flatten.");

    f.masks().flattenCombination(f.layer(1).id);
    QCoro::waitFor(f.masks().waitForFlatten());
    // The unknown tokens by name, each once, not the sentences the rows show.
    EXPECT_EQ(*f.masks().flattenFailure(),
              "This mask could not be flattened because one or more requested selectors are unavailable. bar foo");
    EXPECT_EQ(f.recipe(), before);
}

// The mean grey of a band of rows of the overlay image, 0...255.
double meanGrey(const QImage& image, double fromY, double toY)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    int count = 0;
    // The band is given as fractions of the height, with the lower edge left out: 0 to 0.3 of 100
    // rows covers rows 0 to 29. A band without pixels gives 0 instead of dividing by zero.
    for (int y = int(fromY * grey.height()); y < int(toY * grey.height()); ++y)
        for (int x = 0; x < grey.width(); ++x, ++count)
            sum += grey.constScanLine(y)[x];
    return count ? sum / count : 0;
}

TEST(EditorMaskOverlay, ASkyMaskShowsItsAnalysisAndHidingOrANewSourceDropsTheImage)
{
    testing::EditorFixture editor;
    QUndoStack undo;
    std::unique_ptr<FloatingImageEditorModel> model = editor.openModel(editor.clearSkyPhoto("overlay.jpg"), &undo);
    EditorMaskModel& masks = model->masks();
    masks.addMaskLayer(MaskKind::sky);

    // The overlay waits for nothing, but the sky's commit draws it again with the sky in it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage& shown = masks.overlayImage();
            // Three conditions together: an image exists, its top 30 percent is light, meaning
            // selected, and the analysis has ended. The first image alone would not do, as it can
            // be drawn before the sky is known.
            return !shown.isNull() && meanGrey(shown, 0, 0.3) > 160 && !model->segmentation().isRunning();
        },
        60000));
    EXPECT_LT(meanGrey(masks.overlayImage(), 0.6, 1), 60);

    // Hidden while a render runs: the image goes at once and the finished render does not bring it back.
    masks.refreshOverlay();
    masks.setOverlayVisible(false);
    EXPECT_TRUE(masks.overlayImage().isNull());
    QTest::qWait(200);
    QCoreApplication::processEvents();
    EXPECT_TRUE(masks.overlayImage().isNull());
    masks.setOverlayVisible(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !masks.overlayImage().isNull(); }, 30000));

    // Leaving the mask tool while a render runs does the same; coming back draws it again.
    ASSERT_EQ(model->activeTool(), EditorTool::mask);
    masks.refreshOverlay();
    model->setActiveTool(std::nullopt);
    EXPECT_TRUE(masks.overlayImage().isNull());
    QTest::qWait(200);
    QCoreApplication::processEvents();
    EXPECT_TRUE(masks.overlayImage().isNull());
    model->setActiveTool(EditorTool::mask);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !masks.overlayImage().isNull(); }, 30000));

    // A new source while a render runs: the image goes at once, the finished render does not bring
    // the old picture back, and the overlay is drawn again from the new source with its own sky.
    const editing::ImageHandle smaller = std::make_shared<const editing::FloatImage>(
        editing::resized(*model->proxySource(), 150, 100, editing::ResampleFilter::area));
    masks.refreshOverlay();
    model->installSourcesForTesting(smaller, smaller, smaller);
    EXPECT_TRUE(masks.overlayImage().isNull() || masks.overlayImage().width() == 150);  // never the old picture
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage& shown = masks.overlayImage();
            return !model->segmentation().isRunning() && shown.width() == 150 && meanGrey(shown, 0, 0.3) > 160;
        },
        60000));
}

TEST(EditorMaskOverlay, AShapingGestureRendersFromACopyAtMost1024PixelsLong)
{
    const auto image = [](int width, int height) { return std::make_shared<const editing::FloatImage>(width, height); };
    const editing::ImageHandle wide = image(1500, 1000);
    const editing::ImageHandle copy = EditorMaskModel::downscaledForShaping(wide);
    EXPECT_EQ(copy->width(), 1024);
    EXPECT_EQ(copy->height(), 683);  // 682.67, rounded
    const editing::ImageHandle exact = image(700, 1024);
    EXPECT_EQ(EditorMaskModel::downscaledForShaping(exact), exact);  // already small enough: the same image
    // The height would be 2 × 1024 / 3000, about 0.68. It must come out as 1, since an image
    // without rows could not be rendered.
    const editing::ImageHandle thin = image(3000, 2);
    EXPECT_EQ(EditorMaskModel::downscaledForShaping(thin)->height(), 1);
}

TEST(EditorMaskSelection, ReconciliationFollowsDeletionAndGroups)
{
    MaskFixture f;
    for (int i = 0; i < 3; ++i)
        f.masks().addMaskLayer(MaskKind::radialGradient);
    const Uuid first = f.layer(0).id, second = f.layer(1).id, third = f.layer(2).id;
    f.masks().selectMaskLayer(third, false);
    f.masks().deleteMaskLayer(third);
    // The selection goes to the first layer, not to the nearest neighbour, which would have been
    // the second.
    EXPECT_EQ(f.masks().selectedLayerID(), first);

    f.masks().selectMaskLayer(first, false);
    f.masks().selectMaskLayer(second, true);
    EXPECT_EQ(f.masks().selectedLayerIDs(), (std::set<Uuid>{first, second}));
    EXPECT_FALSE(f.masks().overlayVisible());
    // With two layers selected there is no single selected layer, so callers that need one get
    // nothing here although the set of ids is filled.
    EXPECT_FALSE(f.masks().selectedLayer());
    f.masks().flattenSelectedMasks(f.masks().orderedSelectedLayerIDs(), QStringLiteral("Both"));
    f.undo.undo();
    // After the undo the two layers are picked again by hand. When the redo brings the group back,
    // its selection must therefore come from matching the selected members, not from being
    // remembered.
    f.masks().selectMaskLayer(first, false);
    f.masks().selectMaskLayer(second, true);
    f.undo.redo();
    EXPECT_EQ(f.masks().selectedCompoundID(), f.recipe().maskCompounds.at(0).id);
}

}  // namespace
}  // namespace ovelmere

namespace ovelmere {
namespace {

TEST(EditorMaskSelection, EnteringTheMaskToolShowsTheOverlayOnlyForOneSelectedLayer)
{
    MaskFixture f;
    f.masks().addMaskLayer(MaskKind::radialGradient);
    f.masks().addMaskLayer(MaskKind::radialGradient);
    const Uuid first = f.layer(0).id, second = f.layer(1).id;
    f.masks().selectMaskLayer(first, false);
    ASSERT_EQ(f.model->activeTool(), EditorTool::mask);
    // Hidden by hand, then the tool is left and taken up again: the one layer's overlay is back.
    f.masks().setOverlayVisible(false);
    f.model->setActiveTool(std::nullopt);
    f.model->setActiveTool(EditorTool::mask);
    EXPECT_TRUE(f.masks().overlayVisible());
    // Two layers selected: re-entering shows none, even when it was left showing.
    f.masks().selectMaskLayer(second, true);
    // Forced on while two layers are selected, so the check at the end proves that entering the
    // tool turns the overlay off and does not merely leave it as it was.
    f.masks().setOverlayVisible(true);
    f.model->setActiveTool(std::nullopt);
    f.model->setActiveTool(EditorTool::mask);
    EXPECT_FALSE(f.masks().overlayVisible());
}

// Choosing another layer draws its overlay, by whichever way it is chosen, and draws it once.
TEST(EditorMaskSelection, ChoosingAnotherLayerDrawsItsOverlayOnce)
{
    MaskFixture f;
    f.masks().addMaskLayer(MaskKind::radialGradient);
    f.masks().addMaskLayer(MaskKind::radialGradient);
    const Uuid first = f.layer(0).id, second = f.layer(1).id;
    EditorMaskModel& masks = f.masks();
    masks.selectMaskLayer(first, false);
    // Lets the drawing caused by the setup finish first. A leftover render would otherwise be
    // counted against the first choice below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !masks.isOverlayRefreshRunning() && !masks.overlayImage().isNull(); }, 30000));
    int drawn = 0;
    // Counts the changes that bring an image. A change that merely clears the overlay leaves the
    // count alone, so clearing followed by drawing still counts as one.
    QObject::connect(&masks, &EditorMaskModel::overlayImageChanged, &masks, [&] { drawn += masks.overlayImage().isNull() ? 0 : 1; });
    // The choices go to the second layer, back to the first and to the second again. Each
    // therefore starts from the other layer, and their order cannot be changed freely; the last
    // check also relies on ending at the second.
    const std::vector<std::pair<const char*, std::function<void()>>> choices = {
        {"the setter", [&] { masks.setSelectedLayerID(second); }},
        {"the list", [&] { masks.selectMaskLayer(first, false); }},
        {"arming a range on it", [&] { f.model->rangeSession().beginRangeMaskSession(MaskKind::luminanceRange, second, Mode::add, false); }},
    };
    for (const auto& [how, choose] : choices) {
        SCOPED_TRACE(how);
        drawn = 0;
        choose();
        // The draw has begun, or on a quick turn has already ended within the choice.
        EXPECT_TRUE(masks.isOverlayRefreshRunning() || drawn == 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !masks.isOverlayRefreshRunning(); }, 30000));
        EXPECT_EQ(drawn, 1);
    }
    masks.setSelectedLayerID(second);
    EXPECT_FALSE(masks.isOverlayRefreshRunning()) << "the same layer again draws nothing";
}

// A layer's curve, live or as a named step, hides the overlay; a curve of a layer that is gone
// changes nothing, and clearing an empty channel adds no step.
TEST(EditorMaskSelection, EditingALayersCurveHidesTheOverlayAndAGoneLayerChangesNothing)
{
    MaskFixture f;
    f.masks().addMaskLayer(MaskKind::radialGradient);
    const Uuid layerID = f.layer(0).id;
    f.masks().selectMaskLayer(layerID, false);
    ASSERT_TRUE(f.masks().overlayVisible());
    editing::ToneCurveSettings curve = f.model->toneCurveSettings(EditorToneCurveEditScope::mask(layerID));
    // Points are set in the red channel alone. Green stays empty, which the reset further down
    // uses as its case without effect.
    curve.redPoints = {{0.0, 0.0}, {0.5, 0.6}, {1.0, 1.0}};

    const NegativeConversionRecipe before = f.recipe();
    const EditorToneCurveEditScope gone = EditorToneCurveEditScope::mask(Uuid::random());
    f.model->setToneCurve(curve, gone);
    f.model->setToneCurve(curve, gone, QStringLiteral("Remove Curve Point"));
    EXPECT_EQ(f.recipe(), before);
    EXPECT_TRUE(f.masks().overlayVisible()) << "nothing was edited";
    EXPECT_EQ(f.model->toneCurveSettings(gone), editing::ToneCurveSettings{});

    f.model->setToneCurve(curve, EditorToneCurveEditScope::mask(layerID));
    EXPECT_FALSE(f.masks().overlayVisible());
    EXPECT_EQ(f.layer(0).toneCurve.redPoints, curve.redPoints);

    // The curve edit has just hidden the overlay. It is shown again so that the two resets can be
    // told apart: the empty channel leaves it visible, the red one hides it.
    f.masks().setOverlayVisible(true);
    const int steps = f.undo.count();
    f.model->resetToneCurveChannel(editing::ToneCurveChannel::green, EditorToneCurveEditScope::mask(layerID));
    EXPECT_EQ(f.undo.count(), steps) << "an empty channel";
    EXPECT_TRUE(f.masks().overlayVisible());
    f.model->resetToneCurveChannel(editing::ToneCurveChannel::red, EditorToneCurveEditScope::mask(layerID));
    EXPECT_EQ(f.lastUndoName(), QStringLiteral("Reset Curve"));
    EXPECT_TRUE(f.layer(0).toneCurve.redPoints.empty());
    EXPECT_FALSE(f.masks().overlayVisible());
}

TEST(EditorMaskRanges, SettingsAreRecipeEditsAndNewerFormatsStayUntouched)
{
    MaskFixture f;
    using Setting = EditorMaskModel::RangeSetting;
    MaskComponent legacy(MaskKind::luminanceRange);
    legacy.rangeSemanticsVersion = "range-mask-linear-srgb-lab-d65-v1";
    legacy.rangeLower = 0.2;
    legacy.rangeUpper = 0.6;
    MaskComponent newer(MaskKind::colorRange);
    newer.rangeSemanticsVersion = "range-mask-contribution-union-future-v9";
    NegativeConversionRecipe recipe = f.recipe();
    recipe.maskLayers.push_back(layerNamed("Ranges", {legacy, newer}));
    f.model->setRecipe(recipe, QStringLiteral("Set Up"));
    const Uuid layer = f.layer(0).id;

    // The value is in percent but stored as a fraction: 150 would be 1.5 and is held at 1. The
    // edit also moves a component in the older format to the current version string.
    f.masks().setRangeValue(Setting::lowFadePercent, 150, layer, legacy.id);
    const MaskComponent& changed = f.layer(0).components[0];
    EXPECT_EQ(changed.rangeLowFeather, 1);
    EXPECT_EQ(changed.rangeSemanticsVersion, "range-mask-contribution-union-linear-srgb-lab-d65-v2");

    const NegativeConversionRecipe before = f.recipe();
    // The refused edit leaves the whole recipe equal and reports an error through the range
    // session. Writing to it could damage settings that this code does not know.
    f.masks().setRangeValue(Setting::colorFeather, 40, layer, newer.id);
    EXPECT_EQ(f.recipe(), before);
    ASSERT_TRUE(f.model->rangeSession().message());
    EXPECT_EQ(*f.model->rangeSession().message(), "This range uses a newer unsupported format and cannot be edited here.");
    EXPECT_TRUE(f.model->rangeSession().messageIsError());
    EXPECT_FALSE(EditorMaskModel::isEditableRange(newer));
}

}  // namespace
}  // namespace ovelmere

namespace ovelmere {
namespace {

TEST(EditorMaskBrush, TheEraseSwitchStacksABrushAndUndoMovesTheTargetBack)
{
    MaskFixture f;
    f.masks().addMaskLayer(MaskKind::radialGradient);
    const Uuid layer = f.layer(0).id;
    f.masks().addMaskComponent(MaskKind::brush, Mode::add, layer);
    const Uuid paint = f.layer(0).components[1].id;
    // The stroke is what makes the next switch add a component: the paint brush now holds work
    // that changing its mode would turn into erasing.
    f.masks().commitBrushStroke({{0.5, 0.5}}, 0.05);
    ASSERT_EQ(f.masks().activeBrushMode(), Mode::add);

    f.masks().setActiveBrushMode(Mode::subtract);  // a stacked brush with strokes: a new one after it
    ASSERT_EQ(f.layer(0).components.size(), 3u);
    EXPECT_EQ(f.lastUndoName(), "Use Erase Brush");
    const Uuid erase = f.layer(0).components[2].id;
    EXPECT_EQ(f.masks().activeBrushComponent()->second, erase);
    f.masks().commitBrushStroke({{0.4, 0.5}}, 0.05);
    EXPECT_EQ(f.lastUndoName(), "Erase Mask");
    EXPECT_FALSE(f.layer(0).components[2].brushStrokes[0].erase);  // the component's mode erases

    // The first undo removes the stroke and the second the brush it was painted with. The brush
    // target pointed at that component, so it has to move back to one that still exists.
    f.undo.undo();  // the erase stroke
    f.undo.undo();  // the erase component
    ASSERT_EQ(f.layer(0).components.size(), 2u);
    ASSERT_TRUE(f.masks().activeBrushComponent());
    EXPECT_EQ(f.masks().activeBrushComponent()->second, paint);  // the last live brush

    f.masks().renameMaskLayer(layer, QStringLiteral("Renamed"));  // any other edit ends brushing
    EXPECT_FALSE(f.masks().activeCanvasTool());
}

}  // namespace
}  // namespace ovelmere

namespace ovelmere {
namespace {

TEST(EditorMaskList, StoredPeopleAndObjectsAreSummarisedWithoutTheAnalysis)
{
    MaskComponent object(MaskKind::object);
    // The flag for all people is set on an object to show that it has no effect there; the summary
    // depends on the kind first.
    object.selectsAllDetectedPeople = true;
    EXPECT_EQ(maskComponentFallbackSummary(object), "Click-guided object");
    MaskComponent person(MaskKind::person);
    EXPECT_EQ(maskComponentFallbackSummary(person), "0 people — Entire Person");
    person.semanticAnchors.resize(1);
    // Stored as clothes, then hair, but shown as "Hair + Clothes": the summary uses an order of
    // its own, so equal selections read the same however they were made. Without regions it says
    // "Entire Person".
    person.personRegions = {editing::PersonRegion::clothes, editing::PersonRegion::hair};
    EXPECT_EQ(maskComponentFallbackSummary(person), "1 person — Hair + Clothes");
    // The flag takes precedence over the single stored anchor, so the count disappears from the
    // text while the regions stay.
    person.selectsAllDetectedPeople = true;
    EXPECT_EQ(maskComponentFallbackSummary(person), "All detected people — Hair + Clothes");
}

}  // namespace
}  // namespace ovelmere
