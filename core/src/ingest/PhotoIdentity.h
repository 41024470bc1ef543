#pragma once

#include <string>
#include <string_view>

namespace ovelmere::core::removal {

// SQL that is TRUE when the capture date of `alias` holds a visible character. NULL and
// dates made only of white space (POSIX space, Unicode separators, U+0085) count as blank.
std::string blankDateExpression(std::string_view alias);

// SQL that is TRUE when the removal tombstone "t" and the photo row `photoAlias` are the same
// photograph. The photo's capture_date_was_read decides how: NULL compares the dates (and the
// sizes when the tombstone has no date), true needs an equal visible date or, with no date on
// either side and the tombstone's date read, agreeing sizes, false never matches.
std::string samePhotographPredicate(std::string_view photoAlias);

}  // namespace ovelmere::core::removal
