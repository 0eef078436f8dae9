// Mutations of answers for robustness tests: small edits of the kinds that a
// broken line, a buggy peer or an attacker produce.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace cb::test {

// Applies 1 to 4 random edits to `text`, driven by `rng`.
inline std::string Mutate(std::string text, std::mt19937& rng) {
  static const char* const kPieces[] = {"<",
                                        ">",
                                        "</",
                                        "/>",
                                        "\"",
                                        "&amp;",
                                        "&#0;",
                                        "<!--",
                                        "-->",
                                        "<![CDATA[",
                                        "]]>",
                                        "xs:element",
                                        ":",
                                        "diffgr:id",
                                        "\xE4\xB8",
                                        "\xFF\xFE",
                                        "<Table>",
                                        "</Table>",
                                        "msdata:IsDataSet=\"true\"",
                                        "<x/>"};
  const auto pick = [&](size_t n) {
    return n == 0 ? size_t{0} : std::uniform_int_distribution<size_t>(0, n - 1)(rng);
  };
  const int edits = 1 + static_cast<int>(pick(4));
  for (int e = 0; e < edits; ++e) {
    const size_t at = pick(text.size() + 1);
    switch (pick(6)) {
      case 0:  // flip a byte
        if (at < text.size()) text[at] = static_cast<char>(text[at] ^ (1u << pick(8)));
        break;
      case 1:  // cut a range out
        text.erase(at, pick(64));
        break;
      case 2:  // repeat a range
        if (at < text.size()) text.insert(at, text.substr(at, pick(200)));
        break;
      case 3:  // insert a piece of markup
        text.insert(at, kPieces[pick(std::size(kPieces))]);
        break;
      case 4:  // truncate
        text.resize(at);
        break;
      default: {  // move a range elsewhere
        const size_t len = pick(120);
        const std::string piece = text.substr(at, len);
        text.erase(at, len);
        text.insert(pick(text.size() + 1), piece);
      }
    }
  }
  return text;
}

}  // namespace cb::test
