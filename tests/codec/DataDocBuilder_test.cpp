/*
 * Tests the loader that turns a SOAP answer carrying an XML schema and a diffgram into in-memory
 * tables of a tDNdataSet. Each test builds an answer with the helpers Answer, Schema, Table,
 * Column and DiffGram, or reads a stored file, and passes it to LoadFromResponse. It then reads
 * back table counts, column definitions and field values, or catches the thrown Exception and
 * compares its message text. Parse faults use one message form: the reason, CRLF, "Line: n", CRLF,
 * then the first 40 characters of that line. Structural gaps show up as list-index failures. The
 * last test loads from eight threads and checks that the process format settings and numeric
 * locale stay unchanged.
 */
#include "cardbridge/codec/DataDocBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <clocale>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cardbridge/common/Error.h"
#include "cardbridge/common/FormatSettings.h"
#include "codec/SampleAnswers.h"

namespace cb {
namespace {

using test::Answer;
using test::Column;
using test::DiffGram;
using test::Schema;
using test::Table;

// Loads the answer into a fresh data set and returns the message of the cb Exception it throws, or
// the marker "(no error)" when the load succeeds. Exceptions of other types are not caught here,
// so they escape and fail the calling test.
std::string LoadError(const std::string& response) {
  tDNdataSet ds;
  try {
    ds.LoadFromResponse(response);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

// Reads the named column of the table's current record. After a load the current record is the
// last row read, so for one-row tables it is that row.
Variant Value(tDNdataSetTable& t, const char* name) {
  return t.FieldByName(name).Value();
}

// Joins piece times times, and gives an empty string when times is zero or less. Tests use it to
// build lines whose character count differs from their byte count.
std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// An answer with one table "Table" of the given columns and rows.
std::string OneTable(const std::string& columns, const std::string& rows) {
  // Wraps the column text in a schema table named "Table" and the rows in a diffgram. An empty
  // rows string gives a DataSet element with no rows in it.
  return Answer(Schema(Table("Table", columns)) + DiffGram(rows));
}

// A stored answer file with one table goes through the whole path: table lookup, data set
// metadata, the two leading columns, value conversion and numbering of new rows.
TEST(DataSetReader, ReadsACardAnswerAsAnAsmxServiceWritesIt) {
  tDNdataSet ds;
  ds.LoadFromResponse(test::ReadTestFile(CB_TESTDATA "/GetCardInfo.xml"));
  ASSERT_EQ(ds.GetTableCount(), 1);
  // Lookup by position takes an int32 Variant and lookup by name takes a string Variant; both must
  // reach the same table object.
  tDNdataSetTable* t = ds.GetTable(Variant(int32_t{0}));
  EXPECT_EQ(ds.GetTable(Variant("Table")), t);
  EXPECT_EQ(ds.GetTable(Variant("table")), nullptr);  // table names match exactly
  EXPECT_EQ(t->Name(), "Table");
  EXPECT_EQ(ds.DataSetName, "NewDataSet");
  EXPECT_EQ(ds.TargetNamespace, "");
  // SchemaElement and DiffGramNode keep the parsed XML nodes of the schema and the diffgram, so
  // their names and attributes can be read after the load.
  EXPECT_STREQ(ds.SchemaElement.attribute("name").value(), "NewDataSet");
  EXPECT_STREQ(ds.DiffGramNode.name(), "diffgr:diffgram");

  // The 13 definitions are the two leading columns DiffGramID and DiffGramStatus, followed by the
  // columns the file declares, starting with vd_card_id at position 2.
  ASSERT_EQ(t->FieldDefCount(), 13);
  EXPECT_EQ(t->FieldDefAt(0).name, "DiffGramID");
  // The status column is defined as UInt16, yet its value reads back as an int32 Variant, as the
  // checks below show.
  EXPECT_EQ(t->FieldDefAt(1).kind, FieldKind::UInt16);
  EXPECT_EQ(t->FieldDefAt(2).name, "vd_card_id");
  // Loading is false once LoadFromResponse has returned, so later edits go through the normal
  // checks.
  EXPECT_FALSE(t->Loading);
  EXPECT_EQ(t->RecordCount(), 1);
  EXPECT_EQ(Value(*t, "DiffGramID"), Variant("Table1"));
  EXPECT_EQ(Value(*t, "DiffGramStatus"), Variant(int32_t{0}));
  // Fixed-width text keeps its trailing blanks; only overlong text gets cut, as a later test
  // shows.
  EXPECT_EQ(Value(*t, "vd_card_id"), Variant("8800000000001234    "));  // blanks kept
  EXPECT_EQ(Value(*t, "vd_flow_no"), Variant("0001234567"));
  EXPECT_EQ(Value(*t, "vd_member_name"), Variant("陈大文"));
  EXPECT_EQ(Value(*t, "vd_balance"), Variant(1280.5));
  EXPECT_EQ(Value(*t, "vd_points"), Variant(int32_t{1520}));
  // Dates come back as date-only values built with EncodeDate, so any time of day in the file is
  // dropped.
  EXPECT_EQ(Value(*t, "vd_valid_date"), Variant::FromDate(EncodeDate(2027, 6, 30)));
  EXPECT_EQ(Value(*t, "vd_last_use"), Variant::FromDate(EncodeDate(2025, 11, 2)));

  // Numbering goes on from the received rows.
  EXPECT_EQ(t->RowCounter, 1);
  // RowCounter is 1 after one received row. Insert and Post give the new row the id of the table
  // name plus RowCounter plus one, so "Table2", and status 2, while received rows carry status 0.
  t->Insert();
  t->SetFieldValue("vd_card_id", "8800000000009999");
  t->Post();
  EXPECT_EQ(Value(*t, "DiffGramID"), Variant("Table2"));
  EXPECT_EQ(Value(*t, "DiffGramStatus"), Variant(int32_t{2}));

  // Only position 0 exists. Asking for position 1 throws EListError, and its message carries the
  // index that was asked for.
  try {
    ds.GetTable(Variant(int32_t{1}));
    FAIL() << "position 1 of 1 table";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (1)");
  }
}

// Each answer must fail, and the message must match exactly, so any change of wording or order of
// checks shows up here.
TEST(DataSetReader, ReportsEachFailureWithItsMessage) {
  const std::string card = Column("card", "xs:string");
  const std::string row = "<Table diffgr:id=\"Table1\"><card>1</card></Table>";
  // Missing envelope parts, schema parts, DataSet element or rows do not get their own message.
  // They show up as the failed lookup of list index 0.
  const std::string list_error = "List index out of bounds (0)";
  // A schema, table or column that lacks its id, name or type attribute fails with this conversion
  // message, because the absent attribute is read as a Null variant.
  const std::string null_text = "Could not convert variant of type (Null) into type (String)";
  // Each case holds a label, the answer text and the exact message the load must throw.
  const struct {
    const char* what;
    std::string response;
    std::string message;
  } cases[] = {
      {"not well-formed", "<?xml version=\"1.0\"?>\n<Envelope>\n  <a></b>\n</Envelope>",
       "Start-end tags mismatch\r\nLine: 3\r\n  <a></b>"},
      {"long line cut at 40 characters", "<a>" + std::string(50, 'x') + "</b>",
       "Start-end tags mismatch\r\nLine: 1\r\n<a>" + std::string(37, 'x')},
      {"40 characters, not bytes", "<a>" + Repeat("中", 50) + "</b>",
       "Start-end tags mismatch\r\nLine: 1\r\n<a>" + Repeat("中", 37)},
      {"empty answer", "", "No document element found\r\nLine: 1\r\n"},
      {"envelope without body", "<Envelope/>", list_error},
      {"body without response", "<Envelope><Body/></Envelope>", list_error},
      {"response without result", "<E><B><R/></B></E>", list_error},
      {"schema without element",
       Answer("<xs:schema id=\"D\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
              "xmlns:msdata=\"urn:schemas-microsoft-com:xml-msdata\"><xs:annotation/></xs:schema>" +
              DiffGram(row)),
       list_error},
      {"DataSet declaration without child",
       Answer("<xs:schema id=\"D\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
              "xmlns:msdata=\"urn:schemas-microsoft-com:xml-msdata\"><xs:element name=\"D\" "
              "msdata:IsDataSet=\"true\"/></xs:schema>" +
              DiffGram(row)),
       list_error},
      {"table declaration without child",
       Answer(Schema("<xs:element name=\"Table\"/>") + DiffGram(row)), list_error},
      {"table declaration without column",
       Answer(Schema("<xs:element name=\"Table\"><xs:complexType><xs:sequence/></xs:complexType>"
                     "</xs:element>") +
              DiffGram(row)),
       list_error},
      {"diffgram without DataSet element",
       Answer(Schema(Table("Table", card)) +
              "<diffgr:diffgram xmlns:diffgr=\"urn:schemas-microsoft-com:xml-diffgram-v1\"/>"),
       list_error},
      {"DataSet element without rows", OneTable(card, ""), list_error},
      {"schema without id",
       Answer("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
              "xmlns:msdata=\"urn:schemas-microsoft-com:xml-msdata\"><xs:element "
              "msdata:IsDataSet=\"true\"/></xs:schema><diffgram/>"),
       null_text},
      {"table without name",
       Answer(Schema("<xs:element><xs:complexType><xs:sequence>" + card +
                     "</xs:sequence></xs:complexType></xs:element>") +
              DiffGram(row)),
       null_text},
      {"column without type", OneTable("<xs:element name=\"card\"/>", row), null_text},
      {"column without name", OneTable("<xs:element type=\"xs:int\"/>", row), null_text},
      {"table name not an identifier", Answer(Schema(Table("Card Table", card)) + DiffGram(row)),
       "''Card Table'' is not a valid component name"},
      {"table name repeated",
       Answer(Schema(Table("Table", card) + Table("TABLE", card)) + DiffGram(row)),
       "A component named TABLE already exists"},
      {"column name repeated", OneTable(card + Column("CARD", "xs:int"), row),
       "A component named CARD already exists"},
      {"column named like a leading column", OneTable(Column("diffgramstatus", "xs:int"), row),
       "A component named diffgramstatus already exists"},
      {"column name empty", OneTable(card + Column("", "xs:int"), row),
       "Table: Field name missing"},
      {"column name empty, table unnamed",
       Answer(Schema(Table("", Column("", "xs:int"))) + DiffGram(row)), "Field name missing"},
      {"row element naming no column",
       OneTable(card, "<Table><card>1</card><vd_nope>2</vd_nope></Table>"),
       "Table: Field 'vd_nope' not found"},
      {"comment inside a row", OneTable(card, "<Table><card>1</card><!-- x --></Table>"),
       "Table: Field '#comment' not found"},
      {"text inside a row", OneTable(card, "<Table>x<card>1</card></Table>"),
       "Table: Field '#text' not found"},
      {"text before the rows", OneTable(card, "x" + row), "Table '#text' not found"},
      {"required column left empty",
       OneTable(card + Column("holder", "xs:string", "nillable=\"false\""), row),
       "Field 'holder' must have a value"},
      {"row naming no table", OneTable(card, row + "<table><card>2</card></table>"),
       "Table 'table' not found"},
  };
  // Duplicate table and column names are found ignoring letter case, as TABLE, CARD and
  // diffgramstatus show. A row element must match its table name exactly, since "table" fails. A
  // parse fault cuts its line after 40 characters: "<a>" plus 37 x's makes 40.
  for (const auto& c : cases) EXPECT_EQ(LoadError(c.response), c.message) << c.what;
}

// The first 40 characters of a line of a text (1-based), as a failure shows it.
std::string HeadOfLine(const std::string& text, int line) {
  size_t begin = 0;
  for (int l = 1; l < line; ++l) begin = text.find('\n', begin) + 1;
  // The line ends at the first CR or LF, or at the end of the text. When neither is found, npos
  // passed as the length takes the rest.
  const size_t end = text.find_first_of("\r\n", begin);
  std::string head = text.substr(begin, end == std::string::npos ? end : end - begin);
  // Counts 40 characters, not bytes. Each pass steps over a lead byte and then any continuation
  // bytes of the form 10xxxxxx, so a multi-byte UTF-8 character counts once. A line of "<a>" plus
  // 50 x's stops at i = 40.
  size_t i = 0;
  for (int chars = 0; i < head.size() && chars < 40; ++chars) do
      ++i;
    while (i < head.size() && (static_cast<unsigned char>(head[i]) & 0xC0) == 0x80);
  return head.substr(0, i);
}

// UTF-16LE with a byte-order mark, as a peer may send an answer.
std::string Utf16Le(const std::string& ascii) {
  // Starts with the two byte-order-mark bytes, then follows each input byte with a zero byte. That
  // is UTF-16LE for ASCII text.
  std::string out = "\xFF\xFE";
  for (const char c : ascii) out += std::string{c, '\0'};
  return out;
}

// What the DOM parser lets through and XML forbids: each fault fails the load
// with the parser failure's message form, at the line where it lies, before any
// other failure of the answer.
TEST(DataSetReader, RefusesAnswersThatAreNotWellFormed) {
  // A single string column named card serves every case below.
  const std::string card = Column("card", "xs:string");
  auto with_rows = [&](const std::string& rows) { return OneTable(card, "\n" + rows); };
  auto with_value = [&](const std::string& value) {
    return with_rows("<Table diffgr:id=\"Table1\"><card>" + value + "</card></Table>");
  };
  // A well-formed answer that loads. The cases derive from it so that each carries only its own
  // fault.
  const std::string good = with_value("1");
  std::string text_before_root = good;
  text_before_root.replace(text_before_root.find("?><soap:"), 2, "?>\nnote");
  std::string doctype = good;
  doctype.replace(doctype.find("?><soap:"), 2, "?>\n<!DOCTYPE x []>");
  // The answer with another XML declaration in front (line 1).
  auto with_declaration = [&](const std::string& declaration) {
    return declaration + good.substr(good.find("?>") + 2);
  };
  // Each case holds a label, the answer, the expected reason and the line of the answer where the
  // fault lies.
  const struct {
    const char* what;
    std::string response;
    const char* reason;
    int line;
  } cases[] = {
      {"reference to U+0000", with_value("a&#0;b"), "Invalid character reference", 2},
      {"reference to U+0001", with_value("&#1;"), "Invalid character reference", 2},
      {"hexadecimal reference to U+001F", with_value("&#x1F;"), "Invalid character reference", 2},
      {"reference to U+FFFE", with_value("&#xFFFE;"), "Invalid character reference", 2},
      {"reference to a surrogate", with_value("&#55296;"), "Invalid character reference", 2},
      {"reference beyond U+10FFFF", with_value("&#x110000;"), "Invalid character reference", 2},
      {"reference without digits", with_value("&#;"), "Invalid character reference", 2},
      {"reference in an attribute", with_rows("<Table diffgr:id=\"&#2;\"><card>1</card></Table>"),
       "Invalid character reference", 2},
      {"raw control character", with_value("a\x01"), "Invalid character", 2},
      {"raw vertical tab in an attribute",
       with_rows("<Table diffgr:id=\"T\x0B\"><card>1</card></Table>"), "Invalid character", 2},
      {"undefined entity", with_value("a&nbsp;b"), "Undefined entity", 2},
      {"comment opener in an attribute before a reference",
       with_rows("<Table diffgr:id=\"<!--\"><card>&#0;</card></Table>"),
       "'<' in an attribute value", 2},
      {"bare ampersand", with_value("A & B"), "Unescaped '&' (not a reference)", 2},
      {"cut UTF-8 sequence", with_value("\xE4\xB8\n"), "Invalid UTF-8 sequence", 2},
      {"byte that starts no sequence", with_value("\xFF"), "Invalid UTF-8 sequence", 2},
      {"overlong form", with_value("\xC0\xAF"), "Invalid UTF-8 sequence", 2},
      {"encoded surrogate", with_value("\xED\xA0\x80"), "Invalid UTF-8 sequence", 2},
      {"U+FFFF written raw", with_value("\xEF\xBF\xBF"), "Invalid character", 2},
      {"second root element", good + "\n<Envelope/>", "Multiple root elements", 3},
      {"text after the root", good + "\ntrailer", "Text outside the document element", 3},
      {"text after the root, then a comment", good + "\ntrailer<!-- c -->",
       "Text outside the document element", 3},
      {"text before the root", text_before_root, "Text outside the document element", 2},
      {"document type declaration", doctype, "Document type declaration not allowed", 2},
      {"repeated attribute of a row",
       with_rows("<Table diffgr:id=\"Table1\" diffgr:id=\"Table2\"><card>1</card></Table>"),
       "Duplicate attribute", 2},
      {"repeated attribute of a value", with_rows("<Table><card a=\"1\" a=\"2\">1</card></Table>"),
       "Duplicate attribute", 2},
      {"eighth attribute repeating the first",
       with_rows("<Table><card a=\"1\" b=\"\" c=\"\" d=\"\" e=\"\" f=\"\" g=\"\" a=\"2\">1</card>"
                 "</Table>"),
       "Duplicate attribute", 2},
      {"tenth attribute repeating the first",
       with_rows("<Table><card a=\"1\" b=\"\" c=\"\" d=\"\" e=\"\" f=\"\" g=\"\" h=\"\" i=\"\" "
                 "a=\"2\">1</card></Table>"),
       "Duplicate attribute", 2},
      {"undeclared prefix of a value", with_rows("<Table><q:card>1</q:card></Table>"),
       "Undeclared namespace prefix", 2},
      {"undeclared prefix of a row attribute",
       with_rows("<Table q:id=\"1\"><card>1</card></Table>"), "Undeclared namespace prefix", 2},
      {"undeclared prefix of a row", with_rows("<q:Table><card>1</card></q:Table>"),
       "Undeclared namespace prefix", 2},
      {"prefix declared in a sibling only",
       with_rows("<Table xmlns:q=\"urn:q\"><card>1</card></Table><Table q:x=\"1\"><card>2</card>"
                 "</Table>"),
       "Undeclared namespace prefix", 2},
      {"undeclared prefix in the schema",
       "<?xml version=\"1.0\"?>\n" + OneTable(card + "<zz:annotation/>", "<Table/>").substr(38),
       "Undeclared namespace prefix", 2},
      {"empty namespace name for a prefix", with_rows("<Table xmlns:q=\"\"><card>1</card></Table>"),
       "Invalid namespace declaration", 2},
      {"malformed row after a row that fails otherwise",
       with_rows("<Table><nope>1</nope></Table>\n<Table a=\"1\" a=\"2\"><card>1</card></Table>"),
       "Duplicate attribute", 3},
      {"malformed rows of an answer without a DataSet",
       Answer(Schema(Table("Table", card), "") + DiffGram("\n<Table><q:card>1</q:card></Table>")),
       "Undeclared namespace prefix", 2},
      {"UTF-16 answer with a forbidden reference", Utf16Le(with_value("&#0;")),
       "Invalid character reference", 2},
      {"'<' in a row's attribute value",
       with_rows("<Table diffgr:id=\"a<b\"><card>1</card></Table>"), "'<' in an attribute value",
       2},
      {"'<' in a value's attribute value", with_rows("<Table><card a=\"<\">1</card></Table>"),
       "'<' in an attribute value", 2},
      {"']]>' in a value", with_value("a]]>b"), "Sequence ']]>' not allowed in content", 2},
      {"']]>' after a CDATA section", with_value("<![CDATA[x]]>]]>"),
       "Sequence ']]>' not allowed in content", 2},
      {"declaration without a version", with_declaration("<?xml encoding=\"utf-8\"?>"),
       "Missing version in the XML declaration", 1},
      {"declaration of version 2.0", with_declaration("<?xml version=\"2.0\"?>"),
       "Invalid version in the XML declaration", 1},
      {"declaration's encoding before its version",
       with_declaration("<?xml encoding=\"utf-8\" version=\"1.0\"?>"),
       "Missing version in the XML declaration", 1},
      {"declaration's standalone before its encoding",
       with_declaration("<?xml version=\"1.0\" standalone=\"yes\" encoding=\"utf-8\"?>"),
       "Malformed XML declaration", 1},
      {"unknown pseudo-attribute in the declaration",
       with_declaration("<?xml version=\"1.0\" mode=\"fast\"?>"), "Malformed XML declaration", 1},
      {"encoding name with a space", with_declaration("<?xml version=\"1.0\" encoding=\"utf 8\"?>"),
       "Invalid encoding name in the XML declaration", 1},
      {"encoding name starting with a digit",
       with_declaration("<?xml version=\"1.0\" encoding=\"8bit\"?>"),
       "Invalid encoding name in the XML declaration", 1},
      {"standalone neither yes nor no",
       with_declaration("<?xml version=\"1.0\" standalone=\"maybe\"?>"),
       "Invalid standalone value in the XML declaration", 1},
      {"declaration target in other letter case", with_declaration("<?xMl version=\"1.0\"?>"),
       "Reserved processing instruction target", 1},
      {"second declaration after a comment",
       with_declaration("<?xml version=\"1.0\"?><!-- c --><?xml version=\"1.0\"?>"),
       "Reserved processing instruction target", 1},
      {"declaration glued to its version", with_declaration("<?xml`version=\"1.0\"?>"),
       "Error parsing document declaration/processing instruction", 1},
      {"declaration in a value", with_value("1<?XML v?>"),
       "Error parsing document declaration/processing instruction", 2},
      {"processing instruction target with a colon in a value", with_value("1<?a:b c?>"),
       "Colon in a processing instruction target", 2},
      {"processing instruction target with a colon after the root", good + "\n<?a:b c?>",
       "Colon in a processing instruction target", 3},
      {"declaration of a prefix with a colon",
       with_rows("<Table xmlns:xs:i=\"urn:x\"><card>1</card></Table>"),
       "Invalid namespace declaration", 2},
      {"row attribute with an empty local name",
       with_rows("<Table diffgr:=\"1\"><card>1</card></Table>"), "Invalid qualified name", 2},
      {"row attribute with an empty prefix", with_rows("<Table :a=\"1\"><card>1</card></Table>"),
       "Invalid qualified name", 2},
      {"local name starting with a digit",
       with_rows("<Table><card xml:3pace=\"x\">1</card></Table>"), "Invalid qualified name", 2},
      {"row attribute's local name starting with a digit",
       with_rows("<Table diffgr:1d=\"1\"><card>1</card></Table>"), "Invalid qualified name", 2},
      {"prefix starting with a digit",
       with_rows("<Table xmlns:1q=\"urn:q\"><card>1</card></Table>"),
       "Invalid namespace declaration", 2},
      {"value with an empty prefix", with_rows("<Table><:card>1</:card></Table>"),
       "Invalid qualified name", 2},
      {"one attribute through two prefixes of one namespace",
       with_rows("<Table xmlns:p=\"urn:x\" xmlns:q=\"urn:x\" p:a=\"1\" q:a=\"2\"><card>1</card>"
                 "</Table>"),
       "Duplicate attribute", 2},
      {"row identity through a second prefix of the diffgram namespace",
       with_rows("<Table diffgr:id=\"Table1\" d:id=\"Table2\" "
                 "xmlns:d=\"urn:schemas-microsoft-com:xml-diffgram-v1\"><card>1</card></Table>"),
       "Duplicate attribute", 2},
      {"prefix xml bound to another namespace",
       with_rows("<Table xmlns:xml=\"urn:x\"><card>1</card></Table>"),
       "Prefix xml bound to another namespace", 2},
      {"XML namespace bound to another prefix",
       with_rows("<Table xmlns:x=\"http://www.w3.org/XML/1998/namespace\"><card>1</card></Table>"),
       "XML namespace bound to another prefix", 2},
      {"XML namespace as the default namespace",
       with_rows("<Table><card xmlns=\"http://www.w3.org/XML/1998/namespace\">1</card></Table>"),
       "XML namespace bound to another prefix", 2},
      {"xmlns namespace bound to a prefix",
       with_rows("<Table xmlns:x=\"http://www.w3.org/2000/xmlns/\"><card>1</card></Table>"),
       "Namespace of xmlns declared", 2},
      {"prefix xmlns declared", with_rows("<Table xmlns:xmlns=\"urn:x\"><card>1</card></Table>"),
       "Invalid namespace declaration", 2},
  };
  // Each expected message is built from the case's reason and line, with the head of that line
  // taken from the answer text.
  for (const auto& c : cases) {
    std::string text = c.response;
    // The raw UTF-16 bytes contain zero bytes, so HeadOfLine would not give the right head. The
    // expected line is taken from the same answer written as UTF-8 instead.
    if (text.compare(0, 2, "\xFF\xFE") == 0) text = with_value("&#0;");  // as converted
    // Builds the message form of a parse failure: reason, CRLF, "Line: " and the number, CRLF,
    // then at most 40 characters of that line.
    const std::string expected = std::string(c.reason) + "\r\nLine: " + std::to_string(c.line) +
                                 "\r\n" + HeadOfLine(text, c.line);
    // The original response goes to the loader, including the UTF-16 form, so the conversion
    // itself is part of the test.
    EXPECT_EQ(LoadError(c.response), expected) << c.what;
  }
}

// What XML allows stays readable: references in comments and CDATA sections are
// text, prefixes may be declared on the row itself, other encodings are read.
TEST(DataSetReader, ReadsWellFormedAnswersThatLookOdd) {
  // Every answer below is well-formed, so each must load and give its single value.
  const std::string card = Column("card", "xs:string");
  // Each case holds a label, the answer and the text the card value must render as.
  const struct {
    const char* what;
    std::string response;
    const char* value;
  } cases[] = {
      {"references and ampersands in a comment",
       OneTable(card, "<Table><card>1</card></Table>") + "<!-- &#0; & &nbsp; -->", "1"},
      {"ampersand in a CDATA section",
       OneTable(card, "<Table><card><![CDATA[A & B]]></card></Table>"), "A & B"},
      {"predefined entities and references",
       OneTable(card, "<Table><card>&lt;&amp;&#x41;&#20013;&gt;</card></Table>"), "<&A中>"},
      {"prefix declared on the row",
       OneTable(card, "<Table xmlns:q=\"urn:q\" q:x=\"1\"><card>1</card></Table>"), "1"},
      {"prefixed value declared on itself",
       OneTable(card, "<Table><q:card xmlns:q=\"urn:q\">1</q:card></Table>"), "1"},
      {"comment after the root",
       OneTable(card, "<Table><card>1</card></Table>") + "\n<!-- end -->\n", "1"},
      {"UTF-16 answer", Utf16Le(OneTable(card, "<Table><card>7</card></Table>")), "7"},
      {"']]>' in an attribute value and ']]' in a value",
       OneTable(card, "<Table a=\"]]>\"><card>]]</card></Table>"), "]]"},
      {"'<' written as a reference in an attribute value",
       OneTable(card, "<Table a=\"&lt;\"><card>1</card></Table>"), "1"},
      {"instruction whose target starts with xml",
       "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><?xml-stylesheet a?>" +
           OneTable(card, "<Table><card>1</card></Table>").substr(38),
       "1"},
      {"prefix xml declared with its own namespace",
       OneTable(card,
                "<Table xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"><card>1</card>"
                "</Table>"),
       "1"},
  };
  // Each case must load without throwing and give exactly one table. Its current record, which is
  // the only row, must render the expected text.
  for (const auto& c : cases) {
    tDNdataSet ds;
    ASSERT_NO_THROW(ds.LoadFromResponse(c.response)) << c.what;
    ASSERT_EQ(ds.GetTableCount(), 1) << c.what;
    // ToString of the value shows, for example, that "&lt;&amp;&#x41;&#20013;&gt;" decodes to the
    // five characters "<&A中>".
    EXPECT_EQ(Value(*ds.GetTable(Variant(int32_t{0})), "card").ToString(), c.value) << c.what;
  }
}

// Answers that carry plain results, or a schema and diffgram that do not form a DataSet, load
// without error and give no table at all.
TEST(DataSetReader, AnswersWithoutADataSetGiveNoTableAndNoError) {
  // A valid schema and diffgram. The cases break the pair by adding a third child, dropping the
  // diffgram, renaming a child or changing IsDataSet.
  const std::string schema = Schema(Table("Table", Column("card", "xs:string")));
  const std::string diffgram = DiffGram("<Table><card>1</card></Table>");
  const struct {
    const char* what;
    std::string response;
  } cases[] = {
      {"plain true of a connection test",
       "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
       "<GetConnectionResponse xmlns=\"http://tempuri.org/\"><GetConnectionResult>true"
       "</GetConnectionResult></GetConnectionResponse></soap:Body></soap:Envelope>"},
      {"integer of a remote SQL call", Answer("1")},
      {"empty result", Answer("")},
      {"result of blanks only", Answer("  ")},
      {"third child", Answer(schema + diffgram + "<extra/>")},
      {"a comment is a child too", Answer(schema + diffgram + "<!-- served by node 2 -->")},
      {"schema only", Answer(schema)},
      {"first child not a schema",
       Answer("<xs:schemata id=\"x\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"/>" + diffgram)},
      {"second child not a diffgram",
       Answer(schema +
              "<diffgr:before xmlns:diffgr=\"urn:schemas-microsoft-com:xml-diffgram-v1\"/>")},
      {"IsDataSet absent", Answer(Schema(Table("Table", Column("c", "xs:int")), "") + diffgram)},
      {"IsDataSet written True",
       Answer(Schema(Table("Table", Column("c", "xs:int")), "msdata:IsDataSet=\"True\"") +
              diffgram)},
  };
  // Loading must not throw, and the table count must stay 0. A comment after the diffgram, or
  // IsDataSet written "True" instead of "true", is enough to give no DataSet.
  for (const auto& c : cases) {
    tDNdataSet ds;
    EXPECT_NO_THROW(ds.LoadFromResponse(c.response)) << c.what;
    EXPECT_EQ(ds.GetTableCount(), 0) << c.what;
  }
}

// Only xs:int, xs:decimal and xs:dateTime map to their own kinds. Every other type becomes a
// String of size 30, including another prefix or another letter case such as xsd:int and xs:Int.
TEST(DataSetReader, MapsDeclaredTypesToColumnKinds) {
  const struct {
    const char* type;
    FieldKind kind;
    int size;
  } cases[] = {
      {"xs:int", FieldKind::Int32, 0},         {"xs:decimal", FieldKind::Money, 0},
      {"xs:dateTime", FieldKind::DateTime, 0}, {"xs:string", FieldKind::String, 30},
      {"xs:boolean", FieldKind::String, 30},   {"xs:long", FieldKind::String, 30},
      {"xs:double", FieldKind::String, 30},    {"xsd:int", FieldKind::String, 30},
      {"xs:Int", FieldKind::String, 30},
  };
  // The columns are named c0, c1 and so on in case order, so case i ends up at definition i + 2.
  std::string columns;
  for (size_t i = 0; i < std::size(cases); ++i)
    columns += Column("c" + std::to_string(i), cases[i].type);
  // required comes only from nillable="false", and read_only only from msdata:ReadOnly="true". The
  // "neither" column shows that "False" and "1" set neither flag.
  columns += Column("req", "xs:int", "nillable=\"false\"");
  columns += Column("ro", "xs:int", "msdata:ReadOnly=\"true\"");
  columns += Column("neither", "xs:int", "nillable=\"False\" msdata:ReadOnly=\"1\"");
  tDNdataSet ds;
  // The row fills only req and ro. The required column gets a value, since leaving it empty fails
  // the load, as an earlier case shows.
  ds.LoadFromResponse(OneTable(columns, "<Table><req>1</req><ro>7</ro></Table>"));
  tDNdataSetTable& t = *ds.GetTable(Variant(int32_t{0}));
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The offset 2 skips DiffGramID and DiffGramStatus, which come before the declared columns.
    const FieldDef& d = t.FieldDefAt(static_cast<int>(i) + 2);
    EXPECT_EQ(d.kind, cases[i].kind) << cases[i].type;
    EXPECT_EQ(d.size, cases[i].size) << cases[i].type;
    EXPECT_FALSE(d.required || d.read_only) << cases[i].type;
  }
  EXPECT_TRUE(t.FieldByName("req").Def().required);
  EXPECT_TRUE(t.FieldByName("ro").Def().read_only);
  EXPECT_FALSE(t.FieldByName("neither").Def().required || t.FieldByName("neither").Def().read_only);
  // The two leading columns are not required, so a row without diffgr:id still loads.
  EXPECT_FALSE(t.FieldDefAt(0).required || t.FieldDefAt(1).required);

  // A read-only column arrives with its received value and refuses later edits.
  EXPECT_EQ(Value(t, "ro"), Variant(int32_t{7}));
  // The load filled ro despite read_only. Once the record is put in edit mode, setting ro throws
  // EDatabaseError.
  t.Edit();
  EXPECT_THROW(t.SetFieldValue("ro", int32_t{8}), EDatabaseError);
}

// A schema read again (every answer of a head office repeats it) gives the same
// tables and passes or fails the checks as the first time; a schema that
// differs in one byte, or the same bytes where other prefixes are in scope, is
// read afresh.
TEST(DataSetReader, ReadsARepeatedSchemaAsTheFirstTime) {
  // Loads the answer and flattens each table's definitions into (table, column, kind, size,
  // required, read_only) tuples, so two loads can be compared as a whole. It also checks that each
  // table got its one row.
  auto defs = [](const std::string& response) {
    tDNdataSet ds;
    ds.LoadFromResponse(response);
    std::vector<std::tuple<std::string, std::string, FieldKind, int, bool, bool>> out;
    for (int n = 0; n < ds.GetTableCount(); ++n) {
      tDNdataSetTable& t = *ds.GetTable(Variant(int32_t{n}));
      EXPECT_EQ(t.RecordCount(), 1);
      for (const FieldDef& d : t.FieldDefs())
        out.emplace_back(t.Name(), d.name, d.kind, d.size, d.required, d.read_only);
    }
    return out;
  };
  // One row for each of the two tables, Table and Other.
  const std::string rows = "<Table><card>1</card><ro>7</ro></Table><Other><x>2</x></Other>";
  // card is required and read as Int32. ro is read-only and of kind Money, coming from xs:decimal.
  const std::string columns = Column("card", "xs:int", "nillable=\"false\"") +
                              Column("ro", "xs:decimal", "msdata:ReadOnly=\"true\"");
  const std::string answer = Answer(
      Schema(Table("Table", columns) + Table("Other", Column("x", "xs:string"))) + DiffGram(rows));
  // 7 tuples: Table has the two leading columns plus card and ro, and Other has the two leading
  // columns plus x. So index 2 is card, 3 is ro and 6 is Other's x.
  const auto first = defs(answer);
  ASSERT_EQ(first.size(), 7u);
  EXPECT_EQ(std::get<2>(first[2]), FieldKind::Int32);
  EXPECT_TRUE(std::get<4>(first[2]));
  EXPECT_TRUE(std::get<5>(first[3]));
  EXPECT_EQ(std::get<0>(first[6]), "Other");
  // Loading the same bytes again must give equal definitions, so any reuse of an earlier parsed
  // schema cannot change results.
  EXPECT_EQ(defs(answer), first);

  // One byte apart: the column's kind follows the new schema, and back.
  std::string changed = answer;
  // Replacing "xs:int" with "xs:Int" changes 8 bytes to 8 bytes, so only one letter differs, and
  // card becomes a String. Loading the original again must give Int32 back.
  changed.replace(changed.find("\"xs:int\""), 8, "\"xs:Int\"");
  EXPECT_EQ(std::get<2>(defs(changed)[2]), FieldKind::String);
  EXPECT_EQ(defs(answer), first);

  // A prefix that only the envelope declares: the same schema bytes fail where
  // the envelope no longer declares it.
  const std::string uses_xsi =
      Answer(Schema(Table("Table", Column("card", "xs:string", "xsi:nil=\"false\""))) +
             DiffGram("<Table><card>1</card></Table>"));
  // The schema uses the xsi prefix without declaring it, so it loads only where an outer element
  // of the answer declares xsi.
  EXPECT_EQ(LoadError(uses_xsi), "(no error)");
  std::string undeclared = uses_xsi;
  // Renames the declaration to xsj, which leaves the schema bytes the same but xsi undeclared.
  // That load must fail, and afterwards the unchanged answer must load again.
  undeclared.replace(undeclared.find("xmlns:xsi="), 10, "xmlns:xsj=");
  // 29 characters cover the 27 of the reason plus CRLF. The rest of the message, the line head, is
  // not compared.
  EXPECT_EQ(LoadError(undeclared).substr(0, 29), "Undeclared namespace prefix\r\n");
  EXPECT_EQ(LoadError(uses_xsi), "(no error)");

  // A schema that fails fails again, with the same message.
  const std::string repeated = OneTable(Column("card", "xs:int") + Column("CARD", "xs:int"),
                                        "<Table><card>1</card></Table>");
  // A schema that failed must fail again with the same message, not be taken as already checked.
  EXPECT_EQ(LoadError(repeated), "A component named CARD already exists");
  EXPECT_EQ(LoadError(repeated), "A component named CARD already exists");
}

// Values are converted in fixed forms, whatever the process settings. A value that fails to
// convert leaves the field Null, and the load goes on.
TEST(DataSetReader, ConvertsValuesInvariantlyAndLeavesFailedOnesEmpty) {
  // The after column closes every row. Its value 9 proves the row was read to its end after the
  // value under test.
  const std::string columns = Column("d", "xs:dateTime") + Column("m", "xs:decimal") +
                              Column("i", "xs:int") + Column("s", "xs:string") +
                              Column("after", "xs:int");
  // Each case holds a label, the elements put before after, the column to check and the value it
  // must hold.
  const struct {
    const char* what;
    const char* elements;
    const char* column;
    Variant expected;
  } cases[] = {
      {"date with time and zone", "<d>2024-03-05T10:20:30+08:00</d>", "d",
       Variant::FromDate(EncodeDate(2024, 3, 5))},
      {"date alone", "<d>2024-03-05</d>", "d", Variant::FromDate(EncodeDate(2024, 3, 5))},
      {"date written with slashes", "<d>2024/03/05</d>", "d", Variant::Null()},
      {"decimal", "<m>12.50</m>", "m", Variant(12.5)},
      {"decimal with a comma", "<m>12,50</m>", "m", Variant::Null()},
      {"integer", "<i>-42</i>", "i", Variant(int32_t{-42})},
      {"integer that is no number", "<i>abc</i>", "i", Variant::Null()},
      {"CDATA text", "<s><![CDATA[a<b]]></s>", "s", Variant("a<b")},
      {"element inside a value", "<s><b>x</b></s>", "s", Variant::Null()},
      {"several nodes in a value", "<s>a<!--c-->b</s>", "s", Variant::Null()},
      {"text, then an element in a value", "<s>a<b/></s>", "s", Variant::Null()},
      {"CDATA in a value", "<s><![CDATA[<x>]]></s>", "s", Variant("<x>")},
      {"empty element", "<i/>", "i", Variant::Null()},
      {"long text cut", "<s>123456789012345678901234567890abc</s>", "s",
       Variant("123456789012345678901234567890")},
      {"later element of the same name wins", "<i>1</i><i>2</i>", "i", Variant(int32_t{2})},
      {"a failing later element keeps the earlier value", "<i>1</i><i>x</i>", "i",
       Variant(int32_t{1})},
      {"column element matched ignoring case", "<S>up</S>", "s", Variant("up")},
  };
  // A date with time and zone keeps only the date, and slashes fail. A decimal with a comma fails.
  // A string is cut to its size of 30. A later element of the same name replaces the earlier value
  // unless it fails to convert.
  for (const auto& c : cases) {
    tDNdataSet ds;
    ds.LoadFromResponse(
        OneTable(columns, std::string("<Table>") + c.elements + "<after>9</after></Table>"));
    tDNdataSetTable& t = *ds.GetTable(Variant(int32_t{0}));
    EXPECT_EQ(Value(t, c.column), c.expected) << c.what;
    // If a failed conversion ended the row early, after would stay Null and this check would fail.
    EXPECT_EQ(Value(t, "after"), Variant(int32_t{9})) << c.what << ": the load went on";
  }
}

// Decimals are read to the nearest double, whatever their length: the same
// numbers as the standard library's conversion gives.
TEST(DataSetReader, ReadsDecimalsToTheNearestDouble) {
  // The texts include signed zero, a missing integer or fraction part, values longer than a
  // double's precision, and a 29-digit integer.
  const char* texts[] = {"0.1",
                         "-0.5",
                         "-0",
                         "-.5",
                         "1.",
                         "0.3000000000000000",
                         "123456789012345",
                         "1234567890.12345",
                         "0.000000000000001",
                         "999999999999999.9",
                         "9007199254740993",
                         "79228162514264337593543950335",
                         "0.1234567890123456789"};
  std::string rows;
  // Each row carries its index in n, so the check finds the source text no matter which order the
  // rows are visited in.
  for (size_t i = 0; i < std::size(texts); ++i)
    rows += "<Table><n>" + std::to_string(i) + "</n><m>" + texts[i] + "</m></Table>";
  tDNdataSet ds;
  ds.LoadFromResponse(OneTable(Column("n", "xs:int") + Column("m", "xs:decimal"), rows));
  tDNdataSetTable& t = *ds.GetTable(Variant(int32_t{0}));
  size_t seen = 0;
  // First, Eof and Next walk the records in order, and seen counts them to prove each row was
  // loaded.
  for (t.First(); !t.Eof(); t.Next(), ++seen) {
    const char* text = texts[static_cast<size_t>(Value(t, "n").AsI4())];
    double expected = 0;
    // std::from_chars for double gives the correctly rounded nearest value. It is the reference
    // each loaded decimal must equal exactly.
    std::from_chars(text, text + std::strlen(text), expected);
    EXPECT_EQ(Value(t, "m"), Variant(expected)) << text;
  }
  // One record for each text: no row was lost or merged.
  EXPECT_EQ(seen, std::size(texts));
}

// Column names that begin alike, values near the end of the answer: each value
// lands in the column of exactly its name.
TEST(DataSetReader, TellsColumnsApartThatBeginAlike) {
  // Names that are prefixes of one another, plus a long one, check that matching compares whole
  // names and not leading characters.
  const std::string columns = Column("ab", "xs:string") + Column("abc", "xs:string") +
                              Column("a", "xs:string") +
                              Column("abcdefghijklmnopqrstuvwxyz0123456789", "xs:string");
  tDNdataSet ds;
  // The rows give the values in different orders, and the last row leaves ab and abc absent.
  ds.LoadFromResponse(OneTable(columns,
                               "<Table><ab>1</ab><abc>2</abc><a>3</a></Table>"
                               "<Table><abc>4</abc><a>5</a><ab>6</ab></Table>"
                               "<Table><a>7</a><abcdefghijklmnopqrstuvwxyz0123456789>8</"
                               "abcdefghijklmnopqrstuvwxyz0123456789></Table>"));
  tDNdataSetTable& t = *ds.GetTable(Variant(int32_t{0}));
  std::vector<std::string> seen;
  for (t.First(); !t.Eof(); t.Next())
    seen.push_back(t.FieldByName("ab").AsString() + "," + t.FieldByName("abc").AsString() + "," +
                   t.FieldByName("a").AsString() + "," +
                   t.FieldByName("abcdefghijklmnopqrstuvwxyz0123456789").AsString());
  // Absent values render as empty strings. The second row shows each value lands by its name, not
  // by its position in the row.
  EXPECT_EQ(seen, (std::vector<std::string>{"1,2,3,", "6,4,5,", ",,7,8"}));
  // A row name that is a shorter form of the table's name names no table.
  EXPECT_EQ(LoadError(OneTable(columns, "<Table><a>1</a></Table><Tabl><a>2</a></Tabl>")),
            "Table 'Tabl' not found");
}

// Rows of one table whose values come in changing orders, letter cases and
// prefixes: each value lands in the column its local name names, whatever the
// rows before it looked like.
TEST(DataSetReader, MatchesValuesToColumnsWhateverTheOrderOfEarlierRows) {
  // Columns a and c are strings; b is an int.
  const std::string columns =
      Column("a", "xs:string") + Column("b", "xs:int") + Column("c", "xs:string");
  // Table3 writes B in upper case and c with a prefix. Table4 repeats a and b, so the later 11 and
  // 14 win. Table5 gives only C.
  const std::string rows =
      "<Table diffgr:id=\"Table1\"><a>1</a><b>2</b><c>3</c></Table>"
      "<Table diffgr:id=\"Table2\"><c>6</c><b>5</b><a>4</a></Table>"
      "<Table diffgr:id=\"Table3\"><B>8</B><x:c xmlns:x=\"urn:x\">9</x:c></Table>"
      "<Table diffgr:id=\"Table4\"><a>10</a><a>11</a><c>12</c><b>13</b><b>14</b></Table>"
      "<Table diffgr:id=\"Table5\"><C>15</C></Table>";
  tDNdataSet ds;
  ds.LoadFromResponse(OneTable(columns, rows));
  tDNdataSetTable& t = *ds.GetTable(Variant(int32_t{0}));
  std::vector<std::string> seen;
  for (t.First(); !t.Eof(); t.Next())
    seen.push_back(t.FieldByName("a").AsString() + "," + t.FieldByName("b").AsString() + "," +
                   t.FieldByName("c").AsString());
  // Matching uses the local name ignoring case, and does not depend on the order or names of the
  // rows before.
  EXPECT_EQ(seen, (std::vector<std::string>{"1,2,3", "4,5,6", ",8,9", "11,14,12", ",,15"}));

  // A good first row, so each failure below comes from a later row after columns were matched
  // once.
  const std::string first = "<Table><a>1</a><b>2</b><c>3</c></Table>";
  const struct {
    const char* what;
    std::string columns;
    std::string rows;
    std::string message;
  } failures[] = {
      {"unknown name where earlier rows had a column", columns,
       first + "<Table><a>1</a><bb>2</bb></Table>", "Table: Field 'bb' not found"},
      {"unknown prefixed name", columns, first + "<Table><x:nope xmlns:x=\"urn:x\"/></Table>",
       "Table: Field 'nope' not found"},
      {"column named with a colon is not a value's local name",
       Column("p:q", "xs:string") + Column("r", "xs:string"),
       "<Table><r>1</r></Table><Table><r>1</r><p:q xmlns:p=\"urn:p\">2</p:q></Table>",
       "Table: Field 'q' not found"},
  };
  // An unknown name fails even after earlier rows matched. A prefixed unknown name is reported by
  // its local name. A column declared as "p:q" cannot be matched, because the value's local name
  // is q.
  for (const auto& f : failures)
    EXPECT_EQ(LoadError(OneTable(f.columns, f.rows)), f.message) << f.what;
}

TEST(DataSetReader, PlacesAlternatingRowsInTheirTablesAndIgnoresChangeMarks) {
  // Two tables, "Table" and "Table1". "Table1" is also a row id of the first table, and the two
  // must not be confused.
  const std::string schema =
      Schema(Table("Table", Column("card", "xs:string")) + Table("Table1", Column("n", "xs:int")));
  // Rows of the two tables alternate. The hasChanges and rowOrder marks are not read, and the
  // fourth row has no diffgr:id.
  const std::string rows =
      "<Table diffgr:id=\"Table1\" msdata:rowOrder=\"0\"><card>A</card></Table>"
      "<Table1 diffgr:id=\"Table11\" diffgr:hasChanges=\"modified\"><n>1</n></Table1>"
      "<Table diffgr:id=\"Table2\" diffgr:hasChanges=\"inserted\"><card>B</card></Table>"
      "<Table1><n>2</n></Table1>"
      "<Table diffgr:id=\"Table3\"><card>C</card></Table>";
  // Before and errors sections after the current rows, with an old value for Table1 and a row
  // Table9. Their rows must not be loaded.
  const std::string before =
      "<diffgr:before><Table diffgr:id=\"Table1\"><card>OLD</card></Table>"
      "<Table diffgr:id=\"Table9\"><card>GONE</card></Table></diffgr:before>"
      "<diffgr:errors><Table diffgr:id=\"Table2\" diffgr:Error=\"e\"/></diffgr:errors>";
  tDNdataSet ds;
  // Rows go to the table their element names, in order. Old values and error rows stay out of both
  // tables.
  ds.LoadFromResponse(Answer(schema + DiffGram(rows, before)));
  ASSERT_EQ(ds.GetTableCount(), 2);
  tDNdataSetTable& cards = *ds.GetTable(Variant("Table"));
  tDNdataSetTable& numbers = *ds.GetTable(Variant("Table1"));
  EXPECT_EQ(Value(cards, "card"), Variant("C"));  // the current record is the last row read
  EXPECT_EQ(Value(numbers, "n"), Variant(int32_t{2}));
  EXPECT_TRUE(Value(numbers, "DiffGramID").IsNull());  // no diffgr:id
  // RowCounter counts the rows read into each table: 3 for Table and 2 for Table1, including the
  // row without an id.
  EXPECT_EQ(cards.RowCounter, 3);
  EXPECT_EQ(numbers.RowCounter, 2);

  std::vector<std::string> seen;
  for (cards.First(); !cards.Eof(); cards.Next()) {
    // Every received row has status 0, whatever change mark it had.
    EXPECT_EQ(Value(cards, "DiffGramStatus"), Variant(int32_t{0}));
    seen.push_back(cards.FieldByName("DiffGramID").AsString() + "=" +
                   cards.FieldByName("card").AsString());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Table1=A", "Table2=B", "Table3=C"}));

  // RowCounter is 2, so the new row gets the table name "Table1" plus 3, giving "Table13".
  numbers.Insert();
  numbers.Post();
  EXPECT_EQ(Value(numbers, "DiffGramID"), Variant("Table13"));
}

TEST(DataSetReader, ReadsAnIndentedAnswerAndTheTargetNamespace) {
  // Indented XML has blank text between elements. The schema carries a targetNamespace, and the
  // DataSet element is named Cards.
  const std::string response =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"
      "  <soap:Body>\n    <R xmlns=\"http://host/\">\n      <Result>\n"
      "        <xs:schema id=\"Cards\" targetNamespace=\"http://host/cards\" "
      "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:msdata=\"urn:schemas-microsoft-com:xml-msdata\">\n"
      "          <xs:element name=\"Cards\" msdata:IsDataSet=\"true\">\n"
      "            <xs:complexType>\n              <xs:choice>\n"
      "                <xs:element name=\"Table\">\n"
      "                  <xs:complexType>\n                    <xs:sequence>\n"
      "                      <xs:element name=\"id\" type=\"xs:string\" />\n"
      "                    </xs:sequence>\n                  </xs:complexType>\n"
      "                </xs:element>\n              </xs:choice>\n"
      "            </xs:complexType>\n          </xs:element>\n        </xs:schema>\n"
      "        <diffgr:diffgram xmlns:diffgr=\"urn:schemas-microsoft-com:xml-diffgram-v1\">\n"
      "          <Cards xmlns=\"\">\n"
      "            <Table diffgr:id=\"Table1\">\n              <id xml:space=\"preserve\">   "
      "</id>\n            </Table>\n          </Cards>\n        </diffgr:diffgram>\n"
      "      </Result>\n    </R>\n  </soap:Body>\n</soap:Envelope>\n";
  tDNdataSet ds;
  // The blank text between elements must not count as a stray node, or this load would throw.
  ds.LoadFromResponse(response);
  ASSERT_EQ(ds.GetTableCount(), 1);
  // TargetNamespace comes from the schema's targetNamespace attribute, and DataSetName from the
  // DataSet element's name.
  EXPECT_EQ(ds.TargetNamespace, "http://host/cards");
  EXPECT_EQ(ds.DataSetName, "Cards");
  // A value of only three blanks is kept as is and not trimmed to empty or Null.
  EXPECT_EQ(Value(*ds.GetTable(Variant(int32_t{0})), "id"), Variant("   "));
}

// Loads one answer of every kind and checks what each must give.
void LoadEveryKind(const std::string& good) {
  {
    // The stored card answer: a decimal and a date must read the same under any process settings.
    tDNdataSet ds;
    ds.LoadFromResponse(good);
    tDNdataSetTable& t = *ds.GetTable(Variant(int32_t{0}));
    ASSERT_EQ(Value(t, "vd_balance"), Variant(1280.5));
    ASSERT_EQ(Value(t, "vd_valid_date"), Variant::FromDate(EncodeDate(2027, 6, 30)));
  }
  {
    tDNdataSet ds;
    // A plain result gives no table and no error.
    ds.LoadFromResponse(Answer("true"));
    ASSERT_EQ(ds.GetTableCount(), 0);
  }
  ASSERT_NE(LoadError(good.substr(0, good.size() / 2)).find("\r\nLine: 1\r\n"), std::string::npos);
  // An answer with no rows fails with the index-0 list error. ASSERT is used so that a failure
  // stops this function and can be seen as fatal.
  ASSERT_EQ(LoadError(OneTable(Column("c", "xs:int"), "")), "List index out of bounds (0)");
}

TEST(DataSetReader, LeavesTheProcessFormatsAloneAlsoUnderConcurrentLoads) {
  // Local settings with a comma as decimal separator and a day-first date form. Loading must still
  // read 1280.5 and the ISO date.
  const FormatSettings local{',', "dd.mm.yyyy"};
  // The current settings are saved so they can be put back at the end.
  const FormatSettings saved = GetFormatSettings();
  SetFormatSettings(local);
  // Records the C library's numeric locale, so the end can show no load changed it.
  const std::string c_numeric = std::setlocale(LC_NUMERIC, nullptr);
  const std::string good = test::ReadTestFile(CB_TESTDATA "/GetCardInfo.xml");

  // One pass on this thread first, so a plain failure is told apart from a failure that only shows
  // up under concurrency.
  LoadEveryKind(good);
  EXPECT_EQ(GetFormatSettings(), local);

  // Atomic, since eight threads may count failures at the same time.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      for (int n = 0; n < 200; ++n) {
        LoadEveryKind(good);
        // An ASSERT failure inside LoadEveryKind only returns from that function. The thread
        // checks for a fatal failure, counts it and stops.
        if (::testing::Test::HasFatalFailure()) {
          ++failures;
          return;
        }
      }
    });
  // All threads must finish before the counter, settings and locale are checked.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // Concurrent loads must leave the settings exactly as set, and must not swap them for invariant
  // ones while they run.
  EXPECT_EQ(GetFormatSettings(), local);
  EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), c_numeric);
  // Puts back the settings saved at the start. The EXPECT checks above do not stop the test, so
  // this line still runs after one of them fails.
  SetFormatSettings(saved);
}

}  // namespace
}  // namespace cb
