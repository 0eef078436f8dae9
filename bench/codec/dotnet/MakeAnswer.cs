// Writes a GetCardInfo answer the way an ASMX web service does: a SOAP envelope
// whose result element holds the DataSet's schema and diffgram, as System.Data
// writes them. Usage: mono MakeAnswer.exe <rows> <output file>
using System;
using System.Data;
using System.Globalization;
using System.IO;
using System.Text;
using System.Xml;
using System.Xml.Serialization;

static class MakeAnswer {
  static int Main(string[] args) {
    if (args.Length != 2) {
      Console.Error.WriteLine("usage: MakeAnswer <rows> <output file>");
      return 2;
    }
    int rows = int.Parse(args[0], CultureInfo.InvariantCulture);

    var ds = new DataSet("NewDataSet");
    var t = ds.Tables.Add("Table");
    t.Columns.Add("vd_card_id", typeof(string));
    t.Columns.Add("vd_flow_no", typeof(string));
    t.Columns.Add("vd_member_name", typeof(string));
    t.Columns.Add("vd_balance", typeof(decimal));
    t.Columns.Add("vd_points", typeof(int));
    t.Columns.Add("vd_valid_date", typeof(DateTime));
    t.Columns.Add("vd_active", typeof(bool));
    var valid = new DateTime(2027, 6, 30, 0, 0, 0, DateTimeKind.Local);
    for (int i = 1; i <= rows; ++i) {
      t.Rows.Add(
        "88" + i.ToString("D14", CultureInfo.InvariantCulture),
        i.ToString("D10", CultureInfo.InvariantCulture),
        "会员" + i.ToString(CultureInfo.InvariantCulture) + "号（储值卡）",
        decimal.Parse((i % 100000).ToString(CultureInfo.InvariantCulture) + ".50",
                      CultureInfo.InvariantCulture),
        i % 5000,
        valid.AddDays(i % 365),
        i % 3 != 0);
    }
    ds.AcceptChanges();

    var settings = new XmlWriterSettings { Encoding = new UTF8Encoding(false) };
    using (var file = File.Create(args[1]))
    using (var w = XmlWriter.Create(file, settings)) {
      w.WriteStartDocument();
      w.WriteStartElement("soap", "Envelope", "http://schemas.xmlsoap.org/soap/envelope/");
      w.WriteAttributeString("xmlns", "xsi", null, "http://www.w3.org/2001/XMLSchema-instance");
      w.WriteAttributeString("xmlns", "xsd", null, "http://www.w3.org/2001/XMLSchema");
      w.WriteStartElement("soap", "Body", "http://schemas.xmlsoap.org/soap/envelope/");
      w.WriteStartElement("GetCardInfoResponse", "http://tempuri.org/");
      w.WriteStartElement("GetCardInfoResult", "http://tempuri.org/");
      // What the XML serializer of an ASMX service calls for a DataSet result.
      ((IXmlSerializable)ds).WriteXml(w);
      w.WriteEndElement();
      w.WriteEndElement();
      w.WriteEndElement();
      w.WriteEndElement();
      w.WriteEndDocument();
    }
    return 0;
  }
}
