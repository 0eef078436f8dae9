#include "cardbridge/codec/DataDocBuilder.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "cardbridge/codec/DomNodes.h"
#include "cardbridge/codec/XmlChecks.h"
#include "cardbridge/common/Error.h"
#include "cardbridge/common/ReadingCache.h"
#include "cardbridge/common/Utf.h"

namespace cb {
namespace {

using dom::AttrText;
using dom::FirstNode;
using dom::FirstNodeOrFail;
using dom::LocalName;

// Comments and processing instructions are nodes of the answer; a document type
// declaration is kept as a node only so that it can be refused, and the XML
// declaration so that the parser refuses one inside an element rather than drop
// it. Whitespace-only text is kept only where it is an element's sole child, so
// that a value of blanks (a space-padded char(n) column) survives; everywhere
// else it is no node.
//
// Text that is an element's first child is held as the element's value instead of
// a node of its own: that saves a node for every value of every row, a third of
// the document's memory. Outside the rows such text is made a node again after
// the parse (TextAsNodes), so the walk and the diffgram writer see the answer as
// it is written; the row reader reads row values from their elements directly.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_comments | pugi::parse_pi |
                                   pugi::parse_ws_pcdata_single | pugi::parse_doctype |
                                   pugi::parse_embed_pcdata | pugi::parse_declaration;

constexpr const char* kLineBreak = "\r\n";

bool AttrIs(pugi::xml_node n, const char* name, const char* value) {
  const pugi::xml_attribute a = n.attribute(name);
  return a && std::strcmp(a.value(), value) == 0;
}

// Makes an element's first text, which the parser holds as the element's value,
// a text node again, in front of its other children.
void TextAsNode(pugi::xml_node e) {
  if (e.type() != pugi::node_element || *e.value() == '\0') return;
  const std::string text = e.value();
  e.text().set("");
  e.prepend_child(pugi::node_pcdata).set_value(text.c_str());
}

// The same for every element of a subtree; the children of `skip` are left out.
void TextAsNodes(pugi::xml_node root, pugi::xml_node skip) {
  pugi::xml_node n = root;
  while (n) {
    TextAsNode(n);
    pugi::xml_node next = n == skip ? pugi::xml_node() : n.first_child();
    while (!next && n && n != root) {
      next = n.next_sibling();
      if (!next) n = n.parent();
    }
    n = next;
  }
}

// Whether a node or attribute is empty, without a call into the parser's library
// (a handle is one pointer).
template <class Handle>
bool Null(Handle h) {
  static_assert(sizeof(Handle) == sizeof(const void*));
  return std::bit_cast<const void*>(h) == nullptr;
}

// The text of a value element: empty without a child, the value of a single text
// or CDATA child (text held as the element's own value counts as such a child);
// false for anything else (a child element, several nodes). Nodes other than
// elements have no children: their text is their value.
bool ValueText(pugi::xml_node n, std::string_view& out) {
  const pugi::xml_node c = n.first_child();
  const char* own = n.value();
  if (Null(c)) {
    out = own;
    return true;
  }
  if (*own != '\0') return false;
  if (!Null(c.next_sibling()) || (c.type() != pugi::node_pcdata && c.type() != pugi::node_cdata))
    return false;
  out = c.value();
  return true;
}

// The parser's error as the system reports it: reason, line number and the first
// 40 characters of the line where the error lies.
std::string ParseErrorMessage(const char* reason, ptrdiff_t at, std::string_view text) {
  const size_t offset = std::min(static_cast<size_t>(std::max<ptrdiff_t>(at, 0)), text.size());
  const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + offset, '\n'));
  size_t begin = offset;
  while (begin > 0 && text[begin - 1] != '\n') --begin;
  size_t end = text.find_first_of("\r\n", begin);
  if (end == std::string_view::npos) end = text.size();
  // 40 characters, not bytes: never split a UTF-8 sequence.
  size_t i = begin;
  for (int chars = 0; i < end && chars < 40; ++chars) i += Utf8CharLength(text, i);
  i = std::min(i, end);
  return Format("%s%s%s: %d%s%s", reason, kLineBreak, "Line", line, kLineBreak,
                std::string(text.substr(begin, i - begin)).c_str());
}

// Column kind of a declared type; the comparison is exact.
FieldKind KindOfType(const std::string& type) {
  if (type == "xs:int") return FieldKind::Int32;
  if (type == "xs:decimal") return FieldKind::Money;
  if (type == "xs:dateTime") return FieldKind::DateTime;
  return FieldKind::String;
}

constexpr int kTextSize = 30;

// A received date: the first ten characters as year, month and day separated by
// hyphens ("yyyy-mm-dd"); a time of day and a zone offset after them are dropped.
bool ReadDate(std::string_view text, TDateTime& out) {
  // The form .NET writes, four, two and two digits, is read without the loop.
  auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  if (text.size() >= 10 && text[4] == '-' && text[7] == '-' && digit(0) && digit(1) && digit(2) &&
      digit(3) && digit(5) && digit(6) && digit(8) && digit(9)) {
    auto number = [&](size_t i, size_t n) {
      int v = 0;
      for (size_t k = i; k < i + n; ++k) v = v * 10 + (text[k] - '0');
      return v;
    };
    return TryEncodeDate(number(0, 4), number(5, 2), number(8, 2), out);
  }
  text = text.substr(0, 10);
  int parts[3] = {0, 0, 0};
  const size_t max_digits[3] = {4, 2, 2};
  size_t i = 0;
  for (int p = 0; p < 3; ++p) {
    if (p > 0) {
      if (i >= text.size() || text[i] != '-') return false;
      ++i;
    }
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < max_digits[p]) {
      parts[p] = parts[p] * 10 + (text[i++] - '0');
      ++digits;
    }
    if (digits == 0) return false;
  }
  return i == text.size() && TryEncodeDate(parts[0], parts[1], parts[2], out);
}

// Plain decimal integers and decimals, the forms .NET writes, are read here
// directly; anything else goes through the general variant conversion, which
// gives the same result for these forms and decides on the rest.
bool ReadPlainInt(std::string_view text, int32_t& out) {
  size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  if (i == text.size() || text.size() - i > 9) return false;
  int32_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  out = text[0] == '-' ? -v : v;
  return true;
}

// Digits with an optional point and at most 15 digits in all are read exactly:
// the digits as an integer below 2^53 divided by a power of ten up to 10^22, both
// exact doubles, so the one rounding of the division gives the nearest double,
// as from_chars does. Longer forms go to from_chars.
bool ReadShortDecimal(std::string_view text, double& out) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  size_t i = text[0] == '-' ? 1 : 0;
  int64_t digits = 0;
  int count = 0, scale = -1;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (++count > 15) return false;
      digits = digits * 10 + (c - '0');
      if (scale >= 0) ++scale;
    } else if (c == '.' && scale < 0) {
      scale = 0;
    } else {
      return false;
    }
  }
  if (count == 0 || scale == 0) return false;
  const double v = static_cast<double>(digits) / kPowers[scale < 0 ? 0 : scale];
  out = text[0] == '-' ? -v : v;
  return true;
}

bool ReadPlainDecimal(std::string_view text, double& out) {
  if (text.empty() || !((text[0] >= '0' && text[0] <= '9') || text[0] == '-')) return false;
  if (ReadShortDecimal(text, out)) return true;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

// Whether a name equals a NUL-terminated name exactly.
bool SameName(const char* a, const char* b) {
  for (; *a == *b; ++a, ++b)
    if (*a == '\0') return true;
  return false;
}

// The bytes of the parsed text, where the names of its nodes lie; empty when not
// known. A name that lies there with `len` bytes after it can be compared over
// `len` + 1 bytes at once: the bytes behind a shorter name's NUL are still text.
struct ParsedText {
  const char* begin = nullptr;
  const char* end = nullptr;

  // Whether the name `a` equals `b` (`len` bytes and a NUL) exactly.
  bool SameName(const char* a, const char* b, size_t len) const {
    const auto at = reinterpret_cast<uintptr_t>(a);
    if (at >= reinterpret_cast<uintptr_t>(begin) && at + len < reinterpret_cast<uintptr_t>(end))
      return std::memcmp(a, b, len + 1) == 0;
    return cb::SameName(a, b);
  }
};

// Position of a leading column: where tables made here have it, else by name.
int LeadingColumn(tDNdataSetTable& t, int usual, const char* name) {
  const std::vector<FieldDef>& defs = t.FieldDefs();
  if (usual < static_cast<int>(defs.size()) && defs[static_cast<size_t>(usual)].name == name)
    return usual;
  return t.FieldByName(name).Index();
}

// Reads rows into one table. The rows of a table repeat their values in one column
// order, so a value's column is looked for first right after the previous value's,
// and a row's first value where the previous row's first value was; a name search
// follows only when that guess fails. Column names are unique ignoring letter case,
// so the guess never finds another column than the search would.
//
// The reader also makes the well-formedness checks that the parser leaves out
// (namespace prefixes, repeated attributes) on the rows it reads, in the same
// pass: a row of plain values with declared prefixes costs a few compares, and
// anything else goes through the full check.
class RowReader {
 public:
  RowReader(tDNdataSetTable& table, xml::NamespaceScope& scope, ParsedText text);
  void Read(pugi::xml_node row);
  // The number of rows this reader is about to read, for the storage.
  size_t expected = 0;

 private:
  struct Column {
    // The name a value's name can be compared with as written: null when it has a
    // colon (then it is no value's local name as written). No column has the
    // empty name of a nameless node.
    const char* plain_name;
    size_t length;
    FieldKind kind;
  };

  int ColumnOf(pugi::xml_node value, int expected) const;
  void LoadValue(int pos, std::string_view text);
  bool RowNeedsFullCheck(pugi::xml_node row, pugi::xml_attribute& id);
  bool Declared(std::string_view prefix);

  tDNdataSetTable& t_;
  xml::NamespaceScope& scope_;
  ParsedText text_;
  // The leading columns, found on first need (the definitions do not change while
  // the table is open).
  int id_ = -1;
  int status_ = -1;
  int first_ = 0;  // column of the previous row's first value
  bool reserved_ = false;
  std::vector<Column> columns_;
  // Prefixes found declared in the rows' scope, which stays the same while they
  // are read.
  std::vector<std::string_view> declared_;
};

RowReader::RowReader(tDNdataSetTable& table, xml::NamespaceScope& scope, ParsedText text)
    : t_(table), scope_(scope), text_(text) {
  for (const FieldDef& def : table.FieldDefs())
    columns_.push_back({def.name.find(':') == std::string::npos ? def.name.c_str() : nullptr,
                        def.name.size(), def.kind});
}

int RowReader::ColumnOf(pugi::xml_node value, int expected) const {
  if (expected < static_cast<int>(columns_.size())) {
    const Column& guess = columns_[static_cast<size_t>(expected)];
    if (guess.plain_name && text_.SameName(value.name(), guess.plain_name, guess.length))
      return expected;
  }
  return t_.IndexOfFieldDef(LocalName(value));
}

bool RowReader::Declared(std::string_view prefix) {
  for (const std::string_view known : declared_)
    if (known == prefix) return true;
  if (!scope_.Declared(prefix)) return false;
  declared_.push_back(prefix);
  return true;
}

// Finds the row's identity and tells whether the row needs the full check: it
// declares namespaces, has a prefixed name, a prefix not in scope, more than a few
// attributes, a repeated one (or a repeated local name under two prefixes), a
// name that is not a qualified name or a "<" in a value.
bool RowReader::RowNeedsFullCheck(pugi::xml_node w, pugi::xml_attribute& id) {
  if (std::strchr(w.name(), ':')) return true;
  constexpr size_t kFew = 8;
  const char* names[kFew];
  const char* locals[kFew];  // of the prefixed names
  size_t count = 0, prefixed = 0;
  for (pugi::xml_attribute a = w.first_attribute(); !Null(a); a = a.next_attribute()) {
    const char* name = a.name();
    if (count == kFew || (name[0] == 'x' && std::strncmp(name, "xmlns", 5) == 0) ||
        std::strchr(a.value(), '<'))
      return true;
    for (size_t k = 0; k < count; ++k)
      if (SameName(names[k], name)) return true;
    names[count++] = name;
    if (const char* colon = std::strchr(name, ':')) {
      const char* local = colon + 1;
      if (!xml::StartsLocalName(*local) ||
          !Declared(std::string_view(name, static_cast<size_t>(colon - name))) ||
          std::strchr(local, ':'))
        return true;
      for (size_t k = 0; k < prefixed; ++k)
        if (SameName(locals[k], local)) return true;
      locals[prefixed++] = local;
      if (Null(id) && SameName(name, "diffgr:id")) id = a;
    }
  }
  return false;
}

// A value that does not convert leaves the column as it was and the row goes on.
// Read-only columns are filled too: the mark guards the received values against
// later edits, it does not mean they may be dropped on arrival.
void RowReader::LoadValue(int pos, std::string_view text) {
  try {
    switch (columns_[static_cast<size_t>(pos)].kind) {
      case FieldKind::Money: {
        double number;
        if (!ReadPlainDecimal(text, number)) number = Variant(std::string(text)).ToDouble();
        t_.LoadFieldDouble(pos, number);
        break;
      }
      case FieldKind::Int32: {
        int32_t number;
        if (ReadPlainInt(text, number))
          t_.LoadFieldInt(pos, number);
        else
          t_.LoadFieldText(pos, text);
        break;
      }
      case FieldKind::DateTime: {
        TDateTime date;
        if (ReadDate(text, date)) t_.LoadFieldDate(pos, date);
        break;
      }
      default:
        t_.LoadFieldText(pos, text);
        break;
    }
  } catch (const Exception&) {
  }
}

void RowReader::Read(pugi::xml_node w) {
  if (!t_.Active()) t_.Open();
  const size_t text_before = t_.TextBytes();
  ++t_.RowCounter;
  t_.Insert();
  TextAsNode(w);  // text in a row is a node, which names no column
  pugi::xml_attribute id;
  const bool checked = RowNeedsFullCheck(w, id);
  if (checked) {
    scope_.CheckTree(w);
    id = w.attribute("diffgr:id");
  }
  if (!Null(id)) {
    if (id_ < 0) id_ = LeadingColumn(t_, 0, "DiffGramID");
    t_.SetFieldText(id_, id.value());
  }
  if (status_ < 0) status_ = LeadingColumn(t_, 1, "DiffGramStatus");
  t_.LoadFieldInt(status_, int32_t{kDiffGramUnchanged}, true);

  int expected_pos = first_;
  bool first = true;
  for (pugi::xml_node c = FirstNode(w); !Null(c); c = c.next_sibling()) {
    const int pos = ColumnOf(c, expected_pos);
    const bool plain = pos == expected_pos;
    if (pos < 0)
      throw EDatabaseError(
          t_.WithName(Format("Field '%s' not found", std::string(LocalName(c)).c_str())));
    if (first) first_ = pos;
    first = false;
    expected_pos = pos + 1;
    std::string_view text;
    const bool simple = ValueText(c, text);
    // A value found by its plain name, without attributes and holding text only,
    // has nothing the parser could have let through.
    if (!checked && (!plain || !simple || !Null(c.first_attribute()))) scope_.CheckTree(c);
    if (simple) LoadValue(pos, text);
  }
  t_.Post();
  // The first row shows what the others will need.
  if (!reserved_ && expected > 1) {
    reserved_ = true;
    // Later rows' texts grow (identities, counters): half as much again.
    t_.Reserve(expected - 1, (t_.TextBytes() - text_before) * (expected - 1) / 2 * 3);
  }
}

// The tables that a schema declares, as read from it.
struct SchemaTables {
  struct Table {
    std::string name;
    std::vector<FieldDef> defs;
  };
  std::vector<Table> tables;
};

// The readings of the last few schemas. A head office answers every call with
// the same schema: its bytes, in the same scope of prefixes, parse to the same
// tree, which passes the same checks and declares the same tables.
ReadingCache<SchemaTables>& SchemaReadings() {
  static ReadingCache<SchemaTables> readings;
  return readings;
}

}  // namespace

// The schema of an answer that has the shape of a DataSet result: its bytes in
// the parsed text (up to the diffgram), the prefixes in scope around it and the
// tables read from the same bytes in the same scope before, if any.
struct tDNdataSet::KnownSchema {
  pugi::xml_node schema;
  std::string_view bytes;
  std::string scope;
  std::shared_ptr<const SchemaTables> tables;

  KnownSchema(const pugi::xml_document& doc, std::string_view text) {
    const pugi::xml_node result = FirstNode(FirstNode(FirstNode(doc.document_element())));
    const pugi::xml_node first = FirstNode(result);
    const pugi::xml_node diffgram = first ? first.next_sibling() : pugi::xml_node();
    if (first.type() != pugi::node_element || !diffgram || diffgram.next_sibling() ||
        LocalName(first) != "schema" || LocalName(diffgram) != "diffgram")
      return;
    const size_t begin = xml::OffsetOf(first), end = xml::OffsetOf(diffgram);
    if (begin == 0 || end <= begin || end > text.size()) return;
    schema = first;
    bytes = text.substr(begin - 1, end - begin);
    xml::NamespaceScope around;
    around.EnterAncestorsOf(schema);
    scope = around.Prefixes();
    tables = SchemaReadings().Find(bytes, scope);
  }

  // The schema whose subtree is known to pass the checks; empty when none is.
  pugi::xml_node Passed() const { return tables ? schema : pugi::xml_node(); }
};

tDNdataSet::tDNdataSet() = default;
tDNdataSet::~tDNdataSet() = default;

void tDNdataSet::Reset() {
  Tables.clear();
  owned_.clear();
  TargetNamespace.clear();
  DataSetName.clear();
  SchemaElement = DiffGramNode = pugi::xml_node();
  doc_.reset();
}

int32_t tDNdataSet::GetTableCount() const {
  return static_cast<int32_t>(Tables.size());
}

tDNdataSetTable* tDNdataSet::GetTable(const Variant& index) {
  if (index.Type() == VarType::I4) {
    const int32_t pos = index.AsI4();
    if (pos < 0 || pos >= GetTableCount()) throw EListError(pos);
    return Tables[static_cast<size_t>(pos)];
  }
  const int pos = IndexOfTable(index.ToString());
  return pos < 0 ? nullptr : Tables[static_cast<size_t>(pos)];
}

int tDNdataSet::IndexOfTable(std::string_view name) const {
  for (size_t i = 0; i < Tables.size(); ++i)
    if (Tables[i]->Name() == name) return static_cast<int>(i);
  return -1;
}

pugi::xml_node tDNdataSet::FindFirstElement(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_node n = node; n; n = FirstNodeOrFail(n))
    if (LocalName(n) == name) return n;
  return {};
}

tDNdataSetTable* tDNdataSet::CreateTableFromSchema(pugi::xml_node e) {
  owned_.push_back(MakeDataSet<tDNdataSetTable>(this));
  tDNdataSetTable& t = *owned_.back();
  const std::string name = AttrText(e, "name");
  t.SetName(name);
  // Table names are component names of this document: unique, letter case ignored.
  if (!name.empty())
    for (const auto& other : owned_)
      if (other.get() != &t && SameTextAscii(other->Name(), name))
        throw EDatabaseError(Format("A component named %s already exists", name.c_str()));

  t.AddFieldDef("DiffGramID", FieldKind::String, kTextSize);
  t.AddFieldDef("DiffGramStatus", FieldKind::UInt16);
  for (pugi::xml_node c = FindFirstElement(FirstNodeOrFail(e), "element"); c;
       c = c.next_sibling()) {
    const FieldKind kind = KindOfType(AttrText(c, "type"));
    const bool required = AttrIs(c, "nillable", "false");
    const bool read_only = AttrIs(c, "msdata:ReadOnly", "true");
    const int pos = t.AddFieldDef(AttrText(c, "name"), kind,
                                  kind == FieldKind::String ? kTextSize : 0, required);
    if (read_only) t.SetFieldReadOnly(pos, true);
  }
  t.CreateDataSet();
  return &t;
}

tDNdataSetTable* tDNdataSet::CreateTableAsBefore(const std::string& name,
                                                 const std::vector<FieldDef>& defs) {
  owned_.push_back(MakeDataSet<tDNdataSetTable>(this));
  tDNdataSetTable& t = *owned_.back();
  t.SetName(name);
  t.SetFieldDefs(defs);
  t.CreateDataSet();
  return &t;
}

void tDNdataSet::ReadRowFromNode(tDNdataSetTable& t, pugi::xml_node w) {
  xml::NamespaceScope scope;
  scope.EnterAncestorsOf(w);
  try {
    RowReader(t, scope, {}).Read(w);
  } catch (const xml::XmlFault& f) {
    throw Exception(ParseErrorMessage(f.reason, 0, {}));
  }
}

// The DataSet element (the rows' parent) of an answer that has the shape of a
// DataSet result; empty otherwise. Fails on nothing.
pugi::xml_node DataSetElementOf(const pugi::xml_document& doc) {
  const pugi::xml_node result = FirstNode(FirstNode(FirstNode(doc.document_element())));
  const pugi::xml_node schema = FirstNode(result);
  const pugi::xml_node diffgram = schema ? schema.next_sibling() : pugi::xml_node();
  if (!diffgram || diffgram.next_sibling() || LocalName(diffgram) != "diffgram") return {};
  const pugi::xml_node dataset = FirstNode(diffgram);
  return dataset.type() == pugi::node_element ? dataset : pugi::xml_node();
}

std::optional<xml::XmlFault> tDNdataSet::TakeText(std::string_view text) {
  if (buffer_capacity_ < text.size() || !buffer_) {
    buffer_ = std::make_unique_for_overwrite<char[]>(text.size());
    buffer_capacity_ = text.size();
  }
  buffer_size_ = text.size();
  return xml::CopyCheckingCharacters(text, buffer_.get());
}

void tDNdataSet::LoadFromResponse(std::string_view response) {
  Reset();
  // The parser converts other encodings than UTF-8 on its own; the checks need the
  // text it parsed, so such an answer is converted here and parsed as UTF-8.
  // The parser works on this document's own copy of the text, so that the row
  // readers know where the names lie (ParsedText). The characters are checked as
  // the text is copied; what the check found counts once the parse has shown the
  // text to be well-formed UTF-8 for the parser.
  std::string converted;
  std::string_view text = response;
  try {
    std::optional<xml::XmlFault> fault = TakeText(text);
    pugi::xml_parse_result parsed =
        doc_.load_buffer_inplace(buffer_.get(), buffer_size_, kParseOptions, pugi::encoding_auto);
    if (parsed.encoding != pugi::encoding_utf8) {
      xml::ToUtf8(response, parsed.encoding, converted);
      text = converted;
      fault = TakeText(text);
      parsed =
          doc_.load_buffer_inplace(buffer_.get(), buffer_size_, kParseOptions, pugi::encoding_utf8);
    }
    if (!parsed) {
      // The first fault in the text is reported, the parser's or the checks'.
      xml::CheckCharacters(text, static_cast<size_t>(std::max<ptrdiff_t>(parsed.offset, 0)));
      throw Exception(ParseErrorMessage(parsed.description(), parsed.offset, text));
    }
    if (fault) throw *fault;
    xml::CheckDocumentLevel(doc_, text);
  } catch (const xml::XmlFault& f) {
    throw Exception(ParseErrorMessage(f.reason, static_cast<ptrdiff_t>(f.offset), text));
  }

  // Namespaces and attributes are checked over the whole document before any of
  // it is read, except the rows, which the row readers check as they read them.
  // Rows left unread (no DataSet, a failure on the way) are checked at the end, so
  // that a malformed answer fails as such whatever else is wrong with it.
  const pugi::xml_node dataset = DataSetElementOf(doc_);
  const KnownSchema known(doc_, text);
  const xml::RawText raw{buffer_.get(), text.data(), text.size()};
  xml::NamespaceScope rows_scope(raw);
  pugi::xml_node unchecked;
  auto check_rest = [&] {
    for (pugi::xml_node n = unchecked; n; n = n.next_sibling()) rows_scope.CheckTree(n);
  };
  try {
    xml::NamespaceScope(raw).CheckTree(doc_.document_element(), dataset, known.Passed());
    TextAsNodes(doc_.document_element(), dataset);
    if (dataset) {
      rows_scope.EnterAncestorsOf(dataset);
      rows_scope.EnterElement(dataset);
      unchecked = dataset.first_child();
    }
    ReadDataSet(rows_scope, unchecked, known);
    check_rest();
  } catch (const xml::XmlFault& f) {
    throw Exception(ParseErrorMessage(f.reason, static_cast<ptrdiff_t>(f.offset), text));
  } catch (const Exception&) {
    try {
      check_rest();
    } catch (const xml::XmlFault& f) {
      throw Exception(ParseErrorMessage(f.reason, static_cast<ptrdiff_t>(f.offset), text));
    }
    throw;
  }
}

void tDNdataSet::ReadDataSet(xml::NamespaceScope& rows_scope, pugi::xml_node& unchecked,
                             const KnownSchema& known) {
  const pugi::xml_node body = FirstNodeOrFail(doc_.document_element());
  const pugi::xml_node operation = FirstNodeOrFail(body);
  const pugi::xml_node result = FirstNodeOrFail(operation);

  // Exactly two child nodes: the schema, then the diffgram.
  const pugi::xml_node schema = FirstNode(result);
  const pugi::xml_node diffgram = schema ? schema.next_sibling() : pugi::xml_node();
  if (!schema || !diffgram || diffgram.next_sibling() || LocalName(schema) != "schema" ||
      LocalName(diffgram) != "diffgram")
    return;

  if (const pugi::xml_attribute ns = schema.attribute("targetNamespace"))
    TargetNamespace = ns.value();
  DataSetName = AttrText(schema, "id");
  SchemaElement = FindFirstElement(schema, "element");
  DiffGramNode = diffgram;
  if (!AttrIs(SchemaElement, "msdata:IsDataSet", "true")) return;

  if (known.tables && known.schema == schema) {
    for (const SchemaTables::Table& table : known.tables->tables)
      Tables.push_back(CreateTableAsBefore(table.name, table.defs));
  } else {
    for (pugi::xml_node d = FindFirstElement(FirstNodeOrFail(SchemaElement), "element"); d;
         d = d.next_sibling())
      Tables.push_back(CreateTableFromSchema(d));
    if (known.schema == schema) {
      auto reading = std::make_shared<SchemaTables>();
      for (const tDNdataSetTable* t : Tables)
        reading->tables.push_back({t->Name(), t->FieldDefs()});
      SchemaReadings().Put(known.bytes, known.scope, std::move(reading));
    }
  }

  const pugi::xml_node first_row = FirstNodeOrFail(FirstNodeOrFail(DiffGramNode));

  // One reader per table. Rows of one table usually follow each other: a row's
  // table is looked up by name only when it differs from the previous row's.
  std::vector<RowReader> readers;
  readers.reserve(Tables.size());
  const ParsedText parsed{buffer_.get(), buffer_.get() + buffer_size_};
  for (tDNdataSetTable* t : Tables) readers.emplace_back(*t, rows_scope, parsed);
  auto table_of = [this, parsed](pugi::xml_node w, int previous) {
    // The usual case first: an unprefixed row of the previous row's table (whose
    // name is not the empty name of a text or comment node).
    if (previous >= 0) {
      const std::string& last = Tables[static_cast<size_t>(previous)]->Name();
      if (!last.empty() && parsed.SameName(w.name(), last.c_str(), last.size())) return previous;
    }
    const std::string_view name = LocalName(w);
    if (previous >= 0 && Tables[static_cast<size_t>(previous)]->Name() == name) return previous;
    return IndexOfTable(name);
  };
  // Each table's rows are counted first, so that its storage is made once.
  int table = -1;
  for (pugi::xml_node w = first_row; !Null(w); w = w.next_sibling()) {
    table = table_of(w, table);
    if (table < 0) break;
    ++readers[static_cast<size_t>(table)].expected;
  }
  table = -1;
  for (pugi::xml_node w = first_row; !Null(w); w = w.next_sibling()) {
    unchecked = w;
    table = table_of(w, table);
    // A row that belongs to no declared table cannot be kept: fail rather than
    // drop its values silently.
    if (table < 0)
      throw EDatabaseError(Format("Table '%s' not found", std::string(LocalName(w)).c_str()));
    readers[static_cast<size_t>(table)].Read(w);
  }
  unchecked = {};

  for (tDNdataSetTable* t : Tables) t->EndLoad();
}

}  // namespace cb
