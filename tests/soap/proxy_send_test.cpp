// TPellanDotNetDataSet in send mode against the head-office simulator: the
// request as the simulator receives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "cardbridge/codec/PellanDotNetDataSet.h"
#include "cardbridge/soap/SoapMessage.h"
#include "codec/SampleAnswers.h"
#include "common/ErrorText.h"
#include "fakes/FakeHttpTransport.h"
#include "soap/TestService.h"
#include "xmlcheck/ConformingXml.h"

namespace cb {
namespace {

using cb::testing::Bind;
using cb::testing::HeadOfficeInterface;

const std::string kCard = "8800000000001234";  // a card of the simulator's demo store

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class ProxySendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_.Start();
    Bind(proxy_, sim_);
  }

  // A GetCardInfo call whose parameters may include empty ones, which the
  // client writes as empty elements "<name/>".
  void Call(const std::vector<soap::SoapParam>& params) {
    proxy_.Invoke(HeadOfficeInterface(), "GetCardInfo", params);
  }
  // The request the client builds for those parameters, before any hook.
  std::string Envelope(const std::vector<soap::SoapParam>& params) {
    return soap::BuildRequestEnvelope(HeadOfficeInterface().name_space, "GetCardInfo", params);
  }
  // The calls received (the service description is fetched with GET).
  size_t Posts() {
    size_t n = 0;
    for (const auto& r : sim_.Requests()) n += r.method == "POST";
    return n;
  }
  std::string LastRequestBody() {
    const auto requests = sim_.Requests();
    return requests.empty() ? std::string("(nothing sent)") : requests.back().body;
  }
  // Reads the card, edits its balance and switches to send mode.
  tDNdataSetTable& ReadEditAndSwitch() {
    proxy_.Mode = 0;
    Call({{"sCardNo", kCard}});
    tDNdataSetTable& t = *proxy_.GetTable(0);
    t.Edit();
    t.SetFieldValue("vd_balance", 12.5);
    t.Post();
    proxy_.Mode = 1;
    proxy_.ParamName = "Data";
    sim_.ClearRequests();
    return t;
  }

  headoffice::Simulator sim_;
  TPellanDotNetDataSet proxy_;
};

TEST_F(ProxySendTest, EveryPlaceholderReceivesTheDiffGram) {
  tDNdataSetTable& table = ReadEditAndSwitch();
  const tDNdataSet* held = proxy_.Data();
  const std::vector<soap::SoapParam> params = {
      {"Data", std::string()}, {"sCardNo", kCard}, {"Data", std::string()}};
  Call(params);

  const std::string diffgram = proxy_.Data()->BuildDiffGram("Data");
  const std::string body = LastRequestBody();
  EXPECT_EQ(body, ReplaceAll(Envelope(params), "<Data/>", diffgram));
  EXPECT_EQ(body.find("<Data/>"), std::string::npos);

  // The request is well-formed, and both parameters hold the diffgram with the
  // edited row.
  pugi::xml_document doc;
  ASSERT_TRUE(test::IsConformingXml(body));
  ASSERT_TRUE(doc.load_buffer(body.data(), body.size()));
  // Current and received rows alike stay in the DataSet's namespace (none),
  // not in the service's, which is the default namespace around them.
  const std::vector<std::string> names = test::ExpandedElementNames(body);
  EXPECT_EQ(std::count(names.begin(), names.end(), "{}Table"), 4);
  EXPECT_EQ(std::count(names.begin(), names.end(),
                       "{" + std::string(HeadOfficeInterface().name_space) + "}Data"),
            2);
  const pugi::xml_node call = doc.document_element().first_child().first_child();
  int filled = 0;
  for (pugi::xml_node p : call.children("Data")) {
    ++filled;
    const pugi::xml_node row = p.child("diffgr:diffgram").child("NewDataSet").child("Table");
    EXPECT_STREQ(row.attribute("diffgr:hasChanges").value(), "modified");
    EXPECT_STREQ(row.child_value("vd_balance"), "12.5");
    EXPECT_TRUE(p.child("diffgr:diffgram").child("diffgr:before"));
  }
  EXPECT_EQ(filled, 2);
  EXPECT_STREQ(call.child_value("sCardNo"), kCard.c_str());

  // The DataSet stays held, the answer is not read into a new one.
  EXPECT_EQ(proxy_.Data(), held);
  EXPECT_EQ(proxy_.GetTable(0), &table);
}

TEST_F(ProxySendTest, RequestsWithoutTheExactPlaceholderGoOutUnchanged) {
  tDNdataSetTable& table = ReadEditAndSwitch();
  const std::vector<std::vector<soap::SoapParam>> requests = {
      {{"sCardNo", kCard}},
      {{"sCardNo", kCard}, {"data", std::string()}, {"DATA", std::string()}},
      {{"sCardNo", kCard}, {"Data", std::string("text")}},
  };
  for (const auto& params : requests) {
    Call(params);
    EXPECT_EQ(LastRequestBody(), Envelope(params));
    EXPECT_EQ(proxy_.GetTableCount(), 1);
    EXPECT_EQ(proxy_.GetTable("Table"), &table);
  }

  // Back in receive mode the next call frees the sent DataSet.
  proxy_.Mode = 0;
  Call({{"sCardNo", kCard}});
  EXPECT_EQ(proxy_.GetTable(0)->FieldByName("DiffGramStatus").Value(), Variant(int32_t{0}));
}

TEST_F(ProxySendTest, FailsBeforeAnythingIsSent) {
  const std::vector<soap::SoapParam> params = {{"sCardNo", kCard}, {"Data", std::string()}};
  proxy_.Mode = 1;
  proxy_.ParamName = "Data";
  EXPECT_EQ(test::MessageOf([&] { Call(params); }),
            "The SOAP proxy holds no DataSet to send: send mode needs the answer of an earlier "
            "call");
  EXPECT_EQ(Posts(), 0u);

  ReadEditAndSwitch();
  const struct {
    const char* param_name;
    std::string message;
  } cases[] = {
      {"", "The SOAP proxy's ParamName is empty: send mode needs the placeholder's name"},
      {"Da ta", "The SOAP proxy's ParamName 'Da ta' is not a valid XML element name"},
      {"ns:Data", "The SOAP proxy's ParamName 'ns:Data' is not a valid XML element name"},
      {"1Data", "The SOAP proxy's ParamName '1Data' is not a valid XML element name"},
  };
  for (const auto& c : cases) {
    proxy_.ParamName = c.param_name;
    EXPECT_EQ(test::MessageOf([&] { Call(params); }), c.message) << c.param_name;
  }
  EXPECT_EQ(Posts(), 0u);

  // An answer that held no DataSet gives nothing to write.
  proxy_.Mode = 0;
  proxy_.Invoke(HeadOfficeInterface(), "GetConnection", {{"sCardNo", std::string()}});
  sim_.ClearRequests();
  proxy_.Mode = 1;
  proxy_.ParamName = "Data";
  EXPECT_EQ(test::MessageOf([&] { Call(params); }),
            "No DataSet to write: the last answer held none");
  EXPECT_EQ(Posts(), 0u);
  EXPECT_NE(proxy_.Data(), nullptr);
}

// A DataSet whose schema holds an empty element named like the placeholder: the
// diffgram then carries "<Data/>" itself, and that inserted text must not be
// replaced again. Adjacent placeholders are both replaced.
TEST(ProxySendSplice, InsertedTextIsNotScannedAgain) {
  const char* wsdl =
      "<definitions xmlns=\"http://schemas.xmlsoap.org/wsdl/\" "
      "xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\"><service name=\"S\"><port "
      "name=\"P\"><soap:address location=\"http://svc/end\"/></port></service></definitions>";
  std::string schema = test::Schema(test::Table("Table", test::Column("n", "xs:int")));
  const std::string tail = "</xs:element></xs:schema>";
  schema.insert(schema.size() - tail.size(),
                "<xs:annotation><xs:appinfo><Data/></xs:appinfo></xs:annotation>");
  auto transport = std::make_shared<fakes::FakeHttpTransport>();
  transport->Serve(wsdl, 200,
                   test::Answer(schema + test::DiffGram("<Table diffgr:id=\"Table1\"><n>1</n>"
                                                        "</Table>")));
  TPellanDotNetDataSet proxy(transport);
  proxy.SetWSDLLocation("http://svc/x?WSDL");
  proxy.SetPort("P");
  proxy.SetService("S");
  const soap::SoapInterface intf{"urn:t", "urn:t/%operationName%"};
  proxy.Invoke(intf, "GetCardInfo", {});
  ASSERT_EQ(proxy.GetTableCount(), 1);

  proxy.Mode = 1;
  proxy.ParamName = "Data";
  const std::vector<soap::SoapParam> params = {
      {"Data", std::string()}, {"Data", std::string()}, {"sCardNo", kCard}};
  proxy.Invoke(intf, "GetCardInfo", params);
  const std::string diffgram = proxy.Data()->BuildDiffGram("Data");
  ASSERT_NE(diffgram.find("<Data/>"), std::string::npos);
  const std::string body = transport->Requests().back().body;
  EXPECT_EQ(body, ReplaceAll(soap::BuildRequestEnvelope("urn:t", "GetCardInfo", params), "<Data/>",
                             diffgram));
  size_t placeholders = 0;
  for (size_t at = body.find("<Data/>"); at != std::string::npos; at = body.find("<Data/>", at + 1))
    ++placeholders;
  EXPECT_EQ(placeholders, 2u);  // one inside each inserted diffgram
}

}  // namespace
}  // namespace cb
