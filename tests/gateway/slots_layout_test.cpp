/*
 * Tests the gateway's two XML conversions: reading an ADO-persisted rowset schema into an ordered
 * list of AdoColumn, and writing field descriptions plus rows as a DATAPACKET string. The layout
 * tests pass XML text straight to ReadAdoXmlLayout and compare each column's name, type, size,
 * nullability and, for the numeric column, precision and scale. The packet tests compare
 * WriteDataPacket's output byte for byte, check it with a conforming XML parser and read it back
 * with pugixml. No test depends on another; kLayout is the only shared input.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "cardbridge/common/DateTime.h"
#include "cardbridge/common/Error.h"
#include "cardbridge/gateway/AdoLayout.h"
#include "cardbridge/gateway/DataPacket.h"
#include "common/ErrorText.h"
#include "xmlcheck/ConformingXml.h"

namespace cb {
namespace {

// A layout as ADO persists it; prefixes other than the usual ones must not matter.
constexpr const char* kLayout = R"(<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'
  xmlns:d='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'
  xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'>
<s:Schema id='RowsetSchema'>
 <s:ElementType name='row' content='eltOnly' rs:updatable='true'>
  <s:AttributeType name='vd_name' rs:number='2' rs:nullable='true'>
   <s:datatype d:type='string' d:maxLength='40'/>
  </s:AttributeType>
  <s:AttributeType name='vd_card_id' rs:number='1'>
   <s:datatype d:type='string' rs:dbtype='str' d:maxLength='20' rs:fixedlength='true' rs:maybenull='false'/>
  </s:AttributeType>
  <s:AttributeType name='c3' rs:name='vd balance' rs:number='3' rs:nullable='true'>
   <s:datatype d:type='number' rs:dbtype='numeric' d:maxLength='19' rs:scale='2' rs:precision='12' rs:fixedlength='true'/>
  </s:AttributeType>
  <s:AttributeType name='vd_points' rs:number='4' rs:nullable='true'>
   <s:datatype d:type='int' d:maxLength='4' rs:precision='10' rs:fixedlength='true'/>
  </s:AttributeType>
  <s:AttributeType name='vd_cons' rs:number='5' rs:nullable='true'>
   <s:datatype d:type='float' d:maxLength='8' rs:precision='15' rs:fixedlength='true'/>
  </s:AttributeType>
  <s:AttributeType name='vd_expire' rs:number='6' rs:nullable='true'>
   <s:datatype d:type='dateTime' rs:dbtype='timestamp' d:maxLength='16' rs:scale='3' rs:precision='23' rs:fixedlength='true'/>
  </s:AttributeType>
  <s:AttributeType name='vd_money' rs:number='7' rs:nullable='true'>
   <s:datatype d:type='i8' rs:dbtype='currency' d:maxLength='8' rs:precision='19' rs:fixedlength='true'/>
  </s:AttributeType>
  <s:extends type='rs:rowbase'/>
 </s:ElementType>
</s:Schema>
<rs:data/>
</xml>)";

// vd_name carries rs:number 2 but comes before vd_card_id (number 1) in the text, and the expected
// list starts with vd_card_id, so the numbers decide the order. Column c3 is expected under its
// rs:name, 'vd balance' with the space, not under its name attribute.
TEST(AdoLayout, ReadsColumnsInNumberOrderWithTheirTypes) {
  const std::vector<AdoColumn> cols = ReadAdoXmlLayout(kLayout);
  ASSERT_EQ(cols.size(), 7u);
  // Only the two string types keep a size: the fixed-length str column keeps maxLength 20 and the
  // plain string gives WideString 40. vd_card_id has rs:maybenull='false' and no rs:nullable, so
  // it is the one column expected not nullable.
  const struct {
    const char* name;
    AdoFieldType type;
    int size;
    bool nullable;
  } expected[] = {
      {"vd_card_id", AdoFieldType::FixedChar, 20, false},
      {"vd_name", AdoFieldType::WideString, 40, true},
      {"vd balance", AdoFieldType::BCD, 0, true},
      {"vd_points", AdoFieldType::Integer, 0, true},
      {"vd_cons", AdoFieldType::Float, 0, true},
      {"vd_expire", AdoFieldType::DateTime, 0, true},
      {"vd_money", AdoFieldType::Currency, 0, true},
  };
  for (size_t i = 0; i < cols.size(); ++i) {
    EXPECT_EQ(cols[i].name, expected[i].name);
    EXPECT_EQ(cols[i].type, expected[i].type) << cols[i].name;
    EXPECT_EQ(cols[i].size, expected[i].size) << cols[i].name;
    EXPECT_EQ(cols[i].nullable, expected[i].nullable) << cols[i].name;
  }
  // Precision and scale come from rs:precision 12 and rs:scale 2; the BCD column's d:maxLength 19
  // does not become its size, which is expected to be 0.
  EXPECT_EQ(cols[2].precision, 12);
  EXPECT_EQ(cols[2].scale, 2);
}

// Without an rs:number on every column (or with one that is no int), the
// document's order stands.
TEST(AdoLayout, ColumnsWithoutNumbersKeepTheDocumentOrder) {
  // Column c is numbered 3 and b 1, while a gets whatever attribute text is passed. Numbered 2,
  // all three are numbered and the order is b, a, c; with no number, or with 99999999999, which is
  // beyond a 32-bit int, the document order c, a, b stands for every column, not only for a.
  const auto names_of = [](const char* second_number) {
    const std::string xml = std::string(
                                "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' "
                                "xmlns:rs='urn:schemas-microsoft-com:rowset'>"
                                "<s:Schema id='RowsetSchema'><s:ElementType name='row'>"
                                "<s:AttributeType name='c' rs:number='3'/>"
                                "<s:AttributeType name='a' ") +
                            second_number +
                            "/>"
                            "<s:AttributeType name='b' rs:number='1'/>"
                            "</s:ElementType></s:Schema></xml>";
    std::string names;
    // The names are joined into one string so that the whole order is compared in a single check.
    for (const AdoColumn& c : ReadAdoXmlLayout(xml)) names += c.name;
    return names;
  };
  EXPECT_EQ(names_of("rs:number='2'"), "bac");
  EXPECT_EQ(names_of(""), "cab");
  EXPECT_EQ(names_of("rs:number='99999999999'"), "cab");
}

TEST(AdoLayout, RefusesWhatIsNoLayout) {
  // The first input is not well-formed XML; the second is well-formed but holds no schema. Both
  // must throw cb's Exception.
  EXPECT_THROW(ReadAdoXmlLayout("not xml <"), Exception);
  EXPECT_THROW(ReadAdoXmlLayout("<xml><other/></xml>"), Exception);
}

TEST(DataPacket, WritesFieldsAndRowsWithNullsOmitted) {
  // From the output below, the initializer reads name, type, size, precision, scale, required:
  // WideString 40 is written as WIDTH 80, and BCD 12, 2 as fixed with WIDTH 12 and DECIMALS 2.
  const std::vector<PacketField> fields = {
      {"vd_card_id", AdoFieldType::FixedChar, 20, 0, 0, true},
      {"vd_member_name", AdoFieldType::WideString, 40},
      {"vd_points", AdoFieldType::Integer},
      {"vd_balance", AdoFieldType::BCD, 0, 12, 2},
      {"vd_expire", AdoFieldType::DateTime},
      {"vd_active", AdoFieldType::Boolean},
      {"vd_serial", AdoFieldType::LargeInt},
  };
  // Row one checks that the trailing space in the card id is kept, that & and " are escaped, that
  // the date is written as 20270630T00:00:00000 and TRUE for true, and that the double
  // 8800000000001234.0 comes out without a fraction. Row two checks that Null() and a default
  // Variant are both left out of the ROW, while "" is kept and -0.0 is written as 0.
  const std::vector<std::vector<Variant>> rows = {
      {Variant("88001234 "), Variant("A&B \"C\""), Variant(int32_t{1520}), Variant(1280.5),
       Variant::FromDate(EncodeDate(2027, 6, 30)), Variant(true), Variant(8800000000001234.0)},
      {Variant("88005678"), Variant(""), Variant::Null(), Variant(), Variant::Null(),
       Variant(false), Variant(-0.0)},
  };
  const std::string packet = WriteDataPacket(fields, rows);
  // Conformance is checked on its own, so a broken packet is reported even where the expected text
  // would also be wrong.
  EXPECT_TRUE(test::IsConformingXml(packet));
  EXPECT_EQ(
      packet,
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
      "<FIELD attrname=\"vd_card_id\" fieldtype=\"string\" SUBTYPE=\"FixedChar\" WIDTH=\"20\" "
      "required=\"true\"/>"
      "<FIELD attrname=\"vd_member_name\" fieldtype=\"string.uni\" WIDTH=\"80\"/>"
      "<FIELD attrname=\"vd_points\" fieldtype=\"i4\"/>"
      "<FIELD attrname=\"vd_balance\" fieldtype=\"fixed\" DECIMALS=\"2\" WIDTH=\"12\"/>"
      "<FIELD attrname=\"vd_expire\" fieldtype=\"dateTime\"/>"
      "<FIELD attrname=\"vd_active\" fieldtype=\"boolean\"/>"
      "<FIELD attrname=\"vd_serial\" fieldtype=\"i8\"/>"
      "</FIELDS><PARAMS/></METADATA><ROWDATA>"
      "<ROW vd_card_id=\"88001234 \" vd_member_name=\"A&amp;B &quot;C&quot;\" "
      "vd_points=\"1520\" vd_balance=\"1280.5\" vd_expire=\"20270630T00:00:00000\" "
      "vd_active=\"TRUE\" vd_serial=\"8800000000001234\"/>"
      "<ROW vd_card_id=\"88005678\" vd_member_name=\"\" vd_active=\"FALSE\" "
      "vd_serial=\"0\"/>"
      "</ROWDATA></DATAPACKET>");
}

// A terminal reads the packet with a conforming parser: CR, LF and tabs in a
// value come back as they were, and a text that XML cannot carry fails the
// packet, naming the field, instead of reaching the terminal broken.
TEST(DataPacket, KeepsLineBreaksAndRefusesWhatXmlCannotCarry) {
  const std::vector<PacketField> fields = {{"vd_card_id", AdoFieldType::String, 20},
                                           {"vd_memo", AdoFieldType::WideString, 40}};
  const std::string packet =
      WriteDataPacket(fields, {{Variant("8800"), Variant("行1\r\n行2\t<&>")}});
  EXPECT_TRUE(test::IsConformingXml(packet));
  // CR, LF and the tab must be written as character references: a conforming parser normalises
  // literal ones in an attribute value to spaces, so the terminal would not get them back.
  EXPECT_NE(packet.find("vd_memo=\"行1&#xD;&#xA;行2&#x9;&lt;&amp;&gt;\""), std::string::npos)
      << packet;
  pugi::xml_document doc;
  // Reading back with pugixml shows that the escaped value round-trips to the exact original text.
  ASSERT_TRUE(doc.load_string(packet.c_str()));
  EXPECT_STREQ(doc.child("DATAPACKET").child("ROWDATA").child("ROW").attribute("vd_memo").value(),
               "行1\r\n行2\t<&>");

  // Two control characters below space and one three-byte sequence; each must fail the whole
  // packet.
  for (const char* bad : {"A\x01", "A\x1F", "\xEF\xBF\xBE"}) {
    const std::string message = test::MessageOf([&] {
      WriteDataPacket(fields, {{Variant("8800"), Variant(bad)}});
    });
    // rfind with position 0 is a starts-with test: the message must begin with the field's name.
    EXPECT_EQ(message.rfind("Field vd_memo holds ", 0), 0u) << message;
    EXPECT_NE(message.find(", which XML cannot carry"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace cb
