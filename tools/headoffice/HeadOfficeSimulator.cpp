#include "tools/headoffice/HeadOfficeSimulator.h"

#include <httplib.h>

#include <atomic>
#include <pugixml.hpp>
#include <stdexcept>

#include "cardbridge/soap/XmlNames.h"

namespace headoffice {
namespace {

constexpr const char* kXml = "text/xml; charset=utf-8";

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string Unquote(std::string text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

}  // namespace

struct Simulator::Server {
  httplib::Server http;
};

std::string ReceivedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (SameTextAscii(key, name)) return value;
  }
  return {};
}

Simulator::Simulator() : Simulator(Options{}) {}

Simulator::Simulator(Options options)
    : options_(std::move(options)),
      store_(std::make_unique<CardStore>(options_.database)),
      server_(std::make_unique<Server>()) {
  httplib::Server& http = server_->http;
  // Terminals call in parallel and each keeps its connection open: give every
  // connection a thread rather than queueing behind the default few.
  http.new_task_queue = [] { return new httplib::ThreadPool(64); };
  http.set_tcp_nodelay(true);  // else every keep-alive answer waits ~40 ms
  // Stop waits for the threads of open connections, each of which waits out
  // the keep-alive time: keep it short so that tests stop promptly.
  http.set_keep_alive_timeout(1);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    ReceivedRequest received{req.method, req.target, {}, req.body};
    for (const auto& [name, value] : req.headers) received.headers.emplace_back(name, value);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(received);
    }
    Answer answer = Handle(received, req.path);
    res.status = answer.status;
    res.set_content(answer.body, answer.content_type.c_str());
  };
  http.Get(".*", handler);
  http.Post(".*", handler);
}

Simulator::~Simulator() {
  Stop();
}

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
  thread_ = std::thread([&http, ended] {
    http.listen_after_bind();
    *ended = true;
  });
  // This cpp-httplib has no wait_until_ready(): poll until the loop runs.
  while (!http.is_running()) {
    if (*ended) {
      thread_.join();
      throw std::runtime_error("head office simulator: the server loop ended at once");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return port_;
}

void Simulator::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  stopping_.notify_all();
  server_->http.stop();
  if (thread_.joinable()) thread_.join();
}

std::string Simulator::WsdlUrl() const {
  return "http://" + host_ + ":" + std::to_string(port_) + "/" + options_.site +
         "/VidadArivArovare.asmx?WSDL";
}

void Simulator::SetCardMisbehaviour(const std::string& card_no, Misbehaviour m) {
  std::lock_guard lock(mutex_);
  card_rules_[card_no] = m;
}

void Simulator::SetMisbehaviour(Misbehaviour m) {
  std::lock_guard lock(mutex_);
  global_rule_ = m;
}

void Simulator::SetSlowDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  slow_delay_ = delay;
}

void Simulator::SetWsdlWithoutPort(bool on) {
  std::lock_guard lock(mutex_);
  wsdl_without_port_ = on;
}

void Simulator::SetConnectionAnswer(bool answer) {
  std::lock_guard lock(mutex_);
  connection_answer_ = answer;
}

std::vector<ReceivedRequest> Simulator::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void Simulator::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void Simulator::Pause() {
  std::unique_lock lock(mutex_);
  stopping_.wait_for(lock, slow_delay_, [this] { return stopped_; });
}

Simulator::Answer Simulator::Handle(const ReceivedRequest& request, const std::string& path) {
  if (path != "/" + options_.site + "/VidadArivArovare.asmx") {
    return {404, "text/html", "<html><body><h1>404 Not Found</h1></body></html>"};
  }
  if (request.method == "GET") {
    // ASMX accepts the query "WSDL" in any letter case.
    size_t query = request.target.find('?');
    if (query == std::string::npos || !SameTextAscii(request.target.substr(query + 1), "wsdl")) {
      return {404, "text/html", "<html><body><h1>404 Not Found</h1></body></html>"};
    }
    // Like ASMX, the address is built from the Host the description was asked of.
    std::string host = request.Header("Host");
    if (host.empty()) host = host_ + ":" + std::to_string(port_);
    bool with_port;
    {
      std::lock_guard lock(mutex_);
      with_port = !wsdl_without_port_;
    }
    return {200, kXml, ServiceDescription("http://" + host + path, with_port)};
  }
  return HandleCall(request);
}

Simulator::Answer Simulator::HandleCall(const ReceivedRequest& request) {
  auto client_fault = [](const std::string& text) {
    return Answer{500, kXml, FaultAnswer("soap:Client", text)};
  };
  const std::string action = Unquote(request.Header("SOAPAction"));
  const OperationInfo* op = nullptr;
  for (const OperationInfo& candidate : Operations()) {
    if (SoapActionOf(candidate.name) == action) op = &candidate;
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
  pugi::xml_node body =
      cb::soap::FindChild(doc.document_element(), cb::soap::kSoapEnvelopeNs, "Body");
  pugi::xml_node call = cb::soap::FirstChildElement(body);
  if (!cb::soap::IsElement(call, kServiceNamespace, op->name)) {
    return client_fault(
        "Server was unable to read request. ---> There is an error in XML document. ---> <" +
        std::string(cb::soap::LocalName(call.name())) + " xmlns='" + cb::soap::NamespaceOf(call) +
        "'> was not expected.");
  }
  std::map<std::string, std::string> params;
  for (pugi::xml_node p = call.first_child(); p; p = p.next_sibling()) {
    if (p.type() == pugi::node_element) {
      params[std::string(cb::soap::LocalName(p.name()))] = p.text().get();
    }
  }

  Misbehaviour m;
  bool connection_answer;
  {
    std::lock_guard lock(mutex_);
    auto rule = params.count("sCardNo") ? card_rules_.find(params["sCardNo"]) : card_rules_.end();
    m = rule != card_rules_.end() ? rule->second : global_rule_;
    connection_answer = connection_answer_;
  }
  switch (m) {
    case Misbehaviour::Fault:
      return {500, kXml,
              FaultAnswer("soap:Server",
                          "Server was unable to process request. ---> Simulated "
                          "failure of " +
                              std::string(op->name))};
    case Misbehaviour::MalformedXml: {
      std::string cut = ValueAnswer(op->name, "true");
      return {200, kXml, cut.substr(0, cut.size() / 2)};
    }
    case Misbehaviour::NotFound:
      return {404, "text/html", "<html><body><h1>404 Not Found</h1></body></html>"};
    case Misbehaviour::Slow:
      Pause();
      break;
    default:
      break;
  }

  if (op->name == "GetConnection") {
    return {200, kXml, ValueAnswer(op->name, connection_answer ? "true" : "false")};
  }
  if (op->name == "GetCardInfo" || op->name == "GetNewCardInfo" || op->name == "GetVipInfo") {
    try {
      return Read(std::string(op->name), params, m);
    } catch (const std::exception& e) {
      return {500, kXml,
              FaultAnswer("soap:Server",
                          std::string("Server was unable to process request. ---> ") + e.what())};
    }
  }
  return {
      500, kXml,
      FaultAnswer("soap:Server", "Server was unable to process request. ---> " +
                                     std::string(op->name) + " is not served by this simulator")};
}

Simulator::Answer Simulator::Read(const std::string& operation,
                                  const std::map<std::string, std::string>& params,
                                  Misbehaviour m) {
  auto param = [&](const char* name) {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
  };
  std::vector<DataTable> tables;
  if (operation == "GetCardInfo") {
    tables.push_back(
        store_->Query("Table", "SELECT * FROM card WHERE vd_card_id = ?1", {param("sCardNo")}));
  } else if (operation == "GetNewCardInfo") {
    tables.push_back(store_->Query("Table",
                                   "SELECT * FROM card WHERE vd_card_id = ?1 AND vd_password = ?2",
                                   {param("sCardNo"), param("sPassWord")}));
  } else {
    tables.push_back(
        store_->Query("Table", "SELECT * FROM vip_card WHERE vd_card_id = ?1", {param("sCardNo")}));
  }
  if (m == Misbehaviour::EmptyDataSet) tables[0].rows.clear();
  if (m == Misbehaviour::TwoTables) {
    tables.push_back(
        store_->Query("Table1", "SELECT * FROM vip_card ORDER BY vd_card_id LIMIT 1", {}));
  }
  return {200, kXml, DataSetAnswer(operation, tables)};
}

}  // namespace headoffice
