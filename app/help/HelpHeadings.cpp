/*
 * Parses a topic's body into blocks and turns each heading into an entry with a title and an
 * anchor unique to its words.
 */
#include "app/help/HelpHeadings.h"

#include <QHash>

#include "app/help/HelpBlock.h"
#include "app/help/HelpSearchIndex.h"

namespace ovelmere::help {

std::vector<HelpHeading> headings(const HelpTopic& topic)
{
    std::vector<HelpHeading> result;
    QHash<QString, int> seen;
    const std::vector<HelpBlock> blocks = HelpBlock::parse(topic.body, 1.0);
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].kind != HelpBlock::Kind::heading)
            continue;
        const QString title = plainText(blocks[i].text);
        const QString base = searchTokens(title).join(u'-');
        const int count = seen.value(base, 0);
        seen[base] = count + 1;
        const QString slug = count == 0 ? base : base + u'-' + QString::number(count);
        // The first value is the position among all blocks, not among headings: a heading after
        // two paragraphs gets 2.
        result.push_back({int64_t(i), title, slug});
    }
    return result;
}

}  // namespace ovelmere::help
