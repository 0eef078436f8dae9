// Column layouts of recordsets persisted in ADO's XML format: the result slots'
// layout files "pos_czk.adtg" and "pos_hyk.adtg" beside the program hold their
// columns this way (root "xml", an XDR schema "RowsetSchema", then "rs:data").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cb {

// The field type that the platform's ADO layer gives a column.
enum class AdoFieldType {
  String,      // ANSI text (varchar)
  FixedChar,   // fixed-width ANSI text (char(n))
  WideString,  // UTF-16 text (nvarchar)
  SmallInt,    // i1, i2
  Word,        // ui1, ui2
  Integer,     // i4, ui4
  LargeInt,    // i8, ui8
  Float,       // r4, r8, float
  Currency,    // money
  BCD,         // numeric, decimal
  Boolean,
  DateTime,  // dateTime, date, time
  Guid,
  Bytes,  // bin.hex, bin.base64
};

struct AdoColumn {
  std::string name;  // the real column name (rs:name when the schema aliases it)
  AdoFieldType type = AdoFieldType::String;
  int size = 0;       // characters for text columns, 0 for the others
  int precision = 0;  // numeric precision, 0 when not given
  int scale = 0;      // numeric scale, 0 when not given
  bool nullable = true;
};

// Reads the columns of a persisted recordset, in column order (rs:number when
// every column gives one, else document order). Throws cb::Exception with a message naming the
// problem when the text is no XML or holds no rowset schema.
std::vector<AdoColumn> ReadAdoXmlLayout(std::string_view xml);

}  // namespace cb
