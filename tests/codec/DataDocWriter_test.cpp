/*
 * Exercises BuildDiffGram end to end: each test loads an answer into a tDNdataSet, changes rows
 * through its tables, builds the DiffGram text and parses it back with pugixml after a separate
 * conformance check. The text is a root element named by the caller. It holds a copy of the
 * received schema and a diffgr:diffgram. The diffgram carries the current rows inside their
 * DataSet element and, when rows changed, a diffgr:before section with copies of the received
 * rows. The helpers print nodes unformatted for exact string comparison and describe rows as short
 * lines for order checks. Later tests cover invariant number and date forms, namespace
 * redeclaration for splicing into a request, and the messages a refused build gives.
 */
#include "cardbridge/codec/DataDocWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "cardbridge/codec/DataDocBuilder.h"
#include "cardbridge/common/Error.h"
#include "cardbridge/common/FormatSettings.h"
#include "cardbridge/soap/SoapMessage.h"
#include "codec/SampleAnswers.h"
#include "common/ErrorText.h"
#include "xmlcheck/ConformingXml.h"

namespace cb {
namespace {

using test::MessageOf;

using test::Answer;
using test::Column;
using test::DiffGram;
using test::Schema;
using test::Table;

// Rows of Table and Table1 alternate so the writer has to regroup them by table; Table2 lacks
// points and valid and Table3 holds only card, covering rows with missing columns.
constexpr const char* kRows =
    "<Table diffgr:id=\"Table1\" msdata:rowOrder=\"0\"><card>A</card><balance>10.50</balance>"
    "<points>5</points><valid>2027-06-30T00:00:00+08:00</valid></Table>"
    "<Table1 diffgr:id=\"Table11\" msdata:rowOrder=\"0\"><n>1</n></Table1>"
    "<Table diffgr:id=\"Table2\" msdata:rowOrder=\"1\"><card>B</card><balance>20</balance>"
    "</Table>"
    "<Table diffgr:id=\"Table3\" msdata:rowOrder=\"2\"><card>C</card></Table>"
    "<Table1 diffgr:id=\"Table12\" msdata:rowOrder=\"1\"><n>2</n></Table1>";

// Two tables, rows of both interleaved as a server may send them.
std::string TwoTableAnswer() {
  // The schema lists Table before Table1, which fixes the order in which the writer puts the
  // tables.
  return Answer(
      Schema(Table("Table", Column("card", "xs:string") + Column("balance", "xs:decimal") +
                                Column("points", "xs:int") + Column("valid", "xs:dateTime")) +
             Table("Table1", Column("n", "xs:int"))) +
      DiffGram(kRows));
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains the searched text
  // is not matched again and the loop ends.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string Raw(pugi::xml_node n) {
  std::ostringstream s;
  // format_raw prints with no indentation or line breaks, so two nodes compare equal only when
  // their markup matches exactly.
  n.print(s, "", pugi::format_raw);
  return s.str();
}

// The received row element with this identity.
pugi::xml_node ReceivedRow(const tDNdataSet& ds, const char* id) {
  // DiffGramNode's first child is the DataSet element holding the received rows; searching it by
  // diffgr:id finds the row as it was received, untouched by later edits.
  return ds.DiffGramNode.first_child().find_child_by_attribute("diffgr:id", id);
}

// A received element as a copy of it must read: with these namespace
// declarations added.
std::string Redeclared(pugi::xml_node received,
                       std::vector<std::pair<const char*, const char*>> declarations) {
  // Copying into a separate document leaves the received node unchanged; the declarations are
  // appended after its existing attributes, which is where the exact comparisons expect the writer
  // to put them.
  pugi::xml_document doc;
  pugi::xml_node copy = doc.append_copy(received);
  for (const auto& [name, uri] : declarations) copy.append_attribute(name) = uri;
  return Raw(copy);
}

std::vector<std::string> AttributeNames(pugi::xml_node n) {
  std::vector<std::string> out;
  // Names come out in document order, so the expected lists also check the order in which the
  // writer emits attributes.
  for (pugi::xml_attribute a : n.attributes()) out.emplace_back(a.name());
  return out;
}

// A row element as "table id rowOrder hasChanges".
std::string Describe(pugi::xml_node row) {
  // A missing attribute reads as the empty text, so a row received without rowOrder describes as
  // "Card Card1 " with a trailing space.
  std::string s = std::string(row.name()) + " " + row.attribute("diffgr:id").value() + " " +
                  row.attribute("msdata:rowOrder").value();
  if (pugi::xml_attribute c = row.attribute("diffgr:hasChanges")) s += std::string(" ") + c.value();
  return s;
}

std::vector<std::string> DescribeChildren(pugi::xml_node parent) {
  std::vector<std::string> out;
  for (pugi::xml_node row : parent.children()) out.push_back(Describe(row));
  return out;
}

// Parses built text; the text must be well-formed, namespace-well-formed XML on
// its own, for a conforming parser as much as for the DOM.
void ParseBuilt(const std::string& text, pugi::xml_document& doc) {
  // pugixml is not namespace-aware and does not reject unbound prefixes, hence the separate check;
  // the flags keep whitespace-only text, comments and processing instructions in the tree. ASSERT
  // in this void helper stops only the helper, and the test then runs on with an empty document.
  EXPECT_TRUE(test::IsConformingXml(text));
  const pugi::xml_parse_result r = doc.load_buffer(
      text.data(), text.size(),
      pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_comments | pugi::parse_pi);
  ASSERT_TRUE(r) << r.description() << " in " << text;
}

TEST(DiffGramWriter, WritesEditedInsertedAndDeletedRowsWithTheirReceivedState) {
  tDNdataSet ds;
  ds.LoadFromResponse(TwoTableAnswer());
  tDNdataSetTable& cards = *ds.GetTable(Variant("Table"));
  ASSERT_TRUE(cards.FindKey({Variant("Table2")}));
  cards.Edit();
  cards.SetFieldValue("balance", 25.75);
  cards.SetFieldValue("points", Variant::Null());
  cards.Post();
  ASSERT_TRUE(cards.FindKey({Variant("Table3")}));
  cards.Delete();
  // Table had three received rows, so this insert is numbered Table4.
  cards.Insert();
  cards.SetFieldValue("card", "D");
  cards.SetFieldValue("valid", Variant::FromDate(EncodeDateTime({2026, 1, 2, 13, 14, 15, 0})));
  cards.Post();  // Table4

  const std::string text = ds.BuildDiffGram("dsCards");
  // The size check guards the substr calls, which would throw on a text shorter than two
  // characters.
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  // rfind from position 0 only tests for a prefix: the text must not start with an XML
  // declaration.
  EXPECT_EQ(text.rfind("<?xml", 0), std::string::npos);
  const std::string body = text.substr(0, text.size() - 2);
  // No raw CR, LF or tab and no space after a tag: the body is one unindented line, so line breaks
  // inside values have to go out as character references.
  EXPECT_EQ(body.find_first_of("\r\n\t"), std::string::npos);
  EXPECT_EQ(body.find("> "), std::string::npos);

  pugi::xml_document doc;
  ParseBuilt(text, doc);
  const pugi::xml_node root = doc.document_element();
  EXPECT_STREQ(root.name(), "dsCards");
  // The root carries no declarations, so inside a request it takes the request's default
  // namespace.
  EXPECT_EQ(AttributeNames(root), std::vector<std::string>{});
  const pugi::xml_node schema = root.first_child();
  const pugi::xml_node diffgram = schema.next_sibling();
  ASSERT_STREQ(schema.name(), "xs:schema");
  ASSERT_STREQ(diffgram.name(), "diffgr:diffgram");
  EXPECT_FALSE(diffgram.next_sibling());

  // No target namespace: no targetNamespace and no xmlns:mstns, which may not be
  // empty; xmlns="" stays to leave the request's default namespace.
  EXPECT_EQ(AttributeNames(schema),
            (std::vector<std::string>{"id", "xmlns", "xmlns:xs", "xmlns:msdata",
                                      "attributeFormDefault", "elementFormDefault"}));
  EXPECT_STREQ(schema.attribute("id").value(), "NewDataSet");
  EXPECT_STREQ(schema.attribute("xmlns").value(), "");
  EXPECT_STREQ(schema.attribute("xmlns:xs").value(), "http://www.w3.org/2001/XMLSchema");
  EXPECT_STREQ(schema.attribute("xmlns:msdata").value(), "urn:schemas-microsoft-com:xml-msdata");
  EXPECT_STREQ(schema.attribute("attributeFormDefault").value(), "qualified");
  EXPECT_STREQ(schema.attribute("elementFormDefault").value(), "qualified");
  ASSERT_EQ(std::distance(schema.children().begin(), schema.children().end()), 1);
  // The schema's only child is the received xs:element copied unchanged.
  EXPECT_EQ(Raw(schema.first_child()), Raw(ds.SchemaElement));

  EXPECT_EQ(AttributeNames(diffgram), (std::vector<std::string>{"xmlns:msdata", "xmlns:diffgr"}));
  EXPECT_STREQ(diffgram.attribute("xmlns:diffgr").value(),
               "urn:schemas-microsoft-com:xml-diffgram-v1");
  const pugi::xml_node data = diffgram.first_child();
  const pugi::xml_node before = data.next_sibling();
  EXPECT_STREQ(data.name(), "NewDataSet");
  EXPECT_EQ(AttributeNames(data), std::vector<std::string>{"xmlns"});
  ASSERT_STREQ(before.name(), "diffgr:before");
  EXPECT_FALSE(before.next_sibling());

  // Tables in schema order, rows in identity order, rowOrder counted per table.
  EXPECT_EQ(DescribeChildren(data),
            (std::vector<std::string>{"Table Table1 0", "Table Table2 1 modified",
                                      "Table Table4 2 inserted", "Table1 Table11 0",
                                      "Table1 Table12 1"}));
  // Each current row starts with diffgr:id and has DiffGramStatus as its first element; the
  // identity goes out only as the attribute.
  for (pugi::xml_node row : data.children()) {
    EXPECT_EQ(AttributeNames(row).front(), "diffgr:id");
    EXPECT_STREQ(row.first_child().name(), "DiffGramStatus") << Describe(row);
    EXPECT_FALSE(row.child("DiffGramID")) << Describe(row);
  }
  // Values are written from the field values, not copied: 10.50 becomes 10.5, and the dateTime
  // with its offset becomes the bare date.
  EXPECT_EQ(Raw(data.first_child()),
            "<Table diffgr:id=\"Table1\" msdata:rowOrder=\"0\"><DiffGramStatus>0</DiffGramStatus>"
            "<card>A</card><balance>10.5</balance><points>5</points><valid>2027-06-30</valid>"
            "</Table>");
  // Status 1 goes with modified and 2 with inserted; the null points of Table2 is left out of the
  // row.
  EXPECT_EQ(Raw(data.child("Table").next_sibling()),
            "<Table diffgr:id=\"Table2\" msdata:rowOrder=\"1\" diffgr:hasChanges=\"modified\">"
            "<DiffGramStatus>1</DiffGramStatus><card>B</card><balance>25.75</balance></Table>");
  EXPECT_EQ(Raw(data.find_child_by_attribute("diffgr:id", "Table4")),
            "<Table diffgr:id=\"Table4\" msdata:rowOrder=\"2\" diffgr:hasChanges=\"inserted\">"
            "<DiffGramStatus>2</DiffGramStatus><card>D</card><valid>2026-01-02</valid></Table>");

  // Exactly the edited and the deleted row, as received, in received order,
  // each re-declaring the namespace it had (none), which the request that the
  // text goes into would otherwise replace by its own default namespace.
  ASSERT_EQ(std::distance(before.children().begin(), before.children().end()), 2);
  EXPECT_EQ(Raw(before.first_child()), Redeclared(ReceivedRow(ds, "Table2"), {{"xmlns", ""}}));
  EXPECT_EQ(Raw(before.last_child()), Redeclared(ReceivedRow(ds, "Table3"), {{"xmlns", ""}}));

  // The received document is untouched and the text reads back as a DataSet
  // whose rows hold the current values and the written status.
  EXPECT_TRUE(ReceivedRow(ds, "Table3"));
  tDNdataSet back;
  // The body, without its trailing CRLF, is wrapped in three nested elements so LoadFromResponse
  // reads it as an answer.
  back.LoadFromResponse("<E><B><R>" + body + "</R></B></E>");
  ASSERT_EQ(back.GetTableCount(), 2);
  tDNdataSetTable& again = *back.GetTable(Variant("Table"));
  // Table1, Table2 and Table4 come back; the deleted row went out only in diffgr:before, so it
  // does not return as a current row.
  EXPECT_EQ(again.RecordCount(), 3);
  ASSERT_TRUE(again.FindKey({Variant("Table2")}));
  EXPECT_EQ(again.FieldByName("balance").Value(), Variant(25.75));
  EXPECT_EQ(again.FieldByName("DiffGramStatus").Value(), Variant(int32_t{1}));
  EXPECT_TRUE(again.FieldByName("points").IsNull());
  EXPECT_FALSE(again.FindKey({Variant("Table3")}));
}

TEST(DiffGramWriter, AnUntouchedDataSetHasNoChangeMarksAndNoBeforeSection) {
  tDNdataSet ds;
  ds.LoadFromResponse(test::ReadTestFile(CB_TESTDATA "/GetCardInfo.xml"));
  const std::string text = ds.BuildDiffGram("Cards");
  pugi::xml_document doc;
  ParseBuilt(text, doc);
  const pugi::xml_node diffgram = doc.document_element().child("diffgr:diffgram");
  EXPECT_FALSE(diffgram.child("diffgr:before"));
  // With nothing changed, no row carries diffgr:hasChanges, so each description has just three
  // parts.
  EXPECT_EQ(DescribeChildren(diffgram.child("NewDataSet")),
            std::vector<std::string>{"Table Table1 0"});
  // Blanks of a padded value and Chinese text go out as they came.
  const pugi::xml_node row = diffgram.child("NewDataSet").child("Table");
  EXPECT_STREQ(row.child_value("vd_card_id"), "8800000000001234    ");
  EXPECT_STREQ(row.child_value("vd_member_name"), "陈大文");
  EXPECT_STREQ(row.child_value("vd_last_use"), "2025-11-02");
  EXPECT_NE(text.find("<vd_member_name>陈大文</vd_member_name>"), std::string::npos);
}

TEST(DiffGramWriter, WritesNumbersAndDatesInInvariantFormsWhateverTheProcessUses) {
  // Expected forms: whole doubles lose their fraction, values are cut to 15 significant digits so
  // 0.1 + 0.2 gives 0.3, large and tiny magnitudes stay in plain digits, a time late in the day
  // keeps its date, and markup characters and line breaks read back unchanged after parsing.
  const struct {
    Variant value;
    const char* column;
    const char* text;
  } cases[] = {
      {Variant(12.5), "balance", "12.5"},
      {Variant(100.0), "balance", "100"},
      {Variant(0.0001), "balance", "0.0001"},
      // xs:decimal has no exponent: the same 15 digits in plain form.
      {Variant(0.00001), "balance", "0.00001"},
      {Variant(0.000015), "balance", "0.000015"},
      {Variant(-0.00002), "balance", "-0.00002"},
      {Variant(1e15), "balance", "1000000000000000"},
      {Variant(1.5e20), "balance", "150000000000000000000"},
      {Variant(999999999999999.0), "balance", "999999999999999"},
      {Variant(-1234.56), "balance", "-1234.56"},
      {Variant(0.1 + 0.2), "balance", "0.3"},
      {Variant(0.0), "balance", "0"},
      {Variant(int32_t{-42}), "points", "-42"},
      {Variant(int32_t{1000000}), "points", "1000000"},
      {Variant::FromDate(EncodeDateTime({2024, 3, 5, 23, 59, 59, 999})), "valid", "2024-03-05"},
      {Variant::FromDate(EncodeDate(1899, 12, 29) - 0.5), "valid", "1899-12-29"},
      {Variant("a<b & \"c\""), "card", "a<b & \"c\""},
      {Variant("a\r\nb\rc\td"), "card", "a\r\nb\rc\td"},
  };
  const FormatSettings saved = GetFormatSettings();
  // A comma decimal separator and a day-first date format would show in the output if the writer
  // used the process settings.
  const FormatSettings local{',', "dd/mm/yyyy"};
  SetFormatSettings(local);
  for (const auto& c : cases) {
    // Each case loads a fresh DataSet so only the one edited value differs from what was received.
    tDNdataSet ds;
    ds.LoadFromResponse(TwoTableAnswer());
    tDNdataSetTable& cards = *ds.GetTable(Variant("Table"));
    ASSERT_TRUE(cards.FindKey({Variant("Table1")}));
    cards.Edit();
    cards.SetFieldValue(c.column, c.value);
    cards.Post();
    pugi::xml_document doc;
    ParseBuilt(ds.BuildDiffGram("d"), doc);
    const pugi::xml_node row =
        doc.document_element().child("diffgr:diffgram").child("NewDataSet").child("Table");
    EXPECT_STREQ(row.child_value(c.column), c.text) << c.text;
  }
  // Building must leave the settings as set; the saved ones are put back only afterward.
  EXPECT_EQ(GetFormatSettings(), local);
  SetFormatSettings(saved);
}

TEST(DiffGramWriter, WritesRowsInIdentityOrderAndTheTargetNamespace) {
  tDNdataSet ds;
  // The received schema declares a targetNamespace, and the row has no rowOrder attribute.
  ds.LoadFromResponse(
      Answer("<xs:schema id=\"Cards\" targetNamespace=\"http://host/cards\" "
             "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
             "xmlns:msdata=\"urn:schemas-microsoft-com:xml-msdata\"><xs:element name=\"Cards\" "
             "msdata:IsDataSet=\"true\"><xs:complexType><xs:choice>" +
             Table("Card", Column("n", "xs:int")) +
             "</xs:choice></xs:complexType></xs:element></xs:schema>"
             "<diffgr:diffgram><Cards><Card diffgr:id=\"Card1\"><n>1</n></Card></Cards>"
             "</diffgr:diffgram>"));
  // After one received row, the nine inserts become Card2 to Card10.
  tDNdataSetTable& t = *ds.GetTable(Variant(int32_t{0}));
  for (int i = 0; i < 9; ++i) {
    t.Insert();
    t.SetFieldValue("n", int32_t{i + 2});
    t.Post();
  }
  // An edit left pending is posted through the table's own rules.
  ASSERT_TRUE(t.FindKey({Variant("Card1")}));
  t.Edit();
  t.SetFieldValue("n", int32_t{100});

  pugi::xml_document doc;
  // BuildDiffGram posts the pending edit first, so Card1 goes out as modified with n 100.
  ParseBuilt(ds.BuildDiffGram("d"), doc);
  const pugi::xml_node schema = doc.document_element().child("xs:schema");
  EXPECT_EQ(
      AttributeNames(schema),
      (std::vector<std::string>{"id", "targetNamespace", "xmlns:mstns", "xmlns", "xmlns:xs",
                                "xmlns:msdata", "attributeFormDefault", "elementFormDefault"}));
  // With a target namespace, targetNamespace, mstns and the default namespace all carry it, and
  // the DataSet element declares it as well.
  for (const char* a : {"targetNamespace", "xmlns:mstns", "xmlns"})
    EXPECT_STREQ(schema.attribute(a).value(), "http://host/cards") << a;
  const pugi::xml_node data = doc.document_element().child("diffgr:diffgram").child("Cards");
  EXPECT_STREQ(data.attribute("xmlns").value(), "http://host/cards");
  std::vector<std::string> order;
  for (pugi::xml_node row : data.children()) order.push_back(Describe(row));
  // Identities sort as text, so Card10 follows Card1, and rowOrder is numbered 0 to 9 in that
  // written order.
  EXPECT_EQ(order, (std::vector<std::string>{"Card Card1 0 modified", "Card Card10 1 inserted",
                                             "Card Card2 2 inserted", "Card Card3 3 inserted",
                                             "Card Card4 4 inserted", "Card Card5 5 inserted",
                                             "Card Card6 6 inserted", "Card Card7 7 inserted",
                                             "Card Card8 8 inserted", "Card Card9 9 inserted"}));
  EXPECT_STREQ(data.first_child().child_value("n"), "100");
  EXPECT_EQ(
      DescribeChildren(doc.document_element().child("diffgr:diffgram").child("diffgr:before")),
      std::vector<std::string>{"Card Card1 "});
}

// A typed DataSet's schema declares msprop on xs:schema and names its tables by
// mstns in XPath values; its rows live in the DataSet's namespace. Copies of
// the schema and of received rows keep every binding they had.
TEST(DiffGramWriter, CopiesKeepTheNamespacesTheyHadWhereReceived) {
  const std::string ns = "http://host/cards";
  tDNdataSet ds;
  ds.LoadFromResponse(Answer(
      "<xs:schema id=\"Cards\" targetNamespace=\"" + ns + "\" xmlns:mstns=\"" + ns + "\" xmlns=\"" +
      ns +
      "\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:msdata=\"urn:schemas-microsoft-com:xml-msdata\" "
      "xmlns:msprop=\"urn:schemas-microsoft-com:xml-msprop\" attributeFormDefault=\"qualified\" "
      "elementFormDefault=\"qualified\"><xs:element name=\"Cards\" msdata:IsDataSet=\"true\" "
      "msprop:Generator_DataSetName=\"Cards\"><xs:complexType><xs:choice>" +
      Table("Card", Column("n", "xs:int") + Column("note", "xs:string")) +
      "</xs:choice></xs:complexType><!--typed DataSet--><?generator v2?>"
      "<xs:unique name=\"Constraint1\" msdata:PrimaryKey=\"true\">"
      "<xs:selector xpath=\".//mstns:Card\"/><xs:field xpath=\"mstns:n\"/></xs:unique>"
      "</xs:element></xs:schema>"
      "<diffgr:diffgram xmlns:msdata=\"urn:schemas-microsoft-com:xml-msdata\" "
      "xmlns:diffgr=\"urn:schemas-microsoft-com:xml-diffgram-v1\"><Cards xmlns=\"" +
      ns +
      "\">"
      "<Card diffgr:id=\"Card1\" msdata:rowOrder=\"0\"><n>1</n><note>a&#xD;b</note></Card>"
      "<Card diffgr:id=\"Card2\" msdata:rowOrder=\"1\"><n>2</n></Card></Cards>"
      "</diffgr:diffgram>"));
  tDNdataSetTable& t = *ds.GetTable(Variant(int32_t{0}));
  ASSERT_TRUE(t.FindKey({Variant("Card1")}));
  t.Edit();
  t.SetFieldValue("n", int32_t{10});
  t.Post();
  ASSERT_TRUE(t.FindKey({Variant("Card2")}));
  t.Delete();

  const std::string text = ds.BuildDiffGram("ds");
  pugi::xml_document doc;
  ParseBuilt(text, doc);
  const pugi::xml_node schema = doc.document_element().child("xs:schema");
  // msprop was declared on the received xs:schema only; xs, msdata, mstns and
  // the default namespace are bound alike by the written xs:schema.
  EXPECT_EQ(
      Raw(schema.first_child()),
      Redeclared(ds.SchemaElement, {{"xmlns:msprop", "urn:schemas-microsoft-com:xml-msprop"}}));
  // The comment and processing instruction inside the received xs:element are written unchanged.
  EXPECT_NE(text.find("<!--typed DataSet--><?generator v2?>"), std::string::npos) << text;
  const pugi::xml_node before =
      doc.document_element().child("diffgr:diffgram").child("diffgr:before");
  EXPECT_EQ(DescribeChildren(before), (std::vector<std::string>{"Card Card1 0", "Card Card2 1"}));
  // Each before row is the received row plus a default namespace declaration, because the received
  // rows got their namespace from the enclosing Cards element, which is not copied.
  for (pugi::xml_node row : before.children())
    EXPECT_EQ(Raw(row), Redeclared(ReceivedRow(ds, row.attribute("diffgr:id").value()),
                                   {{"xmlns", ns.c_str()}}));
  // Spliced into a request whose default namespace is the service's, as send
  // mode does, the before rows stay in the DataSet's namespace, the current
  // rows too, and the parameter element itself is the service's.
  const std::string request = ReplaceAll(
      soap::BuildRequestEnvelope("http://headoffice/WebServices/", "UpdateCards", {{"ds", ""}}),
      "<ds/>", text.substr(0, text.size() - 2));
  ASSERT_TRUE(test::IsConformingXml(request));
  const std::vector<std::string> names = test::ExpandedElementNames(request);
  // Three Card and three n elements: Card1 current, Card1 before and Card2 before, since the
  // deleted Card2 has no current row.
  EXPECT_EQ(std::count(names.begin(), names.end(), "{" + ns + "}Card"), 3);
  EXPECT_EQ(std::count(names.begin(), names.end(), "{" + ns + "}n"), 3);
  // The parameter element, written with no declarations, takes the request's default namespace.
  EXPECT_EQ(std::count(names.begin(), names.end(), "{http://headoffice/WebServices/}ds"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "{}Card"), 0);

  // The received CR of the copied value survives as a reference.
  EXPECT_NE(text.find("<note>a&#xD;b</note>"), std::string::npos) << text;
  // Once parsed, the reference gives back the CR itself.
  EXPECT_STREQ(before.first_child().child_value("note"), "a\rb");
}

TEST(DiffGramWriter, TextsRoundTripAndWhatXmlCannotCarryFailsTheBuild) {
  tDNdataSet ds;
  ds.LoadFromResponse(TwoTableAnswer());
  tDNdataSetTable& cards = *ds.GetTable(Variant("Table"));
  ASSERT_TRUE(cards.FindKey({Variant("Table1")}));
  cards.Edit();
  // Chinese text with a CRLF and a lone CR must read back unchanged, so the writer may not
  // normalize line breaks.
  cards.SetFieldValue("card", "行1\r\n行2\r");
  cards.Post();
  const std::string text = ds.BuildDiffGram("d");
  tDNdataSet back;
  back.LoadFromResponse("<E><B><R>" + text.substr(0, text.size() - 2) + "</R></B></E>");
  tDNdataSetTable& again = *back.GetTable(Variant("Table"));
  ASSERT_TRUE(again.FindKey({Variant("Table1")}));
  EXPECT_EQ(again.FieldByName("card").AsString(), "行1\r\n行2\r");

  // Each value is one XML 1.0 cannot hold or xs:decimal cannot express: control characters below
  // U+0020 other than tab, LF and CR, the noncharacter U+FFFF, infinity and NaN.
  const struct {
    const char* column;
    Variant value;
    const char* message;
  } cases[] = {
      {"card", Variant("A\x01"),
       "Field card of table Table holds the control character U+0001, which XML cannot carry"},
      {"card", Variant("A\x1B"),
       "Field card of table Table holds the control character U+001B, which XML cannot carry"},
      {"card", Variant("\xEF\xBF\xBF"),
       "Field card of table Table holds the character U+FFFF, which XML cannot carry"},
      {"balance", Variant(HUGE_VAL),
       "Field balance of table Table holds INF, which is no decimal number"},
      {"balance", Variant(std::nan("")),
       "Field balance of table Table holds NAN, which is no decimal number"},
  };
  for (const auto& c : cases) {
    // Every case edits the same row and nulls the value afterward, so each build fails only on its
    // own value; the final build shows the reset leaves a buildable set.
    ASSERT_TRUE(cards.FindKey({Variant("Table2")}));
    cards.Edit();
    cards.SetFieldValue(c.column, c.value);
    cards.Post();
    EXPECT_EQ(MessageOf([&] { ds.BuildDiffGram("d"); }), c.message);
    cards.Edit();
    cards.SetFieldValue(c.column, Variant::Null());
    cards.Post();
  }
  // MessageOf yields "(no error)" when the call throws nothing.
  EXPECT_EQ(MessageOf([&] { ds.BuildDiffGram("d"); }), "(no error)");
}

TEST(DiffGramWriter, AllRowsOfATableDeletedAndAStatusSetByHand) {
  tDNdataSet ds;
  ds.LoadFromResponse(TwoTableAnswer());
  tDNdataSetTable& numbers = *ds.GetTable(Variant("Table1"));
  numbers.First();
  while (!numbers.IsEmpty()) numbers.Delete();
  tDNdataSetTable& cards = *ds.GetTable(Variant("Table"));
  // Status 3 set by a user of the table (Post would turn an edit into 1, so the
  // value is placed while the table loads, as a caller restoring state would).
  ASSERT_TRUE(cards.FindKey({Variant("Table1")}));
  cards.Loading = true;
  cards.Edit();
  cards.SetFieldValue("DiffGramStatus", int32_t{kDiffGramDeleted});
  cards.Post();
  // EndLoad ends loading before the build, as after a normal load.
  cards.EndLoad();

  pugi::xml_document doc;
  ParseBuilt(ds.BuildDiffGram("d"), doc);
  const pugi::xml_node diffgram = doc.document_element().child("diffgr:diffgram");
  // A row holding status 3 writes as hasChanges deleted among the current rows and is also copied
  // to diffgr:before; the deleted Table1 rows appear only there, so no Table1 element remains
  // among the current rows.
  EXPECT_EQ(
      DescribeChildren(diffgram.child("NewDataSet")),
      (std::vector<std::string>{"Table Table1 0 deleted", "Table Table2 1", "Table Table3 2"}));
  EXPECT_EQ(DescribeChildren(diffgram.child("diffgr:before")),
            (std::vector<std::string>{"Table Table1 0", "Table1 Table11 0", "Table1 Table12 1"}));
}

TEST(DiffGramWriter, RefusesWhatCannotBeWrittenAndLeavesTheFormatsAlone) {
  const FormatSettings saved = GetFormatSettings();
  const FormatSettings local{',', "dd.mm.yyyy"};
  SetFormatSettings(local);
  const std::string invalid_name = " is not a valid XML element name";
  {
    tDNdataSet ds;
    ds.LoadFromResponse(TwoTableAnswer());
    // Refused: empty, a leading digit, a space, a colon, a markup character and a UTF-8 sequence
    // cut short; a name with CJK letters, underscore, dot, hyphen and a later digit passes.
    for (const char* name : {"", "1abc", "a b", "p:x", "a>", "\xE5\x8D"})
      EXPECT_EQ(MessageOf([&] { ds.BuildDiffGram(name); }),
                "'" + std::string(name) + "'" + invalid_name)
          << name;
    EXPECT_EQ(MessageOf([&] { ds.BuildDiffGram("卡_x.y-1"); }), "(no error)");
  }
  {
    // An identity a user emptied goes out as the empty text.
    tDNdataSet ds;
    ds.LoadFromResponse(TwoTableAnswer());
    tDNdataSetTable& t = *ds.GetTable(Variant(int32_t{0}));
    t.First();
    t.Edit();
    t.SetFieldValue("DiffGramID", Variant::Null());
    t.Post();
    std::string text;
    ASSERT_EQ(MessageOf([&] { text = ds.BuildDiffGram("d"); }), "(no error)");
    EXPECT_NE(text.find("diffgr:id=\"\" msdata:rowOrder=\"0\""), std::string::npos) << text;
  }
  // The second case fails with the variant conversion error because the received row has no
  // diffgr:id; in the third, the empty second argument to Schema leaves the DataSet declaration
  // unmarked, so the rows match no table.
  const struct {
    const char* what;
    std::string response;
    std::string message;
  } cases[] = {
      {"an answer without a DataSet", Answer("true"),
       "No DataSet to write: the last answer held none"},
      {"a received row without an identity",
       Answer(Schema(Table("Table", Column("card", "xs:string"))) +
              DiffGram("<Table><card>A</card></Table>")),
       "Could not convert variant of type (Null) into type (String)"},
      {"a DataSet declaration not marked, its rows naming no table",
       Answer(Schema(Table("Table", Column("card", "xs:string")), "") +
              DiffGram("<Table diffgr:id=\"Table1\"><card>A</card></Table>")),
       "Table 'Table' not found"},
  };
  for (const auto& c : cases) {
    tDNdataSet ds;
    ds.LoadFromResponse(c.response);
    EXPECT_EQ(MessageOf([&] { ds.BuildDiffGram("d"); }), c.message) << c.what;
    // The settings must also be unchanged after a failed build.
    EXPECT_EQ(GetFormatSettings(), local) << c.what;
  }
  {
    // A column whose name XML refuses fails once it has a value to write.
    tDNdataSet ds;
    ds.LoadFromResponse(Answer(Schema(Table("Table", Column("card no", "xs:string"))) +
                               DiffGram("<Table diffgr:id=\"Table1\"/>")));
    // While the field is null its element is left out, so the refused name does not matter yet.
    EXPECT_EQ(MessageOf([&] { ds.BuildDiffGram("d"); }), "(no error)");
    tDNdataSetTable& t = *ds.GetTable(Variant(int32_t{0}));
    t.Edit();
    t.SetFieldValue("card no", "A");
    t.Post();
    EXPECT_EQ(MessageOf([&] { ds.BuildDiffGram("d"); }), "'card no'" + invalid_name);
  }
  // A load that failed part-way leaves a half-read row that must not go out.
  tDNdataSet partial;
  // The x element is not in the schema, so the load throws after the row was begun.
  EXPECT_NE(MessageOf([&] {
              partial.LoadFromResponse(
                  Answer(Schema(Table("Table", Column("card", "xs:string"))) +
                         DiffGram("<Table diffgr:id=\"Table1\"><card>A</card><x>1</x></Table>")));
            }),
            "(no error)");
  EXPECT_EQ(MessageOf([&] { partial.BuildDiffGram("d"); }),
            "No DataSet to write: the last answer was not read completely");
  tDNdataSet never_loaded;
  // A DataSet that was never loaded gives the same message as an answer that held none.
  EXPECT_EQ(MessageOf([&] { never_loaded.BuildDiffGram("d"); }),
            "No DataSet to write: the last answer held none");
  SetFormatSettings(saved);
}

}  // namespace
}  // namespace cb
