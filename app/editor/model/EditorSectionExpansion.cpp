/*
 * Builds a changed copy of the open keys for a single toggle and hands it to the whole-set setter,
 * so both share one comparison and one signal.
 */
#include "app/editor/model/EditorSectionExpansion.h"

namespace ovelmere {

void EditorSectionExpansion::setExpandedKeys(std::set<QString> keys)
{
    if (keys == m_expandedKeys)
        return;
    m_expandedKeys = std::move(keys);
    emit expandedKeysChanged();
}

void EditorSectionExpansion::setExpanded(bool expanded, const QString& key)
{
    std::set<QString> keys = m_expandedKeys;
    if (expanded)
        keys.insert(key);
    else
        keys.erase(key);
    setExpandedKeys(std::move(keys));
}

}  // namespace ovelmere
