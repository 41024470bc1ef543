#pragma once

#include <vector>

#include "app/help/HelpTopic.h"

namespace ovelmere::help {

// The headings of a topic in block order, each with its anchor: the title's search words
// joined by "-", numbered "-1", "-2", … when the same words came before in the topic.
std::vector<HelpHeading> headings(const HelpTopic& topic);

}  // namespace ovelmere::help
