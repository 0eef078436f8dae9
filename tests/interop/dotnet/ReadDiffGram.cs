// Reads a DataSet parameter out of a SOAP request the way a .NET service
// receives it: System.Data reads the parameter's schema, then its diffgram
// (XmlReadMode.DiffGram). Reports every row of every table, deleted ones
// included, with its state, its current and its original values.
//   mono ReadDiffGram.exe <request file> <parameter name> <report file>
// Report, one line per row: "<table> <state> <column>=<current>|<original> ..."
// ("-" for a version the row does not have, NULL for a null value).
using System;
using System.Data;
using System.Globalization;
using System.IO;
using System.Text;
using System.Xml;

static class ReadDiffGram {
  static string Text(object value) {
    if (value == null || value is DBNull) return "NULL";
    if (value is DateTime) return ((DateTime)value).ToString("yyyy-MM-dd", CultureInfo.InvariantCulture);
    var text = Convert.ToString(value, CultureInfo.InvariantCulture);
    return text.Replace("\\", "\\\\").Replace("\r", "\\r").Replace("\n", "\\n").Replace(" ", "\\s");
  }

  static string Version(DataRow row, DataColumn column, DataRowVersion version) {
    return row.HasVersion(version) ? Text(row[column, version]) : "-";
  }

  static XmlElement Find(XmlNode node, string localName) {
    foreach (XmlNode child in node.ChildNodes) {
      var element = child as XmlElement;
      if (element == null) continue;
      if (element.LocalName == localName) return element;
      var found = Find(element, localName);
      if (found != null) return found;
    }
    return null;
  }

  static XmlElement ChildElement(XmlNode node, int index) {
    foreach (XmlNode child in node.ChildNodes)
      if (child is XmlElement && index-- == 0) return (XmlElement)child;
    return null;
  }

  static int Main(string[] args) {
    var doc = new XmlDocument { PreserveWhitespace = true };
    doc.Load(args[0]);
    var body = Find(doc.DocumentElement, "Body");
    var parameter = Find(body, args[1]);
    var ds = new DataSet();
    ds.ReadXmlSchema(new XmlNodeReader(ChildElement(parameter, 0)));
    ds.ReadXml(new XmlNodeReader(ChildElement(parameter, 1)), XmlReadMode.DiffGram);

    var report = new StringBuilder();
    report.Append("namespace ").Append(ds.Namespace).Append('\n');
    foreach (DataTable table in ds.Tables) {
      foreach (DataRow row in table.Rows) {
        report.Append(table.TableName).Append(' ').Append(row.RowState);
        foreach (DataColumn column in table.Columns)
          report.Append(' ').Append(column.ColumnName).Append('=')
              .Append(Version(row, column, DataRowVersion.Current)).Append('|')
              .Append(Version(row, column, DataRowVersion.Original));
        report.Append('\n');
      }
    }
    File.WriteAllText(args[2], report.ToString(), new UTF8Encoding(false));
    return 0;
  }
}
