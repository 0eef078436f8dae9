// TPellanDotNetDataSet against the head-office simulator over loopback HTTP.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <pugixml.hpp>
#include <thread>

#include "cardbridge/codec/PellanDotNetDataSet.h"
#include "common/ErrorText.h"
#include "soap/TestService.h"

namespace cb {
namespace {

using cb::testing::Bind;
using cb::testing::HeadOfficeInterface;
using ::testing::HasSubstr;

// Read and the single-table checks compare the vd_card_id field with this exact text.
const std::string kCard = "8800000000001234";  // a card of the simulator's demo store

// Each test gets a freshly started simulator and a proxy bound to it, so no held DataSet or
// recorded request carries over from another test.
class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_.Start();
    Bind(proxy_, sim_);
  }
  // Sends one sCardNo parameter; op defaults to GetCardInfo, whose answer carries the card's
  // table, while GetConnection gives a plain value.
  soap::SoapResult Read(const std::string& card, const std::string& op = "GetCardInfo") {
    return proxy_.Invoke(HeadOfficeInterface(), op, {{"sCardNo", card}});
  }

  headoffice::Simulator sim_;
  TPellanDotNetDataSet proxy_;
};

// The proxy decodes an answer from the document that its DataSet reader
// parsed: every reading of the result is the same as from the client's own
// parse, faults included.
TEST(DecodedFromTheReadersDocument, ReadsAsTheClientsOwnParse) {
  // name labels failures and picks out the one case the reader is expected to refuse.
  struct Case {
    const char* name;
    const char* body;  // inside soap:Body
  };
  // Wraps a body fragment in a full envelope that declares the xsi prefix, so the nil case can use
  // xsi:nil.
  const auto answer = [](const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<soap:Envelope "
           "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soap:Body>" +
           body + "</soap:Body></soap:Envelope>";
  };
  // The cases cover text the two decoders could read differently: blanks, a comment splitting
  // text, CDATA, character references, arrays, a missing or nil result, and two faults.
  const Case cases[] = {
      {"boolean", "<OpResponse xmlns=\"urn:x\"><OpResult>true</OpResult></OpResponse>"},
      {"integer in blanks", "<OpResponse xmlns=\"urn:x\"><OpResult> 12 </OpResult></OpResponse>"},
      {"blanks only", "<OpResponse xmlns=\"urn:x\"><OpResult>   </OpResult></OpResponse>"},
      {"comment inside",
       "<OpResponse xmlns=\"urn:x\"><OpResult>1<!-- c -->2</OpResult></OpResponse>"},
      {"character data",
       "<OpResponse xmlns=\"urn:x\"><OpResult><![CDATA[a<b]]></OpResult></OpResponse>"},
      {"entities",
       "<OpResponse xmlns=\"urn:x\"><OpResult>&lt;&#x4E2D;&amp;</OpResult></OpResponse>"},
      {"integer array",
       "<OpResponse xmlns=\"urn:x\"><OpResult><int>1</int><!-- c --><int> 2</int></OpResult>"
       "</OpResponse>"},
      {"properties",
       "<OpResponse xmlns=\"urn:x\"><OpResult><a>x</a><b> </b><c/></OpResult></OpResponse>"},
      {"no result", "<OpResponse xmlns=\"urn:x\"/>"},
      {"nil result", "<OpResponse xmlns=\"urn:x\"><OpResult xsi:nil=\"true\"/></OpResponse>"},
      {"fault",
       "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>Server was unable to process "
       "request. ---&gt; x</faultstring></soap:Fault>"},
      {"fault with blank string",
       "<soap:Fault><faultcode>soap:Client</faultcode><faultstring> </faultstring></soap:Fault>"},
  };
  // Every reading as one text, failures by their message.
  const auto readings = [](const std::function<soap::SoapResult()>& decode) {
    // Every accessor runs on a fresh decode, so one failing reading cannot affect the next; the
    // joined text lets one EXPECT_EQ compare both decoders, and its diff shows which reading
    // differs.
    std::string out;
    const auto add = [&out](const char* what, const std::function<std::string()>& read) {
      out += what;
      try {
        out += "=" + read() + "\n";
      } catch (const soap::ESoapFault& f) {
        out += " fault " + f.FaultCode() + ": " + f.what() + "\n";
      } catch (const std::exception& e) {
        out += " error " + std::string(e.what()) + "\n";
      }
    };
    // Written as yes or no, so the "no result" and "nil result" cases compare on presence alone.
    add("value", [&] { return decode().HasValue() ? "yes" : "no"; });
    add("text", [&] { return decode().Text(); });
    add("boolean", [&] { return decode().AsBoolean() ? "true" : "false"; });
    add("integer", [&] { return std::to_string(decode().AsInteger()); });
    add("array", [&] {
      std::string a;
      for (int32_t v : decode().AsIntegerArray()) a += std::to_string(v) + ",";
      return a;
    });
    // The brackets keep an empty value apart from a single blank: "[]" and "[ ]" differ in the
    // joined text.
    add("property b", [&] { return "[" + decode().Property("b") + "]"; });
    return out;
  };
  for (const Case& c : cases) {
    const std::string text = answer(c.body);
    auto data = std::make_shared<tDNdataSet>();
    // Only the "no result" case may be refused here; if the reader refuses any other case, the
    // EXPECT_STREQ below fails and names it.
    try {
      data->LoadFromResponse(text);
    } catch (const Exception&) {
      // The reader refuses it: the call fails before any decoding.
      EXPECT_STREQ(c.name, "no result");
      continue;
    }
    // The aliasing constructor makes doc share ownership of data while pointing at its document,
    // so the parsed tree lives as long as the decoded result holds it.
    const std::shared_ptr<const pugi::xml_document> doc(data, &data->Document());
    // Both sides get the operation name Op, matching the OpResponse wrapper used in every case.
    EXPECT_EQ(readings([&] { return soap::SoapResult::FromDocument(doc, "Op"); }),
              readings([&] { return soap::SoapResult::Parse(text, "Op"); }))
        << c.name;
  }
}

TEST_F(ProxyTest, AnswerWithOneTableReadsAsOneTable) {
  EXPECT_EQ(proxy_.GetTableCount(), 0);  // nothing held before the first answer
  Read(kCard);
  ASSERT_EQ(proxy_.GetTableCount(), 1);
  tDNdataSetTable* table = proxy_.GetTable(0);
  ASSERT_NE(table, nullptr);
  // Lookup by name and lookup by position must give the same table object, not a copy.
  EXPECT_EQ(proxy_.GetTable("Table"), table);
  EXPECT_EQ(table->FieldByName("vd_card_id").AsString(), kCard);
}

TEST_F(ProxyTest, PlainValueAnswersGiveNoTables) {
  EXPECT_TRUE(proxy_.Invoke(HeadOfficeInterface(), "GetConnection", {{"sCardNo", std::string()}})
                  .AsBoolean());
  // Even an answer without tables leaves a DataSet held; only its table count is zero.
  EXPECT_NE(proxy_.Data(), nullptr);
  EXPECT_EQ(proxy_.GetTableCount(), 0);
  // Changing the served boolean shows that the value is read from the answer each time.
  sim_.SetConnectionAnswer(false);
  EXPECT_FALSE(proxy_.Invoke(HeadOfficeInterface(), "GetConnection", {{"sCardNo", std::string()}})
                   .AsBoolean());
  EXPECT_EQ(proxy_.GetTableCount(), 0);
}

// The names Table and Table1 map to positions 0 and 1 in that order.
TEST_F(ProxyTest, TwoTablesByPositionAndByName) {
  sim_.SetCardMisbehaviour(kCard, headoffice::Misbehaviour::TwoTables);
  Read(kCard);
  ASSERT_EQ(proxy_.GetTableCount(), 2);
  EXPECT_EQ(proxy_.GetTable(0), proxy_.GetTable("Table"));
  EXPECT_EQ(proxy_.GetTable(1), proxy_.GetTable("Table1"));
  EXPECT_NE(proxy_.GetTable(0), proxy_.GetTable(1));
}

TEST_F(ProxyTest, SoapFaultRaisesItsFaultstringAndLeavesNoTables) {
  sim_.SetCardMisbehaviour("bad", headoffice::Misbehaviour::Fault);
  EXPECT_EQ(test::MessageOf([&] { Read("bad"); }),
            "Server was unable to process request. ---> Simulated failure of GetCardInfo");
  // After a fault the proxy still holds a DataSet, but it has no tables from the failed call.
  EXPECT_NE(proxy_.Data(), nullptr);
  EXPECT_EQ(proxy_.GetTableCount(), 0);
}

TEST_F(ProxyTest, EmptyDataSetFailsTheCallWithTheReadersError) {
  sim_.SetCardMisbehaviour(kCard, headoffice::Misbehaviour::EmptyDataSet);
  // Only "index" is checked, because the rest of the wording belongs to the DataSet reader.
  EXPECT_THAT(test::MessageOf([&] { Read(kCard); }), HasSubstr("index"));
}

TEST_F(ProxyTest, SecondCallDropsTheFirstDataSetEvenWhenItFailsBeforeAnyAnswer) {
  struct Case {
    const char* name;
    std::function<void(headoffice::Simulator&, TPellanDotNetDataSet&)> break_it;
  };
  // The gateway rebinds before every call, so its calls also fail while the
  // description is loaded again.
  const std::vector<Case> cases = {
      {"status 404",
       [](headoffice::Simulator& s, TPellanDotNetDataSet&) {
         s.SetMisbehaviour(headoffice::Misbehaviour::NotFound);
       }},
      {"unreachable", [](headoffice::Simulator& s, TPellanDotNetDataSet&) { s.Stop(); }},
      {"rebound, description unreachable",
       [](headoffice::Simulator& s, TPellanDotNetDataSet& p) {
         s.Stop();
         Bind(p, s);
       }},
      {"rebound, description not found",
       [](headoffice::Simulator& s, TPellanDotNetDataSet& p) {
         // The appended "X" makes the description location unknown to the server; the port and
         // service are set again by hand.
         p.SetWSDLLocation(s.WsdlUrl() + "X");
         p.SetPort("VidadArivArovareSoap");
         p.SetService("VidadArivArovare");
       }},
      {"rebound, description without the port",
       [](headoffice::Simulator& s, TPellanDotNetDataSet& p) {
         // The description then loads but lacks the port, so the call fails while the address is
         // resolved.
         s.SetWsdlWithoutPort(true);
         Bind(p, s);
       }},
      {"rebound, no description location",
       [](headoffice::Simulator&, TPellanDotNetDataSet& p) { p.SetWSDLLocation(""); }},
  };
  // Each case builds its own simulator and proxy, so a stopped server or a changed binding in one
  // case cannot affect the next.
  for (const Case& c : cases) {
    headoffice::Simulator sim;
    sim.Start();
    TPellanDotNetDataSet proxy;
    Bind(proxy, sim);
    proxy.Invoke(HeadOfficeInterface(), "GetCardInfo", {{"sCardNo", kCard}});
    // The first call must succeed, so the later checks show that its table was dropped rather than
    // never loaded.
    ASSERT_EQ(proxy.GetTableCount(), 1) << c.name;
    c.break_it(sim, proxy);
    EXPECT_ANY_THROW(proxy.Invoke(HeadOfficeInterface(), "GetCardInfo", {{"sCardNo", kCard}}))
        << c.name;
    // Whatever broke, the earlier DataSet must be gone, and GetTable(0) must throw instead of
    // returning a stale table.
    EXPECT_EQ(proxy.Data(), nullptr) << c.name;
    EXPECT_EQ(proxy.GetTableCount(), 0) << c.name;
    EXPECT_THROW(proxy.GetTable(0), Exception) << c.name;
  }
}

TEST_F(ProxyTest, MalformedAnswerFailsInTheReaderBeforeDecoding) {
  sim_.SetCardMisbehaviour(kCard, headoffice::Misbehaviour::MalformedXml);
  std::string error = test::MessageOf([&] { Read(kCard); });
  // A capital "Line" comes from the DataSet reader's message, which shows that the reader parsed
  // the answer before the client's own decoder saw it.
  EXPECT_THAT(error, HasSubstr("Line"));  // the reader's message, not the client's
  EXPECT_THAT(error, ::testing::Not(HasSubstr("not well-formed XML")));
}

// Mode 1 with ParamName left empty; requests are cleared first, so the empty check covers only the
// refused call.
TEST_F(ProxyTest, SendModeFailsBeforeAnythingIsSent) {
  Read(kCard);
  sim_.ClearRequests();
  proxy_.Mode = 1;
  EXPECT_EQ(test::MessageOf([&] { Read(kCard); }),
            "The SOAP proxy's ParamName is empty: send mode needs the placeholder's name");
  EXPECT_TRUE(sim_.Requests().empty());
  EXPECT_EQ(proxy_.GetTableCount(), 1);  // send mode keeps the held DataSet
}

// Thirty proxies, each on its own thread and with its own card, calling at the
// same time: each must see its own card every time. Run it in the sanitizer
// builds (ThreadSanitizer: -DCB_TSAN=ON; AddressSanitizer: -DCB_SANITIZE=ON).
TEST(ProxyConcurrency, ThirtyProxiesOnThirtyThreads) {
  // Connections stay open longer than a loaded machine may stall a thread:
  // a server that closes an idle connection just as a client takes it again
  // from its pool fails that exchange (Wine's WinHTTP then answers 12152),
  // which is no fault of the proxies.
  headoffice::Simulator::Options options;
  options.keep_alive_seconds = 5;
  headoffice::Simulator sim(options);
  constexpr int kThreads = 30;
  constexpr int kCalls = 10;
  // Each thread's card is "77" plus its index, with a balance of index plus one half: thread 3
  // reads card "773" with balance 3.5. Every card text is distinct.
  for (int i = 0; i < kThreads; ++i) {
    sim.Store().Exec("INSERT INTO pos_czk (vd_card_id, vd_balance) VALUES ('77" +
                     std::to_string(i) + "', " + std::to_string(i) + ".5)");
  }
  // Started after the inserts, so every row exists before any request arrives.
  sim.Start();
  // One slot per thread, written only by its own thread and read after all joins, so no lock is
  // needed.
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // sim and failures are captured by reference and i by value, so each thread keeps its own
    // index.
    threads.emplace_back([&, i] {
      try {
        TPellanDotNetDataSet proxy;
        const std::string card = "77" + std::to_string(i);
        for (int n = 0; n < kCalls; ++n) {
          Bind(proxy, sim);  // the gateway rebinds at every call
          proxy.Invoke(HeadOfficeInterface(), "GetCardInfo", {{"sCardNo", card}});
          // Both the table count and the card id are checked, so an answer meant for another
          // thread's card counts as a failure.
          if (proxy.GetTableCount() != 1 ||
              proxy.GetTable(0)->FieldByName("vd_card_id").AsString() != card) {
            failures[i] = "wrong answer";
            return;
          }
        }
      } catch (const std::exception& e) {
        failures[i] = e.what();
      }
    });
  }
  for (auto& t : threads) t.join();
  // An empty slot means the thread finished all its calls with the right card each time.
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(failures[i], "") << "thread " << i;
}

}  // namespace
}  // namespace cb
