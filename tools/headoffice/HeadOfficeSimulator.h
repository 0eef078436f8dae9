// A stand-in for the head office's SOAP service VidadArivArovare, for tests and
// the demo. It serves the service description at
//   /<site>/VidadArivArovare.asmx?WSDL
// (its soap:address pointing back at itself; its targetNamespace the one of
// Options, by default kServiceNamespace) and answers the nine operations
// from its card store (see CardStore.h for the seeded cards), as an ASMX
// service writes them:
//   GetConnection     true (see SetConnectionAnswer)
//   GetCardInfo, GetNewCardInfo, GetVipInfo
//                     a DataSet of the card's row in pos_czk (by number, and
//                     password for GetNewCardInfo) or pos_hyk; a card that is
//                     not found gives a DataSet without rows
//   GetCardDataSet    a DataSet of every row of pos_czk
//   ExecRemoteSQL     runs SQL exactly as received, Branch and PW unchecked:
//                     1 when it changed a row, 0 when it changed none, the SQL
//                     error code (see SetSqlErrorCode) when it fails. The call
//                     form  Exec WriteVipAcc 'card','branch','operator',points
//                     is the head office's point deduction: it takes the points
//                     from pos_hyk.vd_vip_cur_acc_amount and answers 1, or -1
//                     when the card is missing, holds fewer points, or the
//                     points are negative; any other EXEC is an SQL error
//   ChangeCardStatus  runs sRemoteSql as ExecRemoteSQL does; true when it
//                     answered 1, false for an empty statement, no change, -1,
//                     or an SQL error (sCardNo, iMode, sOperNo are not used)
//   WriteCardSale     takes fSaleAmt from the card's vd_balance (a negative
//                     amount adds to it) and answers [1, new balance in cents];
//                     [-1, balance in cents] when the balance is too low (left
//                     unchanged), [0, 0] when the card is missing
//   GetBusinessInfo   the bytes of kBusinessInfo
// Requests whose SOAPAction or body do not match an operation, or whose
// parameters cannot be read, get the fault an ASMX service gives.
//
// It can be told to misbehave, per card number or for every call, and it keeps
// every request it received and every statement it ran.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/headoffice/AsmxMessages.h"
#include "tools/headoffice/CardStore.h"
#include "tools/headoffice/SqlText.h"

namespace headoffice {

enum class Misbehaviour {
  None,
  Fault,         // HTTP 500 with a SOAP fault "Server was unable to process request. ---> ..."
  MalformedXml,  // HTTP 200 with a cut-off envelope
  EmptyDataSet,  // a read answers a DataSet whose table has no rows
  TwoTables,     // a read answers two tables: "Table" (the card) and "Table1" (a member card)
  Slow,          // the answer comes after the slow delay (see SetSlowDelay)
  NotFound,      // HTTP 404 with an HTML page
  NoTable,       // a read answers an empty result: no DataSet, so no table
  Endless,       // HTTP 200 whose body never ends (until the client goes or the server stops)
  Oversized,     // HTTP 200 announcing and sending kOversizedBytes of body
};

// The length of an Oversized answer: far beyond what any client should take.
inline constexpr size_t kOversizedBytes = 200u * 1024 * 1024;

// What GetBusinessInfo answers, as bytes.
inline constexpr std::string_view kBusinessInfo = "VidadArivArovare head office simulator";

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
    // The service's namespace: the description's targetNamespace, the
    // namespace that requests must use and answers carry, and the stem of
    // every soapAction.
    std::string name_space{kServiceNamespace};
    // Whether Requests() keeps what arrives; a benchmark's millions of
    // requests need not be kept.
    bool keep_requests = true;
    // How long an idle kept-alive connection stays open. Short, since Stop
    // waits for every open connection's thread to wait it out.
    int keep_alive_seconds = 1;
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
  const std::string& Namespace() const { return options_.name_space; }

  CardStore& Store() { return *store_; }

  // A call is of a card when its sCardNo parameter is that card number or,
  // for ExecRemoteSQL, when a string literal of its statement is: the rule
  // of the first such card that has one applies. A card's rule, None
  // included, takes the place of the rule for every call.
  void SetCardMisbehaviour(const std::string& card_no, Misbehaviour m);
  void SetMisbehaviour(Misbehaviour m);                // for every call without a card rule
  void SetSlowDelay(std::chrono::milliseconds delay);  // default 2 s
  void SetWsdlWithoutPort(bool on);                    // the description lacks the SOAP 1.1 port
  // How the description is served: None (as it is), Endless or Oversized.
  void SetDescriptionMisbehaviour(Misbehaviour m);
  void SetConnectionAnswer(bool answer);  // what GetConnection answers (true)
  // What ExecRemoteSQL answers when its statement fails (0, "writing failed").
  void SetSqlErrorCode(int code);

  // Every request received, in order of arrival (none unless
  // Options::keep_requests).
  std::vector<ReceivedRequest> Requests() const;
  // The statements ExecRemoteSQL and ChangeCardStatus ran, as received and in
  // order, those that failed included. A misbehaving call runs nothing.
  std::vector<std::string> Statements() const;
  // Forgets the requests and the statements.
  void ClearRequests();

 private:
  struct Server;
  struct Answer {
    int status = 200;
    std::string content_type;
    std::string body;
    Misbehaviour stream = Misbehaviour::None;  // Endless or Oversized: body is only the start
  };
  Answer Handle(const ReceivedRequest& request, const std::string& path);
  Answer HandleCall(const ReceivedRequest& request);
  Answer Serve(const std::string& operation, const std::map<std::string, std::string>& params,
               Misbehaviour m);
  Answer Read(const std::string& operation, const std::map<std::string, std::string>& params,
              Misbehaviour m);
  Answer WriteCardSale(const std::map<std::string, std::string>& params);
  // Runs one received statement; answers 1, 0 or -1 as described above.
  // Throws std::runtime_error when it fails.
  int RunStatement(const std::string& sql);
  int WriteVipAcc(const std::vector<ProcedureArgument>& arguments);
  Misbehaviour RuleFor(const std::string& operation,
                       const std::map<std::string, std::string>& params) const;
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
  Misbehaviour description_rule_ = Misbehaviour::None;
  bool connection_answer_ = true;
  int sql_error_code_ = 0;
  std::vector<ReceivedRequest> requests_;
  std::vector<std::string> statements_;
};

}  // namespace headoffice
