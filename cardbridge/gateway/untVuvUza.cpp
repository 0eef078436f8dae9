#include "cardbridge/gateway/untVuvUza.h"

#include <atomic>
#include <functional>
#include <optional>
#include <unordered_map>

#include "cardbridge/common/Error.h"
#include "cardbridge/common/FloatText.h"
#include "cardbridge/common/FormatSettings.h"
#include "cardbridge/common/Utf.h"
#include "cardbridge/gateway/HeadOfficeBinding.h"
#include "cardbridge/gateway/VidadArivArovare.h"
#include "cardbridge/gateway/untGLOBAL.h"
#include "cardbridge/gateway/untMainDM.h"
#include "platform/CodePage.h"

namespace cb::gateway {

// Components of one kind by name, letter case ignored. The names are fixed
// when the object is made, so one map serves every lookup; the first
// component of a name wins, as a search in component order would find it.
template <typename T>
class TVuvUza::ByName {
 public:
  void Add(const std::string& name, T* component) { map_.emplace(AsciiLower(name), component); }
  T* Find(std::string_view name) const {
    const auto it = map_.find(AsciiLower(name));
    return it == map_.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<std::string, T*> map_;
};

namespace {

constexpr char kCardProxy[] = "HTTPRIO";
constexpr char kVipProxy[] = "vipHTTPRIO";
constexpr char kCardDataSet[] = "dtGetCardInfo";
constexpr char kVipDataSet[] = "dtGetVipInfo";
constexpr char kCardProvider[] = "dsGetCardInfo";
constexpr char kVipProvider[] = "dsGetVipInfo";
constexpr char kCardFile[] = "pos_czk.adtg";
constexpr char kVipFile[] = "pos_hyk.adtg";

// The fields of a member result data set, whatever else its file holds.
const std::vector<AdoColumn>& VipFields() {
  static const std::vector<AdoColumn> fields = {
      {"vd_card_id", AdoFieldType::FixedChar, 20},     {"vd_vip_cons_amount", AdoFieldType::Float},
      {"vd_vip_cur_cons_amount", AdoFieldType::Float}, {"vd_vip_acc_amount", AdoFieldType::Float},
      {"vd_vip_cur_acc_amount", AdoFieldType::Float},
  };
  return fields;
}

// One advance of a slot ring 0..last: range test, increment and read in one
// indivisible step, so that no caller ever sees a number outside the ring.
int32_t AdvanceRing(std::atomic<int32_t>& counter, int32_t last) {
  int32_t current = counter.load(std::memory_order_relaxed);
  int32_t next;
  do {
    next = current > last - 1 || current < -1 ? 0 : current + 1;
  } while (!counter.compare_exchange_weak(current, next, std::memory_order_relaxed));
  return next;
}

std::string U8(const WideString& text) {
  return Utf16ToUtf8(text);
}

std::string Code(int32_t code) {
  return std::to_string(code);
}

// A terminal's text as the content of an SQL string literal: every single
// quote doubled, so that the text stays one literal whatever it holds.
std::string SqlLiteralText(const WideString& text) {
  std::string out;
  for (const char c : U8(text)) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

// The outer frame of every call: what no handler of the call catches ends it
// as a failing call with the message.
template <typename Work>
void ComCall(Work&& work) {
  try {
    work();
  } catch (const ComError&) {
    throw;
  } catch (const std::exception& e) {
    throw ComError(E_UNEXPECTED_HR, e.what());
  } catch (...) {
    throw ComError(E_UNEXPECTED_HR, "Unexpected exception");
  }
}

enum class AnswerTexts { None, Sale, Deduction };

// The log text of a head-office answer to a card sale or a point deduction;
// null when the code has none.
const char* AnswerText(AnswerTexts texts, int32_t code) {
  if (texts == AnswerTexts::None) return nullptr;
  switch (code) {
    case -1:
      return texts == AnswerTexts::Deduction ? "积分冲减失败，原因请查询总部操作员日志！" : nullptr;
    case 0:
      return "写卡失败！";
    case 1:
      return "写卡成功！";
    case 2:
      return "没有设置写卡机构或传输密码！";
    case 3:
      return "解密机构编码出错！";
    case 4:
      return "解密传输密码出错！";
    case 5:
      return "解密机构编码或解密传输密码空值！";
    case 6:
      return "解密机构编码长度不正确！";
    case 7:
      return "写卡机构的传输密码和总部该机构的传输密码不一致！";
    default:
      return nullptr;
  }
}

// Copies the received table's current record into a new record of the result
// data set: every field takes the value of the first received field of the
// same name (letter case ignored); a field the table lacks stays empty.
void CopyRecord(tDNdataSetTable& from, TADODataSet& to) {
  to.Append();
  // The fields mostly follow the received columns in their order: the column
  // after the last one found is tried first. Column names are unique, letter
  // case ignored, so the guess finds no other column than the search would.
  const std::vector<FieldDef>& columns = from.FieldDefs();
  int k = -1;
  for (int f = 0; f < to.FieldCount(); ++f) {
    const std::string& name = to.FieldDefAt(f).name;
    const size_t next = static_cast<size_t>(k + 1);
    k = next < columns.size() && SameTextAscii(columns[next].name, name)
            ? static_cast<int>(next)
            : from.IndexOfFieldDef(name);
    if (k >= 0) to.SetFieldValue(f, from.FieldValue(k));
  }
  to.Post();
}

}  // namespace

struct TVuvUza::ReadCall {
  int32_t (*next_slot)();
  const char* proxy_prefix;
  const char* data_set_prefix;
  const char* caption;
  std::function<void(VidadArivArovareSoap&)> operation;
};

struct TVuvUza::WriteCall {
  int32_t (*next_slot)();
  const char* proxy_prefix;
  const char* caption;
  const char* failure_label;
  const char* answer_label;
  AnswerTexts texts;
  std::string request_line;
  std::string statement;
};

TVuvUza::TVuvUza(std::shared_ptr<platform::HttpTransport> transport)
    : proxy_names_(std::make_unique<ByName<TPellanDotNetDataSet>>()),
      data_set_names_(std::make_unique<ByName<TADODataSet>>()),
      provider_names_(std::make_unique<ByName<TDataSetProvider>>()) {
  if (!transport) transport = platform::MakeHttpTransport();
  TMainDM* const data_module = MainDM.load();
  platform::DbConnection* connection = data_module ? data_module->ADOConnection1.get() : nullptr;
  auto add_slot = [&](const char* proxy, const char* data_set, const char* provider, int n,
                      bool vip) {
    const std::string number = std::to_string(n);
    auto& rio = proxies_.emplace_back(std::make_unique<TPellanDotNetDataSet>(transport));
    proxy_names_->Add(proxy + number, rio.get());
    auto& dt = data_sets_.emplace_back(std::make_unique<TADODataSet>(data_set + number));
    dt->Connection = connection;
    if (vip)
      for (const AdoColumn& field : VipFields()) dt->DeclareField(field);
    data_set_names_->Add(dt->Name(), dt.get());
    auto& ds = providers_.emplace_back(std::make_unique<TDataSetProvider>(provider + number, *dt));
    provider_names_->Add(ds->Name(), ds.get());
  };
  for (int n = 0; n < kCardSlots; ++n) add_slot(kCardProxy, kCardDataSet, kCardProvider, n, false);
  for (int n = 0; n < kVipSlots; ++n) add_slot(kVipProxy, kVipDataSet, kVipProvider, n, true);
  RemoteDataModuleCreate();
}

TVuvUza::~TVuvUza() = default;

int32_t TVuvUza::NextCardSlot() {
  return AdvanceRing(CardSlot, kCardSlots - 1);
}

int32_t TVuvUza::NextVipSlot() {
  return AdvanceRing(VipSlot, kVipSlots - 1);
}

void TVuvUza::RemoteDataModuleCreate() {
  const std::string folder = AppPath.Get();
  for (const auto& dt : data_sets_) {
    const std::string& name = dt->Name();
    if (name.compare(0, 13, kCardDataSet) == 0)
      dt->CommandText = folder + kCardFile;
    else if (name.compare(0, 12, kVipDataSet) == 0)
      dt->CommandText = folder + kVipFile;
  }
}

bool TVuvUza::WSDLInit(int32_t slot, const std::string& prefix) {
  const std::string name = prefix + std::to_string(slot);
  return BindSlotProxy([this, &name] { return FindProxy(name); });
}

TPellanDotNetDataSet* TVuvUza::FindProxy(std::string_view name) const {
  return proxy_names_->Find(name);
}

TADODataSet* TVuvUza::FindDataSet(std::string_view name) const {
  return data_set_names_->Find(name);
}

TDataSetProvider* TVuvUza::FindProvider(std::string_view name) const {
  return provider_names_->Find(name);
}

TPellanDotNetDataSet& TVuvUza::Proxy(const std::string& name) const {
  TPellanDotNetDataSet* proxy = FindProxy(name);
  if (!proxy) throw Exception(Format("Component '%s' not found", name.c_str()));
  return *proxy;
}

TDataSetProvider& TVuvUza::Provider(const WideString& name) const {
  const std::string text = U8(name);
  TDataSetProvider* provider = FindProvider(text);
  if (!provider) throw Exception(Format("Provider not exported: %s", text.c_str()));
  return *provider;
}

// --- IAppServer ---

OleVariant TVuvUza::OnProvider(const WideString& name,
                               const std::function<OleVariant(TDataSetProvider&)>& request) {
  std::lock_guard lock(lock_);
  OleVariant result;
  ComCall([&] { result = request(Provider(name)); });
  return result;
}

OleVariant TVuvUza::AS_ApplyUpdates(const WideString& ProviderName, const OleVariant& Delta,
                                    int32_t MaxErrors, int32_t& ErrorCount,
                                    OleVariant& /*OwnerData*/) {
  return OnProvider(ProviderName, [&](TDataSetProvider& ds) {
    return ds.ApplyUpdates(Delta, MaxErrors, ErrorCount);
  });
}

OleVariant TVuvUza::AS_GetRecords(const WideString& ProviderName, int32_t Count, int32_t& RecsOut,
                                  int32_t Options, const WideString& CommandText,
                                  OleVariant& /*Params*/, OleVariant& /*OwnerData*/) {
  return OnProvider(ProviderName, [&](TDataSetProvider& ds) {
    return ds.GetRecords(Count, RecsOut, Options, U8(CommandText));
  });
}

OleVariant TVuvUza::AS_DataRequest(const WideString& ProviderName, const OleVariant& Data) {
  return OnProvider(ProviderName, [&](TDataSetProvider& ds) { return ds.DataRequest(Data); });
}

OleVariant TVuvUza::AS_GetProviderNames() {
  std::lock_guard lock(lock_);
  std::vector<Variant> names;
  names.reserve(providers_.size());
  for (const auto& ds : providers_) names.emplace_back(ds->Name());
  return Variant::FromArray(std::move(names));
}

OleVariant TVuvUza::AS_GetParams(const WideString& ProviderName, OleVariant& /*OwnerData*/) {
  return OnProvider(ProviderName, [](TDataSetProvider& ds) { return ds.GetParams(); });
}

OleVariant TVuvUza::AS_RowRequest(const WideString& ProviderName, const OleVariant& Row,
                                  int32_t RequestType, OleVariant& /*OwnerData*/) {
  return OnProvider(ProviderName,
                    [&](TDataSetProvider& ds) { return ds.RowRequest(Row, RequestType); });
}

void TVuvUza::AS_Execute(const WideString& ProviderName, const WideString& CommandText,
                         OleVariant& /*Params*/, OleVariant& /*OwnerData*/) {
  OnProvider(ProviderName, [&](TDataSetProvider& ds) {
    ds.Execute(U8(CommandText));
    return OleVariant();
  });
}

// --- Read calls ---

void TVuvUza::RunRead(const ReadCall& call, const WideString& ACardNo, Variant& ADtId,
                      WideString& vMsg, Variant& vRest) {
  ComCall([&] {
    const int32_t n = call.next_slot();
    ADtId = Variant(n);
    // The binding's line and the card line come in a quick row: one open
    // writes both, before the call goes out.
    std::optional<LogHold> hold(std::in_place);
    if (!WSDLInit(n, call.proxy_prefix)) {
      vRest = Variant(int32_t{-13});
      WriteLog("WSDLInit", "返回状态：" + Code(-13));
      return;
    }
    try {
      WriteLog(call.caption, "卡号：" + U8(ACardNo));
      hold.reset();
      TPellanDotNetDataSet& proxy = Proxy(call.proxy_prefix + std::to_string(n));
      VidadArivArovareSoap soap(proxy);
      call.operation(soap);
      if (proxy.GetTableCount() != 1) {
        vRest = Variant(int32_t{10});
        vMsg = u"RecordCount > 1";
      } else {
        const std::string name = call.data_set_prefix + std::to_string(n);
        TADODataSet* dt = FindDataSet(name);
        if (!dt) throw Exception(Format("Component '%s' not found", name.c_str()));
        dt->Close();
        dt->Open();  // reads the recordset file afresh
        CopyRecord(*proxy.GetTable(Variant(int32_t{0})), *dt);
        vRest = Variant(int32_t{11});
      }
      WriteLog(call.caption, "返回状态：" + Code(vRest.AsI4()) + " 信息：" + U8(vMsg));
    } catch (const Exception& e) {
      vRest = Variant(int32_t{-11});
      const std::string message =
          e.Message().find("index") != std::string::npos ? "没有找到该卡！" : e.Message();
      vMsg = Utf8ToUtf16(message);
      WriteLog(call.caption, "返回状态：" + Code(-11) + " 信息：" + message);
    }
  });
}

void TVuvUza::GetCardInfo(const WideString& ACardNo, Variant& ADtId, WideString& vMsg,
                          Variant& vRest) {
  const std::string card = U8(ACardNo);
  RunRead({&NextCardSlot, kCardProxy, kCardDataSet, "GetCardInfo",
           [&](VidadArivArovareSoap& soap) { soap.GetCardInfo(card); }},
          ACardNo, ADtId, vMsg, vRest);
}

void TVuvUza::GetNewCardInfo(const WideString& ACardNo, const WideString& APassWord, Variant& ADtId,
                             WideString& vMsg, Variant& vRest) {
  const std::string card = U8(ACardNo);
  const std::string password = U8(APassWord);
  RunRead({&NextCardSlot, kCardProxy, kCardDataSet, "GetCardInfo",
           [&](VidadArivArovareSoap& soap) { soap.GetNewCardInfo(card, password); }},
          ACardNo, ADtId, vMsg, vRest);
}

void TVuvUza::GetVipInfo(const WideString& ACardNo, Variant& ADtId, WideString& vMsg,
                         Variant& vRest) {
  const std::string card = U8(ACardNo);
  RunRead({&NextVipSlot, kVipProxy, kVipDataSet, "GetVipInfo",
           [&](VidadArivArovareSoap& soap) { soap.GetVipInfo(card); }},
          ACardNo, ADtId, vMsg, vRest);
}

// --- Write calls ---

void TVuvUza::RunWrite(const WriteCall& call, Variant& ADtId, WideString& vMsg, Variant& vRest) {
  ComCall([&] {
    const int32_t n = call.next_slot();
    ADtId = Variant(n);
    if (!WSDLInit(n, call.proxy_prefix)) {
      vRest = Variant(int32_t{-13});
      WriteLog(call.caption, call.failure_label + Code(-13));
      return;
    }
    try {
      WriteLog(call.caption, call.request_line);
      VidadArivArovareSoap soap(Proxy(call.proxy_prefix + std::to_string(n)));
      const int32_t code =
          soap.ExecRemoteSQL(call.statement, WriteBranch.Get(), TransPassword.Get());
      vRest = Variant(code);
      std::string line = call.answer_label + Code(code);
      if (const char* text = AnswerText(call.texts, code)) line += std::string(" ") + text;
      WriteLog(call.caption, line);
    } catch (const Exception& e) {
      vRest = Variant(int32_t{-11});
      vMsg = Utf8ToUtf16(e.Message());
      WriteLog(call.caption, call.failure_label + Code(-11) + " 信息：" + e.Message());
    }
  });
}

void TVuvUza::WriteCardSale(const WideString& ASQL, const WideString& /*ABranch*/,
                            const WideString& ASheetNo, Variant& ADtId, WideString& vMsg,
                            Variant& vRest) {
  // The terminal's statement goes on as it came: running it is this call's job.
  const std::string sql = U8(ASQL);
  RunWrite({&NextCardSlot, kCardProxy, "WriteCardSale", "写卡状态：", " 写卡状态：",
            AnswerTexts::Sale, "------SQL" + sql + " 单号" + U8(ASheetNo) + "------", sql},
           ADtId, vMsg, vRest);
}

void TVuvUza::ChangePassWord(const WideString& ACardNo, const WideString& APassWord,
                             const WideString& ANewPassWord, const WideString& AUseCardId,
                             Variant& ADtId, WideString& vMsg, Variant& vRest) {
  const std::string card = SqlLiteralText(ACardNo);
  std::string sql = "update pos_czk set vd_password = '" + SqlLiteralText(ANewPassWord) +
                    "',vd_remote_flag = '0' " + "where vd_password = '" +
                    SqlLiteralText(APassWord) + "' " + " and (vd_card_id = '" + card;
  sql += AUseCardId == u"1" ? "') " : "' or vd_card_flowno = '" + card + "') ";
  // Assembled in the system code page: what it lacks reaches the head office as "?".
  sql = platform::GbkToUtf8(platform::Utf8ToGbk(sql));
  RunWrite({&NextCardSlot, kCardProxy, "ChangePassWord", "修改密码状态：", " 修改密码状态：",
            AnswerTexts::None, "------卡号" + U8(ACardNo), std::move(sql)},
           ADtId, vMsg, vRest);
}

void TVuvUza::WriteVipAcc(const WideString& ACardNo, const WideString& ABranch,
                          const WideString& OperId, double AAccValue, Variant& ADtId,
                          WideString& vMsg, Variant& vRest) {
  // The log shows the points as the process's number settings write them;
  // the statement always with ".", which SQL needs (a "," would split the
  // number into two arguments).
  const std::string shown = FloatToStrGeneral(AAccValue, GetFormatSettings().decimal_separator);
  std::string sql = "Exec WriteVipAcc '" + SqlLiteralText(ACardNo) + "','" +
                    SqlLiteralText(ABranch) + "','" + SqlLiteralText(OperId) + "'," +
                    FloatToStrGeneral(AAccValue, '.');
  RunWrite(
      {&NextVipSlot, kVipProxy, "WriteVipAcc", "写卡状态：", " 写卡状态：", AnswerTexts::Deduction,
       "------卡号" + U8(ACardNo) + " 机构" + U8(ABranch) + " 冲减积分" + shown + "------",
       std::move(sql)},
      ADtId, vMsg, vRest);
}

// --- Line test and status change ---

void TVuvUza::TestVuvUzaCn(Variant& ADtId, WideString& vMsg, Variant& vRest) {
  ComCall([&] {
    const int32_t n = NextCardSlot();
    ADtId = Variant(n);
    if (!WSDLInit(n, kCardProxy)) {
      vRest = Variant(int32_t{-13});
      WriteLog("TestVuvUzaCn", "测试状态：" + Code(-13));
      return;
    }
    try {
      WriteLog("TestVuvUzaCn", "Test WebService Connection......");
      VidadArivArovareSoap soap(Proxy(kCardProxy + std::to_string(n)));
      vRest = Variant(int32_t{soap.GetConnection("") ? 11 : -12});
    } catch (const Exception& e) {
      vRest = Variant(int32_t{-12});
      vMsg = Utf8ToUtf16(e.Message());
      WriteLog("TestVuvUzaCn", " 测试状态：" + Code(-12) + " 信息：" + e.Message());
    }
  });
}

void TVuvUza::ChangeCardStatus(const WideString& sRemoteSql, const WideString& sCardNo,
                               int32_t iMode, const WideString& sOperNo, Variant& ADtId,
                               WideString& /*vMsg*/, Variant& vRest) {
  ComCall([&] {
    vRest = Variant(false);
    const int32_t n = ADtId.ToInt();  // a value that is no integer fails the call
    if (!WSDLInit(n, kCardProxy)) {
      vRest = Variant(int32_t{-13});
      WriteLog("WSDLInit", "返回状态：" + Code(-13));
      return;
    }
    try {
      // The terminal's statement goes on as it came: running it is the head office's job.
      VidadArivArovareSoap soap(Proxy(kCardProxy + std::to_string(n)));
      vRest = Variant(soap.ChangeCardStatus(U8(sRemoteSql), U8(sCardNo), iMode, U8(sOperNo)));
    } catch (...) {
      // Any failure answers false, silently.
    }
  });
}

}  // namespace cb::gateway
