#pragma once

#include <cstdint>
#include <vector>

#include <QCoreApplication>
#include <QHeaderView>
#include <QMenu>
#include <QStringList>
#include <QTableView>
#include <qcoro/qcorotask.h>

#include "app/browse/table/BrowseTableModel.h"
#include "app/browse/tests/BrowseCatalogueFixture.h"
#include "app/browse/view/BrowseView.h"
#include "app/gallery/common/SimilarGroupingIdentifier.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

// The fixture and the helpers the BrowseView tests share.
namespace ovelmere::testing {

class BrowseViewFixture : public BrowseCatalogueFixture {};

// Lets a posted preference reaction start its load, then waits for the load to end.
inline bool settle(BrowseView& view)
{
    QCoreApplication::processEvents();
    return waitUntil([&] { return !view.isLoading(); });
}

inline QStringList headerTitles(const BrowseView& view)
{
    QStringList titles;
    QHeaderView* header = view.table()->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual)
        titles << view.tableModel()->headerData(header->logicalIndex(visual), Qt::Horizontal, Qt::DisplayRole).toString();
    return titles;
}

// Stacks of the ids, in place of any written before: group 7 for the first, 8 for the next, and so
// on; each member's rank is its place in its list.
inline void stacksTogether(const std::vector<std::vector<int64_t>>& stacks,
                           const std::vector<uint32_t>& firstStackRanks = {})
{
    std::vector<coreapi::SimilarPhotoGroupMember> members;
    for (size_t stack = 0; stack < stacks.size(); ++stack) {
        const std::vector<int64_t>& ids = stacks[stack];
        for (size_t rank = 0; rank < ids.size(); ++rank) {
            coreapi::SimilarPhotoGroupMember member;
            member.imageId = ids[rank];
            member.groupId = 7 + static_cast<int64_t>(stack);
            member.representativeId = ids.front();
            member.memberRank = stack == 0 && !firstStackRanks.empty() ? firstStackRanks[rank]
                                                                       : static_cast<uint32_t>(rank);
            member.threshold = 0.5;
            members.push_back(member);
        }
    }
    QCoro::waitFor(coreapi::replaceSimilarPhotoGroups(members, kSimilarGroupingIdentifier));
}

// One stack of the ids; each member's rank is its place in the list unless `ranks` gives it.
inline void stackTogether(const std::vector<int64_t>& ids, const std::vector<uint32_t>& ranks = {})
{
    stacksTogether({ids}, ranks);
}

// Asks for photos that look like "a beach", or'd with a name every photo has, so that the page
// holds rows to score.
inline void queryLookingLikeABeach(BrowseView& view)
{
    coreapi::QueryPredicate looksLike;
    looksLike.kind = "looks_like";
    looksLike.value = "a beach";
    looksLike.op = "medium";
    coreapi::QueryPredicate named;
    named.kind = "filename_contains";
    named.value = "IMG";
    view.setQuery({looksLike, named}, {coreapi::Connector::or_});
}

inline QStringList menuTitles(QMenu* menu)
{
    QStringList titles;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            titles << action->text();
    return titles;
}

}  // namespace ovelmere::testing
