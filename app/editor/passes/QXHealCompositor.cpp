/*
 * Binds the shared heal compositor to the editor by fixing its two label strings and its heal tag
 * set.
 */
#include "app/editor/passes/QXHealCompositor.h"

namespace ovelmere {

QXHealCompositor::QXHealCompositor(editing::NegativeConversionEngine& engine, std::shared_ptr<const editing::TileInpainter> inpainter)
    : m_compositor(engine, std::move(inpainter), "com.quenmoor.Ovelmere.qxhealbake", "qxhealbake",
                   editing::HealTagSet::editor)
{
}

}  // namespace ovelmere
