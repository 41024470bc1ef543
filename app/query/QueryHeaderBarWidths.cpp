#include "app/query/QueryHeaderBar.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QToolButton>

#include "app/query/QueryHeaderMediaControl.h"

namespace ovelmere {

QueryHeaderStep QueryHeaderBar::fittingStep() const
{
    QueryHeaderStep step =
        queryHeaderStep(width(), m_scale, m_trailingWidths, QueryHeaderMediaControl::fittingWidth(m_scale));
    if (!m_faceScopeTitle)
        return step;
    // A sentence that holds a face-scope view cannot be cut: a step shows it only when the row has
    // room for all of it beside the other items, else the next smaller step is tried.
    const int sentence = m_sentence->sizeHint().width();
    while (step != QueryHeaderStep::compact && rowWidthBesideSentence(step) + sentence > width())
        step = step == QueryHeaderStep::full ? QueryHeaderStep::middle : QueryHeaderStep::compact;
    return step;
}

int QueryHeaderBar::mediaWidth(QueryHeaderStep step) const
{
    const double m = std::min(m_scale, 1.25);
    return std::max(static_cast<int>((step == QueryHeaderStep::full ? 190 : 150) * m),
                    static_cast<int>(QueryHeaderMediaControl::fittingWidth(m_scale)));
}

// What the row asks for besides the sentence in the full or the middle step, the field at its least:
// margins, the media control with its padding, the caption, the field, the option menus, the
// trailing gap and view, and the spacing before each item after the sentence.
int QueryHeaderBar::rowWidthBesideSentence(QueryHeaderStep step) const
{
    const double m = std::min(m_scale, 1.25);
    const bool full = step == QueryHeaderStep::full;
    const int widest = static_cast<int>(260 * m);
    const int least = full ? widest : static_cast<int>(180 * m);
    std::vector<int> items{mediaWidth(step), m_fieldCaption->sizeHint().width(),
                           std::min(widest, std::max(m_field->sizeHint().width(), least))};
    if (semanticOptions()) {
        if (full)
            items.insert(items.end(), {m_breadth->minimumWidth(), m_order->minimumWidth()});
        else
            items.push_back(m_options->minimumWidth());
    }
    if (m_trailing && !m_trailing->isHidden())
        items.push_back(m_trailing->sizeHint().width());
    int width = 2 * static_cast<int>(12 * m) + static_cast<int>(std::lround(8 * m)) +
                static_cast<int>(std::lround((full ? 8 : 4) * m));
    for (const int item : items)
        width += item + static_cast<int>(std::lround(10 * m));
    return width;
}

// 260 in the full step. In the narrower ones 180, widened by the room the row leaves beyond what
// its items ask for, up to 260: the field takes that room before the sentence, which has the row's
// stretch and so grows only once the field is at its widest.
void QueryHeaderBar::fitField()
{
    const double m = std::min(m_scale, 1.25);
    const int widest = static_cast<int>(260 * m);
    const int least = m_step == QueryHeaderStep::full ? widest : static_cast<int>(180 * m);
    // The row without the field: the field's share of the row's hint, as the layout counts it, comes off.
    const int asked = std::min(std::max(m_field->sizeHint().width(), m_field->minimumSizeHint().width()), widest);
    const int rest = m_row->layout()->sizeHint().width() - std::max(asked, m_field->minimumWidth());
    m_field->setMinimumWidth(std::clamp(width() - rest, least, widest));
}

}  // namespace ovelmere
