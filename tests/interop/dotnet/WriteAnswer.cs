// Writes the SOAP answer of GetCardInfo whose result is a DataSet, the way an
// ASMX web method's DataSet result goes out: System.Data writes the schema and
// the diffgram into the result element.
//   mono WriteAnswer.exe <answer file>
using System;
using System.Data;
using System.IO;
using System.Text;
using System.Xml;
using System.Xml.Serialization;

static class WriteAnswer {
  const string SoapNs = "http://schemas.xmlsoap.org/soap/envelope/";
  const string ServiceNs = "http://headoffice.local/WebServices/";

  static DataSet Cards() {
    var ds = new DataSet("CardSet");
    ds.Namespace = "http://headoffice.local/CardSet.xsd";
    // Extended properties, as typed DataSets carry them: msprop in the schema.
    ds.ExtendedProperties["Generator_DataSetName"] = "CardSet";

    var cards = ds.Tables.Add("Card");
    cards.ExtendedProperties["Generator_TableClassName"] = "CardDataTable";
    cards.Columns.Add("vd_card_id", typeof(string));
    cards.Columns.Add("vd_member_name", typeof(string));
    cards.Columns.Add("vd_balance", typeof(decimal));
    cards.Columns.Add("vd_points", typeof(int));
    cards.Columns.Add("vd_valid_local", typeof(DateTime));  // written with its zone
    var utc = cards.Columns.Add("vd_valid_utc", typeof(DateTime));
    utc.DateTimeMode = DataSetDateTime.Utc;
    var plain = cards.Columns.Add("vd_valid_plain", typeof(DateTime));
    plain.DateTimeMode = DataSetDateTime.Unspecified;
    cards.PrimaryKey = new[] { cards.Columns["vd_card_id"] };

    cards.Rows.Add("8800000000001234    ", "陈大文", 1280.50m, 1520,
                   new DateTime(2027, 6, 30, 23, 30, 0, DateTimeKind.Local),
                   new DateTime(2027, 6, 30, 23, 30, 0, DateTimeKind.Utc),
                   new DateTime(2027, 6, 30, 0, 0, 0));
    cards.Rows.Add("8800000000005678", "", 0.00m, DBNull.Value, DBNull.Value, DBNull.Value,
                   new DateTime(2000, 1, 1));
    cards.Rows.Add("8800000000009999", DBNull.Value, 0.00001m, -3, DBNull.Value,
                   new DateTime(2024, 2, 29, 0, 0, 0, DateTimeKind.Utc), DBNull.Value);
    cards.Rows.Add("8800000000000001", "李四 ", 1000000000000000.000m, 0, DBNull.Value,
                   DBNull.Value, DBNull.Value);

    var branches = ds.Tables.Add("Branch");
    branches.Columns.Add("branch_no", typeof(string));
    branches.Columns.Add("rate", typeof(decimal));
    branches.Columns.Add("opened", typeof(DateTime));
    branches.Rows.Add("01", 12.500m, new DateTime(2025, 12, 31, 0, 0, 0, DateTimeKind.Local));
    branches.Rows.Add("深圳", -0.125m, DBNull.Value);
    ds.AcceptChanges();
    return ds;
  }

  static int Main(string[] args) {
    var settings = new XmlWriterSettings { Encoding = new UTF8Encoding(false), Indent = false };
    using (var file = File.Create(args[0]))
    using (var w = XmlWriter.Create(file, settings)) {
      w.WriteStartDocument();
      w.WriteStartElement("soap", "Envelope", SoapNs);
      w.WriteAttributeString("xmlns", "xsi", null, "http://www.w3.org/2001/XMLSchema-instance");
      w.WriteAttributeString("xmlns", "xsd", null, "http://www.w3.org/2001/XMLSchema");
      w.WriteStartElement("Body", SoapNs);
      w.WriteStartElement("GetCardInfoResponse", ServiceNs);
      w.WriteStartElement("GetCardInfoResult", ServiceNs);
      ((IXmlSerializable)Cards()).WriteXml(w);
      w.WriteEndElement();
      w.WriteEndElement();
      w.WriteEndElement();
      w.WriteEndElement();
      w.WriteEndDocument();
    }
    return 0;
  }
}
