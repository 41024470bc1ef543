/*
 * Picks the text for an IN list by its length: 1000 ids are still written as literals, 1001 go
 * through stageRows into a scratch table.
 */
#include "sql/StagedIdList.h"

#include "sql/SqlLists.h"
#include "sql/StagedRows.h"

namespace ovelmere::core {

StagedIdList::StagedIdList(Connection& connection, std::string table, const std::vector<int64_t>& ids)
    : m_connection(connection)
    , m_table(std::move(table))
{
    if (ids.size() <= kLiteralLimit) {
        m_sql = idLiteralList(ids);
        return;
    }
    // Set before the fill, so the destructor drops the table even when stageRows fails halfway.
    m_staged = true;
    if (Status filled = stageRows(m_connection, m_table, "id BIGINT", 1, std::vector<SqlParam>(ids.begin(), ids.end()));
        !filled.ok()) {
        m_error = filled.error();
        return;
    }
    m_sql = "SELECT id FROM temp.main." + m_table;
}

StagedIdList::~StagedIdList()
{
    if (m_staged)
        (void)dropStagedRows(m_connection, m_table);
}

}  // namespace ovelmere::core
