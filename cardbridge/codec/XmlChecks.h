// Well-formedness checks for what the DOM parser lets through. The parser is
// lenient: it loads character references to characters that XML forbids, raw
// control characters, undefined entities (kept as written), invalid UTF-8, a
// second root element, text outside the root, repeated attributes and undeclared
// namespace prefixes. These checks find each of them, so that an answer the
// head office's peers would refuse is refused here too.
//
// Faults are thrown as XmlFault: a reason and the place (a byte offset into the
// text that was parsed), which the reader turns into its message.
#pragma once

#include <cstddef>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace cb::xml {

struct XmlFault {
  const char* reason;
  size_t offset;
};

// Checks the characters of a UTF-8 text from its start up to `end` (the whole
// text when npos): valid UTF-8, only characters that XML allows (tab, LF, CR and
// from U+0020 on, without U+FFFE and U+FFFF), and every "&" outside comments,
// CDATA sections and processing instructions starting a predefined entity
// (amp, lt, gt, quot, apos) or a character reference to an allowed character.
// Throws XmlFault at the first fault. One pass over the bytes, eight at a time
// where they are plain ASCII.
void CheckCharacters(std::string_view text, size_t end = std::string_view::npos);

// CheckCharacters over the whole text that also copies it into `copy` (room for
// text.size() bytes) in the same pass, reading the text once. The first fault is
// returned rather than thrown; `copy` holds the whole text either way.
std::optional<XmlFault> CopyCheckingCharacters(std::string_view text, char* copy);

// Converts text that the parser detected as UTF-16, UTF-32 or Latin-1 into UTF-8
// in `out`, line for line. Throws XmlFault on an invalid sequence (a lone
// surrogate, a value above U+10FFFF, a cut unit) at its offset in `out`, which
// then holds the text converted so far.
void ToUtf8(std::string_view text, pugi::xml_encoding encoding, std::string& out);

// Checks the document level of a parsed text: one root element, no document type
// declaration, and nothing but white space, comments and processing instructions
// before and after the root (the parser drops such text without a word); an XML
// declaration only at the very start and well-formed there, no other processing
// instruction whose target is "xml" in any letter case (the parser takes such
// instructions for declarations and drops them), no target with a colon. `text`
// is the UTF-8 text the document was parsed from.
void CheckDocumentLevel(const pugi::xml_document& doc, std::string_view text);

// The text a document was parsed in place from, as it was before the parse: the
// parser's copy (`parsed`, where node values point) and the original (`raw`),
// `size` bytes each.
struct RawText {
  const char* parsed = nullptr;
  const char* raw = nullptr;
  size_t size = 0;
};

// Namespace prefixes in scope and the checks that use them: every prefix of an
// element or attribute name is declared (or is "xml"), a declaration binds no
// prefix to an empty name, no prefix with a colon and neither the reserved
// prefixes nor their namespaces otherwise, no element carries an attribute twice
// (by name, or by namespace and local name), no attribute value holds a raw "<"
// (checked where `raw` is known), no processing instruction's target a colon.
class NamespaceScope {
 public:
  explicit NamespaceScope(RawText raw = {}) : raw_(raw) { prefixes_.reserve(16); }
  // Takes in the declarations of the node's ancestors (not the node's own),
  // without checking them.
  void EnterAncestorsOf(pugi::xml_node node);
  // Checks an element's name and attributes and takes in its declarations.
  void EnterElement(pugi::xml_node element);
  // Checks a whole subtree (the node itself included); the scope is the same
  // afterwards. The children of `skip` (when it lies in the subtree) are left out,
  // and so is the whole subtree of `passed` (below `node`), known to pass.
  void CheckTree(pugi::xml_node node, pugi::xml_node skip = pugi::xml_node(),
                 pugi::xml_node passed = pugi::xml_node());
  // Whether the prefix is declared in scope ("xml" always is).
  bool Declared(std::string_view prefix) const { return Namespace(prefix) != nullptr; }
  // The namespace name bound to a prefix in scope; null when it is not declared.
  const std::string_view* Namespace(std::string_view prefix) const;
  // The declarations in scope, in the order taken in, each as prefix, space,
  // namespace name, space (no prefix holds a space; a name that does would only
  // make two equal scopes look different).
  std::string Prefixes() const;
  // Checks an attribute value for a raw "<", the parser's copy of which is
  // `value`; throws XmlFault.
  void CheckAttributeValue(const char* value) const;

  size_t Mark() const { return prefixes_.size(); }
  void Restore(size_t mark) { prefixes_.resize(mark); }

 private:
  struct Binding {
    std::string_view prefix;
    std::string_view name;
  };
  void Declare(pugi::xml_node element, bool check);
  void EnterElementWithManyAttributes(pugi::xml_node element);
  RawText raw_;
  std::vector<Binding> prefixes_;
};

// Checks a namespace declaration of `prefix` (`has_prefix`) or of the default
// namespace (not) for the name `name` on `element`; throws XmlFault.
void CheckDeclaration(bool has_prefix, std::string_view prefix, std::string_view name,
                      pugi::xml_node element);

// Checks a processing instruction's target that starts at `at`: no colon, and not
// "xml" in any letter case; throws XmlFault.
void CheckInstructionTarget(std::string_view target, size_t at);

// The offset of a node in the text it was parsed from (the start of its name or
// value); 0 when the parser does not know it.
size_t OffsetOf(pugi::xml_node node);

// Whether `c`, the first byte after a name's colon (the parser has checked the
// name's bytes), may start a local name: not the end, a digit, "-" or ".".
inline bool StartsLocalName(char c) {
  return c != '\0' && c != '-' && c != '.' && (c < '0' || c > '9');
}

// Checks an element's attributes for a repeated name; throws XmlFault.
void CheckUniqueAttributes(pugi::xml_node element);

}  // namespace cb::xml
