/*
 * Dispatches D-Bus calls on a VuvUza object through one static table that pairs each method's
 * interface, name and input signature with a lambda. CallVuvUza finds the entry by name and
 * interface and rejects a signature mismatch. The lambda then pulls the in arguments through
 * InArgs in order, calls IVuvUza, and packs the by-reference and result values with the Out
 * overloads. VuvUzaMethodSignatures renders the same table as text.
 */
#include "cardbridge/server/VuvUzaCalls.h"

#include <QDBusVariant>
#include <functional>

#include "cardbridge/server/DBusVariant.h"

namespace cb::server {

namespace {

// Reads the in arguments of one call in order; their types were checked
// against the method's signature before.
class InArgs {
 public:
  // Keeps a reference to the caller's list, which must outlive the reader; next_ only moves
  // forward, so each read takes the next argument.
  explicit InArgs(const QVariantList& args) : args_(args) {}
  WideString Text() { return args_.at(next_++).toString().toStdU16String(); }
  int32_t Int() { return args_.at(next_++).toInt(); }
  double Float() { return args_.at(next_++).toDouble(); }
  Variant Var() {
    const QVariant& arg = args_.at(next_++);
    try {
      // The argument arrives wrapped as a QDBusVariant. A value FromDBusVariant cannot convert
      // becomes InvalidArguments, so the caller gets an argument error rather than an object
      // failure.
      return FromDBusVariant(qvariant_cast<QDBusVariant>(arg).variant());
    } catch (const EConvertError& e) {
      throw InvalidArguments(e.Message());
    }
  }

 private:
  const QVariantList& args_;
  int next_ = 0;
};

QVariant Out(const Variant& v) {
  return QVariant::fromValue(ToDBusVariant(v));
}
QVariant Out(const WideString& s) {
  return QVariant(QString::fromStdU16String(s));
}
QVariant Out(int32_t n) {
  // The cast selects QVariant's int constructor.
  return QVariant(static_cast<int>(n));
}

// The by-reference triple that every IVuvUza method ends with.
struct ResultRefs {
  Variant ADtId;
  WideString vMsg;
  Variant vRest;
  // Members are initialised in declaration order (ADtId, vMsg, vRest), which matches the trailing
  // v, s, v of each IVuvUza signature; reordering the fields would read the wrong arguments.
  explicit ResultRefs(InArgs& in) : ADtId(in.Var()), vMsg(in.Text()), vRest(in.Var()) {}
  // The out list keeps the same order as the in triple.
  QVariantList Out() const { return {server::Out(ADtId), server::Out(vMsg), server::Out(vRest)}; }
};

struct Method {
  const char* interface;
  const char* name;
  const char* signature;
  std::function<QVariantList(IVuvUza&, InArgs&)> call;
};

const std::vector<Method>& Methods() {
  // Built once on first use; C++ runs a function-local static's initialisation only once, even
  // with concurrent callers.
  static const std::vector<Method> methods = {
      {kIVuvUzaInterface, "GetCardInfo", "svsv",
       [](IVuvUza& o, InArgs& in) {
         // Signatures use D-Bus type codes: s string, v variant, i int32, d double. Only in
         // arguments appear, so GetCardInfo's svsv is the card number followed by the three
         // by-reference values.
         const WideString ACardNo = in.Text();
         ResultRefs r(in);
         o.GetCardInfo(ACardNo, r.ADtId, r.vMsg, r.vRest);
         return r.Out();
       }},
      {kIVuvUzaInterface, "WriteCardSale", "sssvsv",
       [](IVuvUza& o, InArgs& in) {
         // Separate declarators in one declaration are initialised in order, so ASQL, ABranch and
         // ASheetNo read the first three arguments. Writing the reads inline as call arguments
         // would leave their order unspecified.
         const WideString ASQL = in.Text(), ABranch = in.Text(), ASheetNo = in.Text();
         ResultRefs r(in);
         o.WriteCardSale(ASQL, ABranch, ASheetNo, r.ADtId, r.vMsg, r.vRest);
         return r.Out();
       }},
      {kIVuvUzaInterface, "TestVuvUzaCn", "vsv",
       [](IVuvUza& o, InArgs& in) {
         ResultRefs r(in);
         o.TestVuvUzaCn(r.ADtId, r.vMsg, r.vRest);
         return r.Out();
       }},
      {kIVuvUzaInterface, "GetNewCardInfo", "ssvsv",
       [](IVuvUza& o, InArgs& in) {
         const WideString ACardNo = in.Text(), APassWord = in.Text();
         ResultRefs r(in);
         o.GetNewCardInfo(ACardNo, APassWord, r.ADtId, r.vMsg, r.vRest);
         return r.Out();
       }},
      {kIVuvUzaInterface, "ChangePassWord", "ssssvsv",
       [](IVuvUza& o, InArgs& in) {
         const WideString ACardNo = in.Text(), APassWord = in.Text(), ANewPassWord = in.Text(),
                          AUseCardId = in.Text();
         ResultRefs r(in);
         o.ChangePassWord(ACardNo, APassWord, ANewPassWord, AUseCardId, r.ADtId, r.vMsg, r.vRest);
         return r.Out();
       }},
      {kIVuvUzaInterface, "GetVipInfo", "svsv",
       [](IVuvUza& o, InArgs& in) {
         const WideString ACardNo = in.Text();
         ResultRefs r(in);
         o.GetVipInfo(ACardNo, r.ADtId, r.vMsg, r.vRest);
         return r.Out();
       }},
      {kIVuvUzaInterface, "WriteVipAcc", "sssdvsv",
       [](IVuvUza& o, InArgs& in) {
         const WideString ACardNo = in.Text(), ABranch = in.Text(), OperId = in.Text();
         // The d in sssdvsv is read here, between the three strings and the triple.
         const double AAccValue = in.Float();
         ResultRefs r(in);
         o.WriteVipAcc(ACardNo, ABranch, OperId, AAccValue, r.ADtId, r.vMsg, r.vRest);
         return r.Out();
       }},
      {kIVuvUzaInterface, "ChangeCardStatus", "ssisvsv",
       [](IVuvUza& o, InArgs& in) {
         const WideString sRemoteSql = in.Text(), sCardNo = in.Text();
         // iMode sits between the two texts, matching the i in ssisvsv.
         const int32_t iMode = in.Int();
         const WideString sOperNo = in.Text();
         ResultRefs r(in);
         o.ChangeCardStatus(sRemoteSql, sCardNo, iMode, sOperNo, r.ADtId, r.vMsg, r.vRest);
         return r.Out();
       }},
      {kIAppServerInterface, "AS_ApplyUpdates", "sviv",
       [](IVuvUza& o, InArgs& in) {
         const WideString ProviderName = in.Text();
         const Variant Delta = in.Var();
         const int32_t MaxErrors = in.Int();
         Variant OwnerData = in.Var();
         // ErrorCount is out only, so it has no in argument and starts at zero; OwnerData is both
         // in and out.
         int32_t ErrorCount = 0;
         const Variant result =
             o.AS_ApplyUpdates(ProviderName, Delta, MaxErrors, ErrorCount, OwnerData);
         return QVariantList{Out(ErrorCount), Out(OwnerData), Out(result)};
       }},
      {kIAppServerInterface, "AS_GetRecords", "siisvv",
       [](IVuvUza& o, InArgs& in) {
         const WideString ProviderName = in.Text();
         const int32_t Count = in.Int(), Options = in.Int();
         const WideString CommandText = in.Text();
         Variant Params = in.Var(), OwnerData = in.Var();
         // RecsOut, like ErrorCount above, is out only and does not appear in siisvv.
         int32_t RecsOut = 0;
         const Variant result =
             o.AS_GetRecords(ProviderName, Count, RecsOut, Options, CommandText, Params, OwnerData);
         return QVariantList{Out(RecsOut), Out(Params), Out(OwnerData), Out(result)};
       }},
      {kIAppServerInterface, "AS_DataRequest", "sv",
       [](IVuvUza& o, InArgs& in) {
         const WideString ProviderName = in.Text();
         const Variant Data = in.Var();
         return QVariantList{Out(o.AS_DataRequest(ProviderName, Data))};
       }},
      {kIAppServerInterface, "AS_GetProviderNames", "",
       [](IVuvUza& o, InArgs&) { return QVariantList{Out(o.AS_GetProviderNames())}; }},
      {kIAppServerInterface, "AS_GetParams", "sv",
       [](IVuvUza& o, InArgs& in) {
         const WideString ProviderName = in.Text();
         Variant OwnerData = in.Var();
         const Variant result = o.AS_GetParams(ProviderName, OwnerData);
         return QVariantList{Out(OwnerData), Out(result)};
       }},
      {kIAppServerInterface, "AS_RowRequest", "sviv",
       [](IVuvUza& o, InArgs& in) {
         const WideString ProviderName = in.Text();
         const Variant Row = in.Var();
         const int32_t RequestType = in.Int();
         Variant OwnerData = in.Var();
         const Variant result = o.AS_RowRequest(ProviderName, Row, RequestType, OwnerData);
         return QVariantList{Out(OwnerData), Out(result)};
       }},
      {kIAppServerInterface, "AS_Execute", "ssvv",
       [](IVuvUza& o, InArgs& in) {
         const WideString ProviderName = in.Text(), CommandText = in.Text();
         Variant Params = in.Var(), OwnerData = in.Var();
         o.AS_Execute(ProviderName, CommandText, Params, OwnerData);
         return QVariantList{Out(Params), Out(OwnerData)};
       }},
  };
  return methods;
}

}  // namespace

QStringList VuvUzaMethodSignatures() {
  QStringList list;
  // Each line looks like VaskServer.IVuvUza.GetCardInfo(svsv).
  for (const Method& method : Methods())
    list << QStringLiteral("%1.%2(%3)")
                .arg(QLatin1String(method.interface), QLatin1String(method.name),
                     QLatin1String(method.signature));
  return list;
}

QVariantList CallVuvUza(IVuvUza& object, const QString& interface, const QString& member,
                        const QString& signature, const QVariantList& args) {
  for (const Method& method : Methods()) {
    // Names are unique across the table, so an empty interface still selects at most one entry.
    if (member != QLatin1String(method.name)) continue;
    if (!interface.isEmpty() && interface != QLatin1String(method.interface)) continue;
    // A matching name with another signature ends the search with InvalidArguments. For instance,
    // GetCardInfo called with sv gives "GetCardInfo takes (svsv), not (sv)".
    if (signature != QLatin1String(method.signature))
      throw InvalidArguments(QStringLiteral("%1 takes (%2), not (%3)")
                                 .arg(member, QLatin1String(method.signature), signature)
                                 .toStdString());
    // The reader borrows args, which stays alive for the whole call.
    InArgs in(args);
    return method.call(object, in);
  }
  // Reached when no entry has the name, or when the name exists only under a different interface.
  throw UnknownMethod(
      QStringLiteral("No method %1 in interface %2").arg(member, interface).toStdString());
}

}  // namespace cb::server
