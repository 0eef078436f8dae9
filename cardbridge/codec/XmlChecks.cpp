#include "cardbridge/codec/XmlChecks.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cb::xml {
namespace {

constexpr size_t npos = std::string_view::npos;

bool IsXmlChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool StartsAt(std::string_view text, size_t at, std::string_view what) {
  return text.substr(at, what.size()) == what;
}

// The length of the UTF-8 sequence at p (first byte >= 0x80) and its code point;
// 0 for a sequence that is not well-formed (overlong forms, surrogates, values
// above U+10FFFF, cut sequences).
size_t Utf8Sequence(const unsigned char* p, size_t left, uint32_t& cp) {
  const unsigned char b0 = p[0];
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (left < len) return 0;
  for (size_t k = 1; k < len; ++k) {
    const unsigned char b = p[k];
    if (b < lo || b > hi) return 0;
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  return len;
}

// Where "&" is only a character: comments, CDATA sections and processing
// instructions; and where "]]>" is allowed: there and in tags. Found on demand,
// front to back, only when a text holds an "&" or "]]>". Asked for ascending
// places only.
class LiteralRegions {
 public:
  explicit LiteralRegions(std::string_view text) : text_(text) {}

  // Whether `p` lies in a literal region or in a tag.
  bool InMarkup(size_t p) { return Contains(p) || (p >= tag_begin_ && p < tag_end_); }

  bool Contains(size_t p) {
    if (p >= begin_ && p < end_) return true;
    while (next_ <= p) {
      const size_t q = text_.find('<', next_);
      if (q == npos || q > p) {
        next_ = q;
        return false;
      }
      size_t end;
      if (StartsAt(text_, q, "<!--"))
        end = Close(q + 4, "-->");
      else if (StartsAt(text_, q, "<![CDATA["))
        end = Close(q + 9, "]]>");
      else if (StartsAt(text_, q, "<?"))
        end = Close(q + 2, "?>");
      else {
        next_ = SkipTag(q);
        tag_begin_ = q;
        tag_end_ = next_;
        continue;
      }
      begin_ = q;
      end_ = next_ = end;
      if (p < end) return true;
    }
    return false;
  }

 private:
  // The end of the tag that starts at `q`, its attribute values passed over, so
  // that markup written inside a value is not taken for a comment or a section.
  // The parser lets "<" through in a value; XML does not.
  size_t SkipTag(size_t q) const {
    char quote = 0;
    for (size_t i = q + 1; i < text_.size(); ++i) {
      const char c = text_[i];
      if (quote) {
        if (c == quote)
          quote = 0;
        else if (c == '<')
          throw XmlFault{"'<' in an attribute value", i};
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        return i + 1;
      } else if (c == '<') {
        return i;
      }
    }
    return text_.size();
  }

  size_t Close(size_t from, std::string_view mark) const {
    const size_t at = text_.find(mark, from);
    return at == npos ? text_.size() : at + mark.size();
  }

  std::string_view text_;
  size_t next_ = 0;
  size_t begin_ = npos;
  size_t end_ = 0;
  size_t tag_begin_ = npos;
  size_t tag_end_ = 0;
};

bool IsNameChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == ':' || c >= 0x80;
}

// Checks the reference that starts with the "&" at `at`; returns its length.
size_t CheckReference(std::string_view text, size_t at) {
  size_t i = at + 1;
  if (i < text.size() && text[i] == '#') {
    ++i;
    const bool hex = i < text.size() && text[i] == 'x';
    if (hex) ++i;
    uint32_t value = 0;
    size_t digits = 0;
    for (; i < text.size(); ++i, ++digits) {
      const char c = text[i];
      uint32_t d;
      if (c >= '0' && c <= '9')
        d = static_cast<uint32_t>(c - '0');
      else if (hex && c >= 'a' && c <= 'f')
        d = static_cast<uint32_t>(c - 'a' + 10);
      else if (hex && c >= 'A' && c <= 'F')
        d = static_cast<uint32_t>(c - 'A' + 10);
      else
        break;
      value = std::min<uint32_t>(value * (hex ? 16 : 10) + d, 0x110000);
    }
    if (digits == 0 || i >= text.size() || text[i] != ';' || !IsXmlChar(value))
      throw XmlFault{"Invalid character reference", at};
    return i + 1 - at;
  }
  while (i < text.size() && IsNameChar(static_cast<unsigned char>(text[i]))) ++i;
  if (i == at + 1 || i >= text.size() || text[i] != ';')
    throw XmlFault{"Unescaped '&' (not a reference)", at};
  const std::string_view name = text.substr(at + 1, i - at - 1);
  if (name != "amp" && name != "lt" && name != "gt" && name != "quot" && name != "apos")
    throw XmlFault{"Undefined entity", at};
  return i + 1 - at;
}

// Bytes that need a closer look: below 0x20, from 0x80, "&" and "]". Exact for
// the lowest flagged byte of a little-endian word, which is the only one used.
inline uint64_t Flagged(uint64_t x) {
  constexpr uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
  const uint64_t amp = x ^ (ones * '&');
  const uint64_t bracket = x ^ (ones * ']');
  return (x & high) | ((x - ones * 0x20) & ~x & high) | ((amp - ones) & ~amp & high) |
         ((bracket - ones) & ~bracket & high);
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The pass of CheckCharacters. With `copy`, the text is copied there a block ahead
// of the check, so that the check reads the block from the cache rather than the
// text a second time from memory. `copied` tells how far the copy got.
void ScanCharacters(std::string_view text, size_t end, char* copy, size_t& copied) {
  constexpr size_t kBlock = 4096;
  const size_t n = std::min(end, text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  LiteralRegions literal(text);
  size_t i = StartsAt(text, 0, "\xEF\xBB\xBF") ? 3 : 0;
  while (i < n) {
    if (copy && copied < text.size()) {
      const size_t len = std::min(kBlock, text.size() - copied);
      std::memcpy(copy + copied, p + copied, len);
      copied += len;
    }
    const size_t limit = copy ? std::min(n, copied) : n;
    while (i < limit) {
#if defined(__SSE2__)
      if (i + 16 <= n) {
        // Sixteen bytes at a time, thirty-two while they pass: signed compares flag
        // bytes below 0x20 and from 0x80.
        auto flagged = [p](size_t at) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
          return _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
                              _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')),
                                           _mm_cmpeq_epi8(v, _mm_set1_epi8(']'))));
        };
        const __m128i low = flagged(i);
        if (i + 32 <= n) {
          const __m128i high = flagged(i + 16);
          if (_mm_movemask_epi8(_mm_or_si128(low, high)) == 0) {
            i += 32;
            continue;
          }
        }
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(low));
        if (mask == 0) {
          i += 16;
          continue;
        }
        i += static_cast<size_t>(std::countr_zero(mask));
      } else
#endif
          if constexpr (std::endian::native == std::endian::little) {
        if (i + 8 <= n) {
          uint64_t word;
          std::memcpy(&word, p + i, 8);
          const uint64_t flags = Flagged(word);
          if (flags == 0) {
            i += 8;
            continue;
          }
          i += static_cast<size_t>(std::countr_zero(flags)) / 8;
        }
      }
      const unsigned char b = p[i];
      if (b >= 0x80) {
        // Non-ASCII characters come in runs (Chinese text): stay in the run.
        do {
          if (p[i] >= 0xE1 && p[i] <= 0xEC && i + 3 <= n && (p[i + 1] & 0xC0) == 0x80 &&
              (p[i + 2] & 0xC0) == 0x80) {
            i += 3;  // the common three-byte form, which holds no forbidden character
            continue;
          }
          uint32_t cp = 0;
          const size_t len = Utf8Sequence(p + i, n - i, cp);
          if (len == 0) throw XmlFault{"Invalid UTF-8 sequence", i};
          if (!IsXmlChar(cp)) throw XmlFault{"Invalid character", i};
          i += len;
        } while (i < n && p[i] >= 0x80);
      } else if (b < 0x20) {
        if (b != '\t' && b != '\n' && b != '\r') throw XmlFault{"Invalid character", i};
        ++i;
      } else if (b == '&') {
        i += literal.Contains(i) ? 1 : CheckReference(text.substr(0, n), i);
      } else if (b == ']') {
        // "]]>" ends a CDATA section, and is text in comments, instructions and
        // attribute values; in content it is not allowed.
        if (i + 2 < n && p[i + 1] == ']' && p[i + 2] == '>' && !literal.InMarkup(i))
          throw XmlFault{"Sequence ']]>' not allowed in content", i};
        ++i;
      } else {
        ++i;
      }
    }
  }
}

}  // namespace

void CheckCharacters(std::string_view text, size_t end) {
  size_t copied = 0;
  ScanCharacters(text, end, nullptr, copied);
}

std::optional<XmlFault> CopyCheckingCharacters(std::string_view text, char* copy) {
  size_t copied = 0;
  try {
    ScanCharacters(text, std::string_view::npos, copy, copied);
  } catch (const XmlFault& f) {
    std::memcpy(copy, text.data(), text.size());
    return f;
  }
  if (copied < text.size()) std::memcpy(copy + copied, text.data() + copied, text.size() - copied);
  return std::nullopt;
}

void ToUtf8(std::string_view text, pugi::xml_encoding encoding, std::string& out) {
  out.clear();
  out.reserve(text.size());
  auto put = [&out](uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  const bool big = encoding == pugi::encoding_utf16_be || encoding == pugi::encoding_utf32_be;
  if (encoding == pugi::encoding_latin1) {
    for (size_t i = 0; i < n; ++i) put(p[i]);
  } else if (encoding == pugi::encoding_utf16_le || encoding == pugi::encoding_utf16_be) {
    auto unit = [&](size_t i) -> uint32_t {
      return big ? (p[i] << 8 | p[i + 1]) : (p[i + 1] << 8 | p[i]);
    };
    for (size_t i = 0; i < n; i += 2) {
      if (i + 2 > n) throw XmlFault{"Invalid UTF-16 sequence", out.size()};
      uint32_t c = unit(i);
      if (c >= 0xD800 && c <= 0xDBFF && i + 4 <= n && unit(i + 2) >= 0xDC00 &&
          unit(i + 2) <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
        i += 2;
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        throw XmlFault{"Invalid UTF-16 sequence", out.size()};
      }
      put(c);
    }
  } else {
    for (size_t i = 0; i < n; i += 4) {
      if (i + 4 > n) throw XmlFault{"Invalid UTF-32 sequence", out.size()};
      const uint32_t c = big ? (uint32_t{p[i]} << 24 | p[i + 1] << 16 | p[i + 2] << 8 | p[i + 3])
                             : (uint32_t{p[i + 3]} << 24 | p[i + 2] << 16 | p[i + 1] << 8 | p[i]);
      if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        throw XmlFault{"Invalid UTF-32 sequence", out.size()};
      put(c);
    }
  }
}

namespace {

// The target of the processing instruction that starts with "<?" at `at`.
std::string_view InstructionTarget(std::string_view text, size_t at) {
  size_t end = at + 2;
  while (end < text.size() && IsNameChar(static_cast<unsigned char>(text[end]))) ++end;
  return text.substr(at + 2, end - at - 2);
}

bool IsXmlTarget(std::string_view target) {
  return target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
         (target[2] | 0x20) == 'l';
}

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

// Checks the XML declaration "<?xml ... ?>" that starts at `at` and ends before
// `end` ("?>"): version, then optionally encoding, then optionally standalone.
void CheckXmlDeclaration(std::string_view text, size_t at, size_t end) {
  size_t i = at + 5;
  // Reads the pseudo-attribute `name` (space, name, "=", quoted value) if it comes
  // next; false, with nothing read, if it does not.
  auto pseudo = [&](std::string_view name, std::string_view& value) {
    size_t k = i;
    while (k < end && IsSpace(text[k])) ++k;
    if (k == i || text.substr(k, name.size()) != name) return false;
    k += name.size();
    while (k < end && IsSpace(text[k])) ++k;
    if (k >= end || text[k] != '=') throw XmlFault{"Malformed XML declaration", k};
    ++k;
    while (k < end && IsSpace(text[k])) ++k;
    const char quote = k < end ? text[k] : '\0';
    const size_t close = quote == '"' || quote == '\'' ? text.find(quote, k + 1) : npos;
    if (close == npos || close >= end) throw XmlFault{"Malformed XML declaration", k};
    value = text.substr(k + 1, close - k - 1);
    i = close + 1;
    return true;
  };
  std::string_view value;
  if (!pseudo("version", value)) throw XmlFault{"Missing version in the XML declaration", at};
  if (value.size() < 3 || value.substr(0, 2) != "1." ||
      !std::all_of(value.begin() + 2, value.end(), IsAsciiDigit))
    throw XmlFault{"Invalid version in the XML declaration", at};
  if (pseudo("encoding", value) && (value.empty() || !IsAsciiLetter(value[0]) ||
                                    !std::all_of(value.begin(), value.end(), [](char c) {
                                      return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '.' ||
                                             c == '_' || c == '-';
                                    })))
    throw XmlFault{"Invalid encoding name in the XML declaration", at};
  if (pseudo("standalone", value) && value != "yes" && value != "no")
    throw XmlFault{"Invalid standalone value in the XML declaration", at};
  while (i < end && IsSpace(text[i])) ++i;
  if (i != end) throw XmlFault{"Malformed XML declaration", i};
}

}  // namespace

void CheckInstructionTarget(std::string_view target, size_t at) {
  if (target.find(':') != npos) throw XmlFault{"Colon in a processing instruction target", at};
  if (IsXmlTarget(target)) throw XmlFault{"Reserved processing instruction target", at};
}

size_t OffsetOf(pugi::xml_node node) {
  const ptrdiff_t at = node.offset_debug();
  return at < 0 ? 0 : static_cast<size_t>(at);
}

void CheckDocumentLevel(const pugi::xml_document& doc, std::string_view text) {
  pugi::xml_node root;
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_doctype)
      throw XmlFault{"Document type declaration not allowed", OffsetOf(n)};
    if (n.type() != pugi::node_element) continue;
    if (root) throw XmlFault{"Multiple root elements", OffsetOf(n)};
    root = n;
  }
  if (!root) return;  // the parser has refused such a text already
  const size_t name_at = OffsetOf(root);
  if (name_at == 0) return;
  const size_t start = name_at - 1;

  // Before the root: white space, the declaration, comments and instructions.
  const size_t first = StartsAt(text, 0, "\xEF\xBB\xBF") ? 3 : 0;
  size_t i = first;
  for (;;) {
    while (i < start && IsSpace(text[i])) ++i;
    if (i >= start) break;
    size_t close = npos;
    if (StartsAt(text, i, "<?")) {
      close = text.find("?>", i + 2);
      if (close != npos && close < start) {
        const std::string_view target = InstructionTarget(text, i);
        if (i == first && target == "xml")
          CheckXmlDeclaration(text, i, close);
        else
          CheckInstructionTarget(target, i);
      }
      close = close == npos ? npos : close + 2;
    } else if (StartsAt(text, i, "<!--")) {
      close = text.find("-->", i + 4), close = close == npos ? npos : close + 3;
    }
    if (close == npos || close > start) throw XmlFault{"Text outside the document element", i};
    i = close;
  }

  // After it, the same; found from the end backwards.
  size_t j = text.size();
  for (;;) {
    while (j > start && IsSpace(text[j - 1])) --j;
    size_t open = npos;
    if (j >= 3 && text.substr(j - 3, 3) == "-->")
      open = text.rfind("<!--", j - 3);
    else if (j >= 2 && text.substr(j - 2, 2) == "?>")
      open = text.rfind("<?", j - 2);
    if (open == npos || open <= start) break;
    if (text[open + 1] == '?') CheckInstructionTarget(InstructionTarget(text, open), open);
    j = open;
  }
  // The root ends in its end tag "</name>" (white space allowed before ">") or,
  // when it is empty, in "/>" closing its start tag.
  const std::string_view name = root.name();
  size_t k = j;
  bool closed = false;
  if (k > start && text[k - 1] == '>') {
    --k;
    while (k > start && IsSpace(text[k - 1])) --k;
    if (k >= name.size() + 2 && text.substr(k - name.size(), name.size()) == name &&
        text.substr(k - name.size() - 2, 2) == "</")
      closed = true;
    else if (!root.first_child() && text[j - 2] == '/' && text.rfind('<', j - 2) == start)
      closed = true;
  }
  if (!closed) throw XmlFault{"Text outside the document element", j > 0 ? j - 1 : 0};
}

namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

}  // namespace

void CheckDeclaration(bool has_prefix, std::string_view prefix, std::string_view name,
                      pugi::xml_node e) {
  if (has_prefix && (prefix.empty() || !StartsLocalName(prefix[0]) || name.empty() ||
                     prefix == "xmlns" || prefix.find(':') != npos))
    throw XmlFault{"Invalid namespace declaration", OffsetOf(e)};
  const bool xml = has_prefix && prefix == "xml";
  if (xml != (name == kXmlNamespace))
    throw XmlFault{
        xml ? "Prefix xml bound to another namespace" : "XML namespace bound to another prefix",
        OffsetOf(e)};
  if (name == kXmlnsNamespace) throw XmlFault{"Namespace of xmlns declared", OffsetOf(e)};
}

std::string NamespaceScope::Prefixes() const {
  std::string list;
  for (const Binding& b : prefixes_) list.append(b.prefix).append(" ").append(b.name).append(" ");
  return list;
}

const std::string_view* NamespaceScope::Namespace(std::string_view prefix) const {
  // "xml" is bound to its namespace, declared or not (declared otherwise fails).
  static constexpr std::string_view xml = kXmlNamespace;
  if (prefix == "xml") return &xml;
  for (size_t i = prefixes_.size(); i-- > 0;)
    if (prefixes_[i].prefix == prefix) return &prefixes_[i].name;
  return nullptr;
}

void NamespaceScope::CheckAttributeValue(const char* value) const {
  if (!raw_.raw || !std::strchr(value, '<')) return;
  // The parser's copy holds "<" also where a reference was written: the original
  // text tells. The value starts where it started before the parse and ends at
  // the quote that opened it.
  const auto at = static_cast<size_t>(reinterpret_cast<uintptr_t>(value) -
                                      reinterpret_cast<uintptr_t>(raw_.parsed));
  if (at == 0 || at >= raw_.size) return;
  const char quote = raw_.raw[at - 1];
  for (size_t i = at; i < raw_.size && raw_.raw[i] != quote; ++i)
    if (raw_.raw[i] == '<') throw XmlFault{"'<' in an attribute value", i};
}

void NamespaceScope::Declare(pugi::xml_node e, bool check) {
  for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute()) {
    const char* name = a.name();
    if (name[0] != 'x' || std::strncmp(name, "xmlns", 5) != 0) continue;
    if (name[5] == ':') {
      const std::string_view prefix(name + 6);
      if (check) CheckDeclaration(true, prefix, a.value(), e);
      prefixes_.push_back({prefix, a.value()});
    } else if (check && name[5] == '\0') {
      CheckDeclaration(false, {}, a.value(), e);
    }
  }
}

void CheckUniqueAttributes(pugi::xml_node e) {
  pugi::xml_attribute first = e.first_attribute();
  if (!first) return;
  // Up to eight names (nearly every element) are compared pairwise in place.
  std::string_view few[8];
  size_t count = 0;
  pugi::xml_attribute a = first;
  for (; a && count < 8; a = a.next_attribute()) few[count++] = a.name();
  if (!a) {
    for (size_t i = 1; i < count; ++i)
      for (size_t k = 0; k < i; ++k)
        if (few[i] == few[k]) throw XmlFault{"Duplicate attribute", OffsetOf(e)};
    return;
  }
  std::vector<std::string_view> names(few, few + count);
  for (; a; a = a.next_attribute()) names.emplace_back(a.name());
  std::sort(names.begin(), names.end());
  if (std::adjacent_find(names.begin(), names.end()) != names.end())
    throw XmlFault{"Duplicate attribute", OffsetOf(e)};
}

void NamespaceScope::EnterAncestorsOf(pugi::xml_node node) {
  // An answer's rows lie a few levels deep: their ancestors fit in place.
  constexpr size_t kNear = 16;
  pugi::xml_node near[kNear];
  std::vector<pugi::xml_node> far;
  size_t count = 0;
  for (pugi::xml_node p = node.parent(); p && p.type() == pugi::node_element; p = p.parent()) {
    if (count < kNear)
      near[count++] = p;
    else
      far.push_back(p);
  }
  for (size_t i = far.size(); i-- > 0;) Declare(far[i], false);
  for (size_t i = count; i-- > 0;) Declare(near[i], false);
}

namespace {

// A name read once: its length, where its first colon is (npos without one) and
// whether it has another colon after that.
struct ScannedName {
  std::string_view text;
  size_t colon;
  bool second_colon;

  ScannedName() = default;  // to be assigned before use
  explicit ScannedName(const char* name) : colon(std::string_view::npos), second_colon(false) {
    size_t i = 0;
    for (; name[i] != '\0'; ++i) {
      if (name[i] != ':') continue;
      if (colon == std::string_view::npos)
        colon = i;
      else
        second_colon = true;
    }
    text = std::string_view(name, i);
  }

  bool Prefixed() const { return colon != std::string_view::npos; }
  std::string_view Prefix() const { return text.substr(0, colon); }
  std::string_view Local() const { return text.substr(colon + 1); }
  // A namespace declaration: "xmlns:" and the prefix.
  bool IsDeclaration() const { return colon == 5 && text.substr(0, 5) == "xmlns"; }
};

// Checks a qualified name: one colon at most, with a declared prefix before it
// and a local name after it. A name with the prefix "xmlns" is a declaration.
template <class IsDeclared>
void CheckQualifiedName(const ScannedName& name, pugi::xml_node e, IsDeclared&& declared) {
  if (!name.Prefixed()) return;
  const std::string_view prefix = name.Prefix();
  if (prefix == "xmlns") return;
  if (prefix.empty() || !StartsLocalName(name.text.data()[name.colon + 1]) || name.second_colon)
    throw XmlFault{"Invalid qualified name", OffsetOf(e)};
  if (!declared(prefix)) throw XmlFault{"Undeclared namespace prefix", OffsetOf(e)};
}

}  // namespace

void NamespaceScope::EnterElement(pugi::xml_node e) {
  // Up to eight attributes (nearly every element) have their names read once
  // and are checked from there: declarations first, as they count for the
  // element's own names, then the element's name, the attributes' names and
  // values, repeated names.
  constexpr size_t kFew = 8;
  pugi::xml_attribute few[kFew];
  size_t count = 0;
  pugi::xml_attribute a = e.first_attribute();
  for (; a && count < kFew; a = a.next_attribute()) few[count++] = a;
  if (a) {
    EnterElementWithManyAttributes(e);
    return;
  }
  const ScannedName name(e.name());
  if (name.text.starts_with("xmlns:")) {
    // Declarations are checked before the name; one that fails wins.
    Declare(e, true);
    throw XmlFault{"Reserved prefix xmlns", OffsetOf(e)};
  }
  ScannedName names[kFew];
  size_t prefixed = 0;
  for (size_t i = 0; i < count; ++i) {
    const ScannedName& n = names[i] = ScannedName(few[i].name());
    if (n.IsDeclaration()) {
      const std::string_view prefix = n.text.substr(6);
      CheckDeclaration(true, prefix, few[i].value(), e);
      prefixes_.push_back({prefix, few[i].value()});
    } else if (n.Prefixed()) {
      ++prefixed;
    } else if (n.text == "xmlns") {
      CheckDeclaration(false, {}, few[i].value(), e);
    }
  }
  auto declared = [this](std::string_view prefix) { return Declared(prefix); };
  CheckQualifiedName(name, e, declared);
  for (size_t i = 0; i < count; ++i) {
    CheckQualifiedName(names[i], e, declared);
    CheckAttributeValue(few[i].value());
  }
  for (size_t i = 1; i < count; ++i)
    for (size_t k = 0; k < i; ++k)
      if (names[i].text == names[k].text) throw XmlFault{"Duplicate attribute", OffsetOf(e)};
  if (prefixed < 2) return;
  // The same local name under two prefixes of one namespace is the same name.
  for (size_t i = 1; i < count; ++i) {
    if (!names[i].Prefixed() || names[i].IsDeclaration()) continue;
    for (size_t k = 0; k < i; ++k)
      if (names[k].Prefixed() && !names[k].IsDeclaration() &&
          names[k].Local() == names[i].Local() &&
          *Namespace(names[k].Prefix()) == *Namespace(names[i].Prefix()))
        throw XmlFault{"Duplicate attribute", OffsetOf(e)};
  }
}

void NamespaceScope::EnterElementWithManyAttributes(pugi::xml_node e) {
  Declare(e, true);
  auto declared = [this](std::string_view prefix) { return Declared(prefix); };
  const ScannedName name(e.name());
  if (name.text.starts_with("xmlns:")) throw XmlFault{"Reserved prefix xmlns", OffsetOf(e)};
  CheckQualifiedName(name, e, declared);
  // Namespace name and local name of every prefixed attribute, for repeats.
  std::vector<std::pair<std::string_view, std::string_view>> expanded;
  for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute()) {
    const ScannedName n(a.name());
    CheckQualifiedName(n, e, declared);
    CheckAttributeValue(a.value());
    if (n.Prefixed() && !n.IsDeclaration())
      expanded.emplace_back(*Namespace(n.Prefix()), n.Local());
  }
  CheckUniqueAttributes(e);
  std::sort(expanded.begin(), expanded.end());
  if (std::adjacent_find(expanded.begin(), expanded.end()) != expanded.end())
    throw XmlFault{"Duplicate attribute", OffsetOf(e)};
}

void NamespaceScope::CheckTree(pugi::xml_node node, pugi::xml_node skip, pugi::xml_node passed) {
  if (node.type() == pugi::node_pi) CheckInstructionTarget(node.name(), OffsetOf(node));
  if (node.type() != pugi::node_element) return;
  // The next element from `c` on among siblings, `passed` left out; the
  // instructions passed over are checked on the way.
  auto element = [passed](pugi::xml_node c) {
    while (c && (c.type() != pugi::node_element || c == passed)) {
      if (c.type() == pugi::node_pi) CheckInstructionTarget(c.name(), OffsetOf(c));
      c = c.next_sibling();
    }
    return c;
  };
  const size_t outer = Mark();
  std::vector<size_t> marks;
  pugi::xml_node n = node;
  for (;;) {
    marks.push_back(Mark());
    EnterElement(n);
    const pugi::xml_node child = n == skip ? pugi::xml_node() : element(n.first_child());
    if (child) {
      n = child;
      continue;
    }
    // Leave n and every ancestor that has no further element sibling.
    for (;;) {
      Restore(marks.back());
      marks.pop_back();
      if (n == node) {
        Restore(outer);
        return;
      }
      const pugi::xml_node next = element(n.next_sibling());
      if (next) {
        n = next;
        break;
      }
      n = n.parent();
    }
  }
}

}  // namespace cb::xml
