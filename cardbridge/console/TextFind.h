// The log viewer's Find Next over the text pane's text.
#pragma once

#include <string_view>

namespace cb::console {

// A selection in a text: its start and length, in UTF-16 code units.
struct TextSelection {
  int start = 0;
  int length = 0;
  bool operator==(const TextSelection&) const = default;
};

// Searches `what` in `text` from just after the current selection (from the top
// when nothing is selected), with capital and small letters distinct and matches
// allowed inside words. Answers the selection of the match, or, when there is no
// further match (or `what` is empty), the current selection collapsed at its start,
// so that the next search begins at the top again.
TextSelection FindNextInText(std::u16string_view text, std::u16string_view what,
                             TextSelection current);

}  // namespace cb::console
