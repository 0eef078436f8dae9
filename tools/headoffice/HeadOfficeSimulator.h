// A stand-in for the head office's SOAP service VidadArivArovare, for tests and
// the demo. It serves the service description at
//   /<site>/VidadArivArovare.asmx?WSDL
// (its soap:address pointing back at itself) and answers GetConnection (true)
// and the three read operations GetCardInfo, GetNewCardInfo and GetVipInfo with
// .NET DataSets from its card store, as an ASMX service writes them. A card
// that is not found gives a DataSet without rows. The other operations answer
// a SOAP fault for now. Requests whose SOAPAction or body do not match an
// operation get the fault an ASMX service gives.
//
// It can be told to misbehave, per card number (the sCardNo parameter) or for
// every call, and it keeps every request it received.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/headoffice/CardStore.h"

namespace headoffice {

enum class Misbehaviour {
  None,
  Fault,         // HTTP 500 with a SOAP fault "Server was unable to process request. ---> ..."
  MalformedXml,  // HTTP 200 with a cut-off envelope
  EmptyDataSet,  // a read answers a DataSet whose table has no rows
  TwoTables,     // a read answers two tables: "Table" (the card) and "Table1" (a member card)
  Slow,          // the answer comes after the slow delay (see SetSlowDelay)
  NotFound,      // HTTP 404 with an HTML page
};

// One request as it arrived.
struct ReceivedRequest {
  std::string method;
  std::string target;  // path with its query, as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (ASCII case ignored), or empty.
  std::string Header(const std::string& name) const;
};

class Simulator {
 public:
  struct Options {
    std::string site = "VuvUza";        // the web site name in the URL path
    std::string database = ":memory:";  // SQLite card store
  };

  Simulator();
  explicit Simulator(Options options);
  ~Simulator();  // stops serving
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Starts serving on host:port in a thread of its own (port 0: any free
  // port) and answers the bound port once it accepts connections. Throws
  // std::runtime_error when the port cannot be bound.
  int Start(const std::string& host = "127.0.0.1", int port = 0);
  // Stops serving; a slow answer in progress is cut short. Safe to call twice.
  void Stop();

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>/<site>/VidadArivArovare.asmx?WSDL"
  std::string WsdlUrl() const;
  const std::string& Site() const { return options_.site; }

  CardStore& Store() { return *store_; }

  void SetCardMisbehaviour(const std::string& card_no, Misbehaviour m);
  void SetMisbehaviour(Misbehaviour m);                // for every call without a card rule
  void SetSlowDelay(std::chrono::milliseconds delay);  // default 2 s
  void SetWsdlWithoutPort(bool on);                    // the description lacks the SOAP 1.1 port
  void SetConnectionAnswer(bool answer);               // what GetConnection answers (true)

  std::vector<ReceivedRequest> Requests() const;
  void ClearRequests();

 private:
  struct Server;
  struct Answer {
    int status = 200;
    std::string content_type;
    std::string body;
  };
  Answer Handle(const ReceivedRequest& request, const std::string& path);
  Answer HandleCall(const ReceivedRequest& request);
  Answer Read(const std::string& operation, const std::map<std::string, std::string>& params,
              Misbehaviour m);
  void Pause();

  Options options_;
  std::unique_ptr<CardStore> store_;
  std::unique_ptr<Server> server_;
  std::thread thread_;
  std::string host_ = "127.0.0.1";
  int port_ = 0;

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable stopping_;
  bool stopped_ = false;
  std::map<std::string, Misbehaviour> card_rules_;
  Misbehaviour global_rule_ = Misbehaviour::None;
  std::chrono::milliseconds slow_delay_{2000};
  bool wsdl_without_port_ = false;
  bool connection_answer_ = true;
  std::vector<ReceivedRequest> requests_;
};

}  // namespace headoffice
