/*
 * Tests the vuvuza data-packet reader and its text table. ParseDataPacket takes column names from
 * the FIELD entries in order, fills each ROW with one optional value per column, reformats date
 * and time fields but not text fields, and throws cb::Exception on input that is not a packet.
 * FormatTable lays the parsed table out in aligned columns.
 */
#include <gtest/gtest.h>

#include "cardbridge/common/Error.h"
#include "tools/vuvuza/DataPacketTable.h"

namespace {

TEST(DataPacketTable, ReadsFieldsAndRowsWithNullsByOmission) {
  const vuvuza::PacketTable table =
      vuvuza::ParseDataPacket(R"(<?xml version="1.0" standalone="yes"?>
<DATAPACKET Version="2.0"><METADATA><FIELDS>
  <FIELD attrname="vd_card_id" fieldtype="string" WIDTH="20"/>
  <FIELD attrname="vd_name" fieldtype="string.uni" WIDTH="80"/>
  <FIELD attrname="vd_amount" fieldtype="r8"/>
</FIELDS><PARAMS/></METADATA><ROWDATA>
  <ROW vd_card_id="8800" vd_name="张三" vd_amount="35780.25"/>
  <ROW vd_card_id="8801" vd_amount="0"/>
</ROWDATA></DATAPACKET>)");
  ASSERT_EQ(table.columns, (std::vector<std::string>{"vd_card_id", "vd_name", "vd_amount"}));
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_EQ(table.rows[0][1], "张三");
  // The second row has no vd_name attribute, so its cell is empty, and FormatTable prints that as
  // "(null)".
  EXPECT_FALSE(table.rows[1][1].has_value());
  // Columns are padded to the widest cell by display width: "张三" counts four columns and gets four
  // spaces, matching the eight of "vd_name " and "(null)  ". The last column is never padded.
  EXPECT_EQ(vuvuza::FormatTable(table),
            "vd_card_id | vd_name | vd_amount\n"
            "-----------+---------+----------\n"
            "8800       | 张三    | 35780.25\n"
            "8801       | (null)  | 0\n");
}

TEST(DataPacketTable, DatesAndTimesAreShownAsSuch) {
  const vuvuza::PacketTable table = vuvuza::ParseDataPacket(R"(<DATAPACKET Version="2.0">
<METADATA><FIELDS><FIELD attrname="a" fieldtype="dateTime"/><FIELD attrname="b" fieldtype="date"/>
<FIELD attrname="c" fieldtype="time"/><FIELD attrname="d" fieldtype="string" WIDTH="20"/>
</FIELDS></METADATA><ROWDATA>
<ROW a="20270630T00:00:00000" b="20270630" c="14:03:07045" d="20270630T00:00:00000"/>
<ROW a="20240517T14:03:07045" b="2027063" c="x"/>
</ROWDATA></DATAPACKET>)");
  ASSERT_EQ(table.rows.size(), 2u);
  // A zero millisecond part is dropped; row 1's "07045" keeps it as ".045".
  EXPECT_EQ(table.rows[0][0], "2027-06-30 00:00:00");
  EXPECT_EQ(table.rows[0][1], "2027-06-30");
  EXPECT_EQ(table.rows[0][2], "14:03:07.045");
  EXPECT_EQ(table.rows[0][3], "20270630T00:00:00000");  // text stays text
  EXPECT_EQ(table.rows[1][0], "2024-05-17 14:03:07.045");
  EXPECT_EQ(table.rows[1][1], "2027063");  // not a date: shown as it came
  // A time field that does not parse passes through unchanged, as the date above does.
  EXPECT_EQ(table.rows[1][2], "x");
}

TEST(DataPacketTable, RejectsWhatIsNoPacket) {
  // Truncated XML throws, and so does well-formed XML whose root is not DATAPACKET.
  EXPECT_THROW(vuvuza::ParseDataPacket("<DATAPACKET"), cb::Exception);
  EXPECT_THROW(vuvuza::ParseDataPacket("<other/>"), cb::Exception);
  // A bare DATAPACKET with no METADATA or ROWDATA is accepted as a table with no columns and no
  // rows.
  const vuvuza::PacketTable empty = vuvuza::ParseDataPacket("<DATAPACKET Version=\"2.0\"/>");
  EXPECT_TRUE(empty.columns.empty());
  EXPECT_TRUE(empty.rows.empty());
}

}  // namespace
