#pragma once

#include <string>
#include <vector>

#include <QWidget>

namespace ovelmere {

// A plain-text report in a monospaced font: tables (runs of column-aligned lines and rules)
// never wrap and scroll sideways; prose wraps to the width, with a break after every "/" so
// long paths wrap. Main thread.
class WholeMachineReportBody : public QWidget {
    Q_OBJECT
public:
    struct Block {
        enum class Kind { table, prose };
        Kind kind = Kind::prose;
        std::vector<std::string> lines{};
        bool operator==(const Block&) const = default;
    };

    WholeMachineReportBody(const std::string& text, double textScale, QWidget* parent = nullptr);

    // Alternating table and prose blocks whose lines, in order, are exactly the text's lines.
    static std::vector<Block> blocks(const std::string& text);
    static bool isTableLine(const std::string& line);
    // The prose as shown: a zero-width space after every "/".
    static QString proseText(const std::vector<std::string>& lines);
};

}  // namespace ovelmere
