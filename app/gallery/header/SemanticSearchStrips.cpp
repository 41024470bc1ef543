#include "app/gallery/header/SemanticSearchStrips.h"

#include <QPointer>

#include "app/operationlog/strip/SemanticSearchStripStatus.h"
#include "app/search/SemanticSearchRunner.h"

namespace ovelmere {

SemanticSearchStrips makeSemanticSearchStrips(SemanticSearchRunner& runner, SemanticSearchTab tab, double textScale)
{
    QPointer<SemanticSearchRunner> shared(&runner);
    // Stop ends the search for both tabs; the photos on screen stay as they are.
    auto* running = new SemanticSearchStripStatus(textScale, [shared] {
        if (shared)
            shared->stop();
    });
    auto* outcome = new SemanticSearchOutcomeStatus(textScale, tab, [shared](SemanticSearchTab dismissed) {
        if (shared)
            shared->dismissOutcome(dismissed);  // a dismissed memo stays hidden on this tab
    });
    auto show = [running = QPointer(running), outcome = QPointer(outcome), shared, tab] {
        if (!shared || !running || !outcome)
            return;
        // The runner's phase, counts and stop request; of the outcomes only this tab's.
        SemanticSearchRunnerState state = shared->state();
        (tab == SemanticSearchTab::browse ? state.galleryOutcome : state.browseOutcome).reset();
        (tab == SemanticSearchTab::browse ? state.browseOutcome : state.galleryOutcome) = shared->outcome(tab);
        running->setVisible(state.isSearching || state.isShowingCompletion);
        running->setState(state);
        outcome->setState(state);
    };
    QObject::connect(&runner, &SemanticSearchRunner::stateChanged, running, show);
    QObject::connect(&runner, &SemanticSearchRunner::outcomeChanged, outcome, show);
    show();
    return {running, outcome};
}

}  // namespace ovelmere
