#include "cardbridge/gateway/ADODataSet.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <optional>

#include "cardbridge/common/Error.h"
#include "cardbridge/common/ReadingCache.h"
#include "cardbridge/common/Utf.h"
#include "platform/Env.h"

namespace cb::gateway {
namespace {

// The in-memory column kind that holds a recordset column's values. Text
// sizes count bytes of the system code page: a wide column of n characters
// may take up to 2n of them.
FieldDef FieldDefOf(const AdoColumn& c) {
  FieldDef def;
  def.name = c.name;
  def.required = !c.nullable;
  switch (c.type) {
    case AdoFieldType::String:
    case AdoFieldType::FixedChar:
    case AdoFieldType::Guid:
      def.kind = FieldKind::String;
      def.size = c.size;
      break;
    case AdoFieldType::WideString:
      def.kind = FieldKind::String;
      def.size = c.size > 0 && c.size <= INT_MAX / 2 ? c.size * 2 : 0;
      break;
    case AdoFieldType::Bytes:
      def.kind = FieldKind::String;
      break;
    case AdoFieldType::SmallInt:
    case AdoFieldType::Integer:
      def.kind = FieldKind::Int32;
      break;
    case AdoFieldType::Word:
      def.kind = FieldKind::UInt16;
      break;
    case AdoFieldType::LargeInt:
    case AdoFieldType::Float:
    case AdoFieldType::BCD:
      def.kind = FieldKind::Float;
      break;
    case AdoFieldType::Currency:
      def.kind = FieldKind::Money;
      break;
    case AdoFieldType::Boolean:
      def.kind = FieldKind::Boolean;
      break;
    case AdoFieldType::DateTime:
      def.kind = FieldKind::DateTime;
      break;
  }
  return def;
}

// The columns of a layout file's text. Every read call reopens its slot's
// data set from one of two files that hardly ever change: a text equal to one
// read before is not read again (any change of the file is a new text).
std::shared_ptr<const std::vector<AdoColumn>> LayoutOf(const std::string& text) {
  static ReadingCache<std::vector<AdoColumn>> layouts;
  return layouts.Get(text, "", [&] { return ReadAdoXmlLayout(text); });
}

// The columns of the layout file at `path` as it is now. A file whose stamp
// equals the one it had when it was last read here is not read again; any
// other is read (the file port answers no stamp for a file changed lately).
// The stamp is taken before the reading, so that a change meanwhile shows at
// the next reopening.
std::shared_ptr<const std::vector<AdoColumn>> LayoutOfFile(platform::FileSystem* files,
                                                           const std::string& path) {
  struct Known {
    std::string path;
    platform::FileStamp stamp;
    std::shared_ptr<const std::vector<AdoColumn>> layout;
  };
  static std::mutex mutex;
  static std::vector<Known> known;  // a few paths: the two layouts of one folder
  const std::optional<platform::FileStamp> stamp =
      files ? files->Stamp(path) : std::optional<platform::FileStamp>();
  if (stamp) {
    std::lock_guard lock(mutex);
    for (const Known& k : known)
      if (k.path == path && k.stamp == *stamp) return k.layout;
  }
  const std::optional<std::string> file = files ? files->ReadWholeFile(path) : std::nullopt;
  if (!file) return nullptr;
  std::shared_ptr<const std::vector<AdoColumn>> layout = LayoutOf(*file);
  std::lock_guard lock(mutex);
  const auto same_path = [&](const Known& k) { return k.path == path; };
  const auto it = std::find_if(known.begin(), known.end(), same_path);
  if (!stamp) {
    if (it != known.end()) known.erase(it);
  } else if (it != known.end()) {
    it->stamp = *stamp;
    it->layout = layout;
  } else {
    if (known.size() >= 8) known.erase(known.begin());
    known.push_back({path, *stamp, layout});
  }
  return layout;
}

}  // namespace

TADODataSet::TADODataSet(const std::string& name) {
  SetName(name);
}

void TADODataSet::DeclareField(const AdoColumn& field) {
  if (Active()) throw EDatabaseError(WithName("Cannot perform this operation on an open dataset"));
  declared_.push_back(field);
}

void TADODataSet::Open() {
  if (Active()) return;
  platform::Env* env = platform::CurrentEnv();
  std::shared_ptr<const std::vector<AdoColumn>> read;
  try {
    read = LayoutOfFile(env ? env->files : nullptr, CommandText);
  } catch (const Exception& e) {
    throw Exception(WithName(e.Message()));
  }
  if (!read)
    throw Exception(WithName(Format("Cannot open the recordset file \"%s\"", CommandText.c_str())));
  if (read == opened_layout_ && declared_.size() == opened_declared_) {
    SetFieldDefs(opened_defs_);
    TClientDataSet::Open();
    return;
  }
  opened_layout_.reset();
  const std::vector<AdoColumn>& layout = *read;

  std::vector<AdoColumn> columns;
  if (declared_.empty()) {
    columns = layout;
  } else {
    for (const AdoColumn& d : declared_) {
      bool found = false;
      for (const AdoColumn& c : layout) found = found || SameTextAscii(c.name, d.name);
      if (!found) throw EDatabaseError(WithName(Format("Field '%s' not found", d.name.c_str())));
    }
    columns = declared_;
  }

  ClearFieldDefs();
  columns_.clear();
  for (const AdoColumn& c : columns) {
    const FieldDef def = FieldDefOf(c);
    AddFieldDef(def.name, def.kind, def.size, def.required);
  }
  columns_ = std::move(columns);
  opened_defs_ = FieldDefs();
  opened_layout_ = std::move(read);
  opened_declared_ = declared_.size();
  TClientDataSet::Open();
}

std::vector<PacketField> TADODataSet::PacketFields() const {
  std::vector<PacketField> fields;
  if (!Active()) return fields;
  fields.reserve(columns_.size());
  for (const AdoColumn& c : columns_)
    fields.push_back({c.name, c.type, c.size, c.precision, c.scale, !c.nullable});
  return fields;
}

}  // namespace cb::gateway
