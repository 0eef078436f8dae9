/*
 * Serves an HTTP imitation of the head office's ASMX service for tests. A GET with the query WSDL
 * gets the service description. A POST is matched to an operation by its SOAPAction header, and
 * its body is parsed with pugixml into parameters by local name. A misbehaviour rule, chosen by
 * card number or globally, may then replace, delay or stream the answer. Otherwise Serve answers
 * from the CardStore. Rules, recorded requests and statements and the stopped flag are shared
 * between the server's threads and the test's thread under mutex_, and stopping_ wakes a paused
 * request when Stop runs.
 */
#include "tools/headoffice/HeadOfficeSimulator.h"

// Thirty terminals connect at once: the library's backlog of 5 overflows,
// and every refused connection then waits a second for its SYN to be sent
// again.
#define CPPHTTPLIB_LISTEN_BACKLOG 128
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <pugixml.hpp>
#include <stdexcept>

#include "cardbridge/common/Utf.h"
#include "cardbridge/soap/XmlNames.h"

namespace headoffice {
namespace {

using cb::SameTextAscii;

constexpr const char* kXml = "text/xml; charset=utf-8";

// A request parameter that cannot be read as its type.
class BadParameter : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An xs:double or SQL number as written; nullopt unless the whole text is a
// finite number. Leading and trailing blanks are allowed, as in xs:double.
std::optional<double> ParseNumber(std::string_view text) {
  // from_chars takes no leading '+', so one is removed first: " +12.5 " gives 12.5, while "12abc",
  // "" and "inf" give nullopt.
  text = cb::TrimView(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// An amount in cents as SQLite wrote it, kept within the 32 bits of xs:int.
int32_t Cents(const std::optional<std::string>& text) {
  // A NULL gives 0, and so does unreadable text, because value keeps its 0 when from_chars fails;
  // 3000000000 is clamped to 2147483647.
  if (!text) return 0;
  int64_t value = 0;
  std::from_chars(text->data(), text->data() + text->size(), value);
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// A request parameter's text; empty when the request lacks it.
std::string ParamOf(const std::map<std::string, std::string>& params, const char* name) {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

// The SOAPAction header is usually quoted; only a pair of surrounding quotes is removed, so a lone
// quote stays.
std::string Unquote(std::string text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

}  // namespace

// Holds the httplib server the simulator owns through server_.
struct Simulator::Server {
  httplib::Server http;
};

// Names are compared ignoring ASCII case and the first match wins; an absent header and an empty
// one both give an empty string.
std::string ReceivedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (SameTextAscii(key, name)) return value;
  }
  return {};
}

Simulator::Simulator() : Simulator(Options{}) {}

// The store is opened before the server is built, so a database SQLite refuses throws before any
// route exists.
Simulator::Simulator(Options options)
    : options_(std::move(options)),
      store_(std::make_unique<CardStore>(options_.database)),
      server_(std::make_unique<Server>()) {
  httplib::Server& http = server_->http;
  // Terminals call in parallel and each keeps its connection open: give every
  // connection a thread rather than queueing behind the default few.
  http.new_task_queue = [] { return new httplib::ThreadPool(64); };
  http.set_tcp_nodelay(true);  // else every keep-alive answer waits ~40 ms
  http.set_keep_alive_timeout(options_.keep_alive_seconds);
  // A kept-alive connection serves any number of requests, as an ASMX
  // service's does; the library's default closes it after five.
  http.set_keep_alive_max_count(1000000);
  // The request is recorded before it is handled, so calls that end in a fault are kept too.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    ReceivedRequest received{req.method, req.target, {}, req.body};
    for (const auto& [name, value] : req.headers) received.headers.emplace_back(name, value);
    if (options_.keep_requests) {
      std::lock_guard lock(mutex_);
      requests_.push_back(received);
    }
    Answer answer = Handle(received, req.path);
    res.status = answer.status;
    if (answer.stream == Misbehaviour::None) {
      res.set_content(answer.body, answer.content_type.c_str());
      return;
    }
    // The start of an envelope, then blanks: until the client goes or the
    // server stops, or up to the oversized length.
    auto chunk = std::make_shared<std::string>(64 * 1024, ' ');
    auto start = std::make_shared<std::string>(answer.body);
    if (answer.stream == Misbehaviour::Endless) {
      res.set_chunked_content_provider(
          answer.content_type, [this, chunk, start](size_t offset, httplib::DataSink& sink) {
            // At offset 0 the envelope start goes out first; every call then checks stopped_ and
            // writes one 64 KiB block of blanks, so Stop ends the stream.
            if (offset == 0 && !sink.write(start->data(), start->size())) return false;
            {
              std::lock_guard lock(mutex_);
              if (stopped_) return false;
            }
            return sink.write(chunk->data(), chunk->size());
          });
    } else {
      // The declared length is kOversizedBytes: the start is sent, then blanks, each call writing
      // at most the length asked for, until the client has the whole length or the server stops.
      res.set_content_provider(
          kOversizedBytes, answer.content_type,
          [this, chunk, start](size_t offset, size_t length, httplib::DataSink& sink) {
            {
              std::lock_guard lock(mutex_);
              if (stopped_) return false;
            }
            if (offset < start->size())
              return sink.write(start->data() + offset, std::min(length, start->size() - offset));
            return sink.write(chunk->data(), std::min(length, chunk->size()));
          });
    }
  };
  // Every path for GET and POST reaches the one handler, and Handle answers 404 for the wrong
  // ones.
  http.Get(".*", handler);
  http.Post(".*", handler);
}

Simulator::~Simulator() {
  Stop();
}

// Port 0 binds any free port and answers it; otherwise the given port is bound, and a refusal
// throws.
int Simulator::Start(const std::string& host, int port) {
  host_ = host;
  httplib::Server& http = server_->http;
  if (port == 0) {
    port_ = http.bind_to_any_port(host);
    if (port_ <= 0) throw std::runtime_error("head office simulator: no free port on " + host);
  } else {
    if (!http.bind_to_port(host, port)) {
      throw std::runtime_error("head office simulator: cannot bind " + host + ":" +
                               std::to_string(port));
    }
    port_ = port;
  }
  auto ended = std::make_shared<std::atomic<bool>>(false);
  // The thread uses http by reference; Stop, also run by the destructor, joins it before server_
  // goes away.
  thread_ = std::thread([&http, ended] {
    http.listen_after_bind();
    *ended = true;
  });
  // This cpp-httplib has no wait_until_ready(): poll until the loop runs.
  while (!http.is_running()) {
    // When the loop returns without ever running, the thread is joined and Start throws instead of
    // polling forever.
    if (*ended) {
      thread_.join();
      throw std::runtime_error("head office simulator: the server loop ended at once");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return port_;
}

// stopped_ is set under the lock so streaming providers and Pause see it; nothing here sets it
// back. The joinable check lets Stop run twice, once explicitly and once from the destructor.
void Simulator::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  stopping_.notify_all();
  server_->http.stop();
  if (thread_.joinable()) thread_.join();
}

// Built from the host and port Start used, under the path "/" plus the site name plus
// "/VidadArivArovare.asmx?WSDL".
std::string Simulator::WsdlUrl() const {
  return "http://" + host_ + ":" + std::to_string(port_) + "/" + options_.site +
         "/VidadArivArovare.asmx?WSDL";
}

// A card's rule wins over the global one, so setting None for a card exempts it from a global
// misbehaviour.
void Simulator::SetCardMisbehaviour(const std::string& card_no, Misbehaviour m) {
  std::lock_guard lock(mutex_);
  card_rules_[card_no] = m;
}

void Simulator::SetMisbehaviour(Misbehaviour m) {
  std::lock_guard lock(mutex_);
  global_rule_ = m;
}

// Read by Pause on the next Slow request.
void Simulator::SetSlowDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  slow_delay_ = delay;
}

void Simulator::SetWsdlWithoutPort(bool on) {
  std::lock_guard lock(mutex_);
  wsdl_without_port_ = on;
}

void Simulator::SetDescriptionMisbehaviour(Misbehaviour m) {
  std::lock_guard lock(mutex_);
  description_rule_ = m;
}

void Simulator::SetConnectionAnswer(bool answer) {
  std::lock_guard lock(mutex_);
  connection_answer_ = answer;
}

void Simulator::SetSqlErrorCode(int code) {
  std::lock_guard lock(mutex_);
  sql_error_code_ = code;
}

// A copy, taken under the lock; requests are recorded only when keep_requests is on.
std::vector<ReceivedRequest> Simulator::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> Simulator::Statements() const {
  std::lock_guard lock(mutex_);
  return statements_;
}

// Clears the recorded statements as well as the requests.
void Simulator::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
  statements_.clear();
}

// The wait releases the mutex, so other requests proceed meanwhile; it returns at once when the
// simulator is already stopped.
void Simulator::Pause() {
  std::unique_lock lock(mutex_);
  stopping_.wait_for(lock, slow_delay_, [this] { return stopped_; });
}

// The path is compared exactly and with case; target still holds the query, while path does not.
Simulator::Answer Simulator::Handle(const ReceivedRequest& request, const std::string& path) {
  if (path != "/" + options_.site + "/VidadArivArovare.asmx") {
    return {404, "text/html", "<html><body><h1>404 Not Found</h1></body></html>"};
  }
  if (request.method == "GET") {
    // ASMX accepts the query "WSDL" in any letter case.
    size_t query = request.target.find('?');
    // The whole query must be "wsdl" in some letter case, so "?WSDL" passes and "?wsdl=1" does
    // not.
    if (query == std::string::npos || !SameTextAscii(request.target.substr(query + 1), "wsdl")) {
      return {404, "text/html", "<html><body><h1>404 Not Found</h1></body></html>"};
    }
    // Like ASMX, the address is built from the Host the description was asked of.
    std::string host = request.Header("Host");
    if (host.empty()) host = host_ + ":" + std::to_string(port_);
    bool with_port;
    Misbehaviour rule;
    {
      std::lock_guard lock(mutex_);
      with_port = !wsdl_without_port_;
      rule = description_rule_;
    }
    // Only Endless and Oversized affect the description; any other rule set here is ignored.
    if (rule == Misbehaviour::Endless || rule == Misbehaviour::Oversized)
      return {200, kXml, "<?xml version=\"1.0\" encoding=\"utf-8\"?><wsdl:definitions", rule};
    return {200, kXml, ServiceDescription(options_.name_space, "http://" + host + path, with_port)};
  }
  return HandleCall(request);
}

Simulator::Answer Simulator::HandleCall(const ReceivedRequest& request) {
  auto client_fault = [](const std::string& text) {
    return Answer{500, kXml, FaultAnswer("soap:Client", text)};
  };
  const std::string action = Unquote(request.Header("SOAPAction"));
  const OperationInfo* op = nullptr;
  // There is no break, so the last match would win; the nine names differ, so at most one matches.
  for (const OperationInfo& candidate : Operations()) {
    if (SoapActionOf(options_.name_space, candidate.name) == action) op = &candidate;
  }
  if (!op) {
    return client_fault("Server did not recognize the value of HTTP Header SOAPAction: " + action +
                        ".");
  }

  pugi::xml_document doc;
  if (!doc.load_buffer(request.body.data(), request.body.size())) {
    return client_fault(
        "Server was unable to read request. ---> There is an error in XML document.");
  }
  // Without an envelope or a Body, call is a null node and the check below refuses it.
  pugi::xml_node body =
      cb::soap::FindChild(doc.document_element(), cb::soap::kSoapEnvelopeNs, "Body");
  pugi::xml_node call = cb::soap::FirstChildElement(body);
  if (!cb::soap::IsElement(call, options_.name_space, op->name)) {
    return client_fault(
        "Server was unable to read request. ---> There is an error in XML document. ---> <" +
        std::string(cb::soap::LocalName(call.name())) + " xmlns='" + cb::soap::NamespaceOf(call) +
        "'> was not expected.");
  }
  std::map<std::string, std::string> params;
  // Only direct child elements count, by local name whatever their namespace; a repeated parameter
  // keeps the last text.
  for (pugi::xml_node p = call.first_child(); p; p = p.next_sibling()) {
    if (p.type() == pugi::node_element) {
      params[std::string(cb::soap::LocalName(p.name()))] = p.text().get();
    }
  }

  const Misbehaviour m = RuleFor(std::string(op->name), params);
  switch (m) {
    case Misbehaviour::Fault:
      return {500, kXml,
              FaultAnswer("soap:Server",
                          "Server was unable to process request. ---> Simulated "
                          "failure of " +
                              std::string(op->name))};
    case Misbehaviour::MalformedXml: {
      std::string cut = ValueAnswer(options_.name_space, op->name, "true");
      // Half of a valid envelope, which never closes its elements.
      return {200, kXml, cut.substr(0, cut.size() / 2)};
    }
    case Misbehaviour::NotFound:
      return {404, "text/html", "<html><body><h1>404 Not Found</h1></body></html>"};
    case Misbehaviour::Endless:
    case Misbehaviour::Oversized:
      // Only the envelope's start; the handler streams the rest.
      return {200, kXml, "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope", m};
    case Misbehaviour::Slow:
      // After the pause the call is served as usual.
      Pause();
      break;
    // NoTable, EmptyDataSet and TwoTables go on to Serve, where Read applies them.
    default:
      break;
  }

  try {
    return Serve(std::string(op->name), params, m);
  } catch (const BadParameter& e) {
    return client_fault(
        "Server was unable to read request. ---> There is an error in XML document. ---> " +
        std::string(e.what()));
  } catch (const std::exception& e) {
    return {500, kXml,
            FaultAnswer("soap:Server",
                        std::string("Server was unable to process request. ---> ") + e.what())};
  }
}

// Candidates are the sCardNo parameter and, for ExecRemoteSQL only, the string literals in the
// SQL; the first candidate with a rule decides, else the global rule.
Misbehaviour Simulator::RuleFor(const std::string& operation,
                                const std::map<std::string, std::string>& params) const {
  std::vector<std::string> cards;
  if (auto it = params.find("sCardNo"); it != params.end()) cards.push_back(it->second);
  if (auto it = params.find("SQL"); it != params.end() && operation == "ExecRemoteSQL") {
    for (std::string& literal : StringLiterals(it->second)) cards.push_back(std::move(literal));
  }
  std::lock_guard lock(mutex_);
  for (const std::string& card : cards) {
    if (auto rule = card_rules_.find(card); rule != card_rules_.end()) return rule->second;
  }
  return global_rule_;
}

Simulator::Answer Simulator::Serve(const std::string& operation,
                                   const std::map<std::string, std::string>& params,
                                   Misbehaviour m) {
  auto param = [&](const char* name) { return ParamOf(params, name); };
  if (operation == "GetConnection") {
    std::lock_guard lock(mutex_);
    return {200, kXml,
            ValueAnswer(options_.name_space, operation, connection_answer_ ? "true" : "false")};
  }
  if (operation == "GetCardInfo" || operation == "GetNewCardInfo" || operation == "GetVipInfo" ||
      operation == "GetCardDataSet") {
    return Read(operation, params, m);
  }
  // A failing statement answers the configured error code instead of a fault; otherwise
  // RunStatement's 1, 0 or -1.
  if (operation == "ExecRemoteSQL") {
    int answer;
    try {
      answer = RunStatement(param("SQL"));
    } catch (const std::runtime_error&) {
      std::lock_guard lock(mutex_);
      answer = sql_error_code_;
    }
    return {200, kXml, ValueAnswer(options_.name_space, operation, std::to_string(answer))};
  }
  if (operation == "ChangeCardStatus") {
    const std::string sql = param("sRemoteSql");
    bool changed = false;
    try {
      // An empty statement answers false without running; any changed row, or a passing
      // WriteVipAcc, answers true, and an error answers false.
      changed = !sql.empty() && RunStatement(sql) == 1;
    } catch (const std::runtime_error&) {
      changed = false;
    }
    return {200, kXml, ValueAnswer(options_.name_space, operation, changed ? "true" : "false")};
  }
  if (operation == "WriteCardSale") return WriteCardSale(params);
  if (operation == "GetBusinessInfo")
    return {200, kXml, BytesAnswer(options_.name_space, operation, kBusinessInfo)};
  // Not reached for the nine operations of Operations(), which Serve handles one by one.
  throw std::logic_error(operation + " has no handler");
}

int Simulator::RunStatement(const std::string& sql) {
  {
    std::lock_guard lock(mutex_);
    // Recorded before running, so statements that fail are kept too.
    statements_.push_back(sql);
  }
  // SQLite has no stored procedures: the head office's procedure is emulated.
  if (std::optional<ProcedureCall> call = ParseProcedureCall(sql)) {
    if (!SameTextAscii(call->name, "WriteVipAcc")) {
      throw SqlSyntaxError("Could not find stored procedure '" + call->name + "'.");
    }
    return WriteVipAcc(call->arguments);
  }
  // Any changed row answers 1: an UPDATE of three rows gives 1, a SELECT gives 0.
  return store_->Exec(sql) > 0 ? 1 : 0;
}

int Simulator::WriteVipAcc(const std::vector<ProcedureArgument>& arguments) {
  if (arguments.size() != 4) {
    throw SqlSyntaxError("Procedure or function WriteVipAcc expects 4 arguments, " +
                         std::to_string(arguments.size()) + " given.");
  }
  for (size_t i = 0; i < 3; ++i) {
    if (!arguments[i].is_text) {
      throw SqlSyntaxError("WriteVipAcc: argument " + std::to_string(i + 1) + " is not a text.");
    }
  }
  // The points must be a number, not a quoted text.
  const std::optional<double> points =
      arguments[3].is_text ? std::nullopt : ParseNumber(arguments[3].value);
  if (!points) throw SqlSyntaxError("WriteVipAcc: the points are not a number.");
  if (*points < 0) return -1;  // a deduction never adds points
  // One statement, so that two deductions at once cannot both pass the check.
  const DataTable changed =
      store_->Query("t",
                    "UPDATE pos_hyk SET vd_vip_cur_acc_amount = vd_vip_cur_acc_amount - ?2 "
                    "WHERE vd_card_id = ?1 AND vd_vip_cur_acc_amount >= ?2 RETURNING vd_card_id",
                    {arguments[0].value, *points});
  // RETURNING tells whether a row was changed: with 12 points, deducting 5 leaves 7 and answers 1,
  // while deducting 20, or naming an unknown card, answers -1.
  return changed.rows.empty() ? -1 : 1;
}

Simulator::Answer Simulator::WriteCardSale(const std::map<std::string, std::string>& params) {
  auto param = [&](const char* name) { return ParamOf(params, name); };
  const std::optional<double> amount = ParseNumber(param("fSaleAmt"));
  // A thrown BadParameter becomes a soap:Client fault in HandleCall.
  if (!amount) throw BadParameter("Input string was not in a correct format.");
  const std::string card = param("sCardNo");
  // Checked and changed in one statement, as the deduction of points is.
  const DataTable sold = store_->Query("t",
                                       "UPDATE pos_czk SET vd_balance = round(vd_balance - ?2, 2) "
                                       "WHERE vd_card_id = ?1 AND vd_balance >= ?2 "
                                       "RETURNING CAST(round(vd_balance * 100) AS INTEGER)",
                                       {card, *amount});
  std::vector<int32_t> answer;
  if (!sold.rows.empty()) {
    // The new balance in cents: 1280.50 less 80.25 gives {1, 120025}.
    answer = {1, Cents(sold.rows[0][0])};
  } else {
    const DataTable held = store_->Query(
        "t", "SELECT CAST(round(vd_balance * 100) AS INTEGER) FROM pos_czk WHERE vd_card_id = ?1",
        {card});
    // An unknown card gives {0, 0}; a short balance gives -1 and the held cents, so card
    // 8800000000005678 with 0 gives {-1, 0}.
    answer = held.rows.empty() ? std::vector<int32_t>{0, 0}
                               : std::vector<int32_t>{-1, Cents(held.rows[0][0])};
  }
  return {200, kXml, IntArrayAnswer(options_.name_space, "WriteCardSale", answer)};
}

Simulator::Answer Simulator::Read(const std::string& operation,
                                  const std::map<std::string, std::string>& params,
                                  Misbehaviour m) {
  // NoTable answers an empty Result element, with neither schema nor diffgram.
  if (m == Misbehaviour::NoTable)
    return {200, kXml, ValueAnswer(options_.name_space, operation, "")};
  auto param = [&](const char* name) { return ParamOf(params, name); };
  std::vector<DataTable> tables;
  if (operation == "GetCardInfo") {
    tables.push_back(
        store_->Query("Table", "SELECT * FROM pos_czk WHERE vd_card_id = ?1", {param("sCardNo")}));
  } else if (operation == "GetNewCardInfo") {
    // A wrong password yields no rows, which becomes a diffgram without data.
    tables.push_back(
        store_->Query("Table", "SELECT * FROM pos_czk WHERE vd_card_id = ?1 AND vd_password = ?2",
                      {param("sCardNo"), param("sPassWord")}));
  } else if (operation == "GetVipInfo") {
    tables.push_back(
        store_->Query("Table", "SELECT * FROM pos_hyk WHERE vd_card_id = ?1", {param("sCardNo")}));
  } else {
    tables.push_back(store_->Query("Table", "SELECT * FROM pos_czk ORDER BY vd_card_id", {}));
  }
  // The rows are cleared but the columns stay, so the schema is still written.
  if (m == Misbehaviour::EmptyDataSet) tables[0].rows.clear();
  if (m == Misbehaviour::TwoTables) {
    // Adds the first member card as a second table "Table1".
    tables.push_back(
        store_->Query("Table1", "SELECT * FROM pos_hyk ORDER BY vd_card_id LIMIT 1", {}));
  }
  return {200, kXml, DataSetAnswer(options_.name_space, operation, tables)};
}

}  // namespace headoffice
