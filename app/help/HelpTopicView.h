#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <QScrollArea>

#include "app/help/HelpBlock.h"
#include "app/help/HelpStyle.h"
#include "app/help/HelpTopic.h"

namespace ovelmere::help {

class HelpImageCache;
class HelpTopicLoader;
class HelpWelcomeView;
class HelpWindowModel;

// One topic's page: its blocks in a centred reading column at most 720 points wide. It follows
// the model's scroll requests for its topic and reports the block at the reading line back.
class HelpTopicView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 720;

    HelpTopicView(HelpTopic topic, double textScale, HelpWindowModel& model, HelpImageCache& cache,
                  const HelpTopicLoader& loader, OpenLink openLink, QWidget* parent = nullptr);

    const HelpTopic& topic() const { return m_topic; }
    // The view of a block; -1 is the top anchor. Null for an index no block has.
    QWidget* blockWidget(int64_t index) const;
    size_t blockCount() const { return m_blocks.size(); }
    HelpWelcomeView* welcomeView() const { return m_welcome; }
    // The top edge of the anchor and of every block, in points below the top of the visible area.
    std::map<int64_t, double> blockOffsets() const;
    // Brings a block's top edge to the top of the visible area after the next layout; a
    // negative block is the top of the page, an index no block has scrolls nothing.
    void scrollToBlock(int64_t block);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeBlock(const HelpBlock& block);
    QWidget* styledText(const HelpInlineText& text, const QColor& color);
    QWidget* makeList(const HelpBlock& block);
    QWidget* makeTable(const HelpBlock& block);
    void followScrollRequest();
    void reportVisibleBlock();
    void reportAfterLayout();

    HelpTopic m_topic;
    double m_scale;
    HelpWindowModel& m_model;
    HelpImageCache& m_cache;
    const HelpTopicLoader& m_loader;
    OpenLink m_openLink;
    QWidget* m_anchor = nullptr;
    HelpWelcomeView* m_welcome = nullptr;
    std::vector<QWidget*> m_blocks;
    std::map<int64_t, double> m_reportedOffsets;  // the offsets of the last report
    bool m_layoutReportQueued = false;
};

}  // namespace ovelmere::help
