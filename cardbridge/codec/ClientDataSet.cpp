/*
 * Holds an in-memory table of typed columns: every posted record is a fixed run of cells in one
 * flat vector, text values live in one shared byte store addressed by offset and length, and a
 * separate vector of record numbers gives the order of the index columns. Values enter through
 * ConvertValue's column rules, or through fast paths that give the same cells. A record is built
 * in Insert or Edit state and joins the table only at Post, and every cursor move posts or drops
 * it first. The index order is kept lazily: Post and Delete keep it sorted where they can and
 * otherwise mark it stale, and EnsureOrder sorts it again before any use of positions; current_
 * names a record and pos_ its place in that order, so the two are re-linked whenever the order
 * changes.
 */
#include "cardbridge/codec/ClientDataSet.h"

#include <algorithm>

#include "cardbridge/codec/GbkText.h"
#include "cardbridge/common/Error.h"
#include "cardbridge/common/Utf.h"

namespace cb {
namespace {

bool IsIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsIdentChar(char c) {
  return IsIdentStart(c) || (c >= '0' && c <= '9');
}

// Component names follow ASCII identifier rules, a letter or underscore first and then letters,
// digits or underscores, so "Table_1" passes and "1Table" fails.
bool IsValidIdent(const std::string& s) {
  if (s.empty() || !IsIdentStart(s[0])) return false;
  return std::all_of(s.begin() + 1, s.end(), IsIdentChar);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TField

const FieldDef& TField::Def() const {
  // A field is only an owner and a column index; every read and write goes back to the table's
  // current or pending record, so a TField follows the cursor rather than holding a value.
  return owner_->FieldDefAt(index_);
}
Variant TField::Value() const {
  return owner_->FieldValue(index_);
}
void TField::SetValue(const Variant& value) {
  owner_->SetFieldValue(index_, value);
}

// Empty and Null both read as an empty string, so a column left empty and one assigned empty text
// look the same here.
std::string TField::AsString() const {
  const Variant v = Value();
  return v.IsEmptyOrNull() ? std::string() : v.ToString();
}

// ---------------------------------------------------------------------------------------------
// TClientDataSet: storage

void TClientDataSet::StoreText(Cell& cell, std::string_view text) {
  // Text is appended to the shared store and never overwritten in place, so reassigning a text
  // cell leaves the old bytes behind; the store is emptied only by Close or CreateDataSet.
  cell.tag = Cell::kText;
  cell.u.offset = text_.size();
  cell.length = static_cast<uint32_t>(text.size());
  text_.append(text);
}

// Each variant kind maps to one cell tag; a Date keeps its double under its own tag so Load can
// give back a date rather than a plain number.
void TClientDataSet::Store(Cell& cell, const Variant& v) {
  switch (v.Type()) {
    case VarType::Empty:
    case VarType::Null:
      cell = Cell{};
      return;
    case VarType::I4:
      cell.tag = Cell::kInt;
      cell.u.i = v.AsI4();
      return;
    case VarType::R8:
      cell.tag = Cell::kDouble;
      cell.u.d = v.AsR8();
      return;
    case VarType::Date:
      cell.tag = Cell::kDate;
      cell.u.d = v.AsDate();
      return;
    case VarType::Bool:
      cell.tag = Cell::kBool;
      cell.u.b = v.AsBool();
      return;
    case VarType::Str:
      StoreText(cell, v.AsStr());
      return;
    case VarType::Array:  // ConvertValue never lets an array through to a column
      cell = Cell{};
      return;
  }
}

// Text comes back as a copy of its slice of the store; kNull reads as Null.
Variant TClientDataSet::Load(const Cell& cell) const {
  switch (cell.tag) {
    case Cell::kNull:
      break;
    case Cell::kInt:
      return Variant(cell.u.i);
    case Cell::kDouble:
      return Variant(cell.u.d);
    case Cell::kDate:
      return Variant::FromDate(cell.u.d);
    case Cell::kBool:
      return Variant(cell.u.b);
    case Cell::kText:
      return Variant(text_.substr(cell.u.offset, cell.length));
  }
  return Variant::Null();
}

// The view points into text_, so it is only good until the next text is stored; callers compare it
// and drop it at once. Bool counts as 0 or 1 and dates as their double, so every non-text kind
// compares as a number.
TClientDataSet::KeyView TClientDataSet::ViewOf(const Cell& cell) const {
  KeyView k;
  k.null = cell.tag == Cell::kNull;
  k.text = cell.tag == Cell::kText;
  if (k.text)
    k.s = std::string_view(text_).substr(cell.u.offset, cell.length);
  else if (cell.tag == Cell::kInt)
    k.n = cell.u.i;
  else if (cell.tag == Cell::kBool)
    k.n = cell.u.b ? 1 : 0;
  else if (!k.null)
    k.n = cell.u.d;
  return k;
}

// The same view for a loose value, used for search keys after ConvertValue has put them in their
// column's form.
TClientDataSet::KeyView TClientDataSet::ViewOf(const Variant& v) {
  KeyView k;
  k.null = v.IsEmptyOrNull();
  k.text = v.Type() == VarType::Str;
  if (k.text)
    k.s = v.AsStr();
  else if (v.Type() == VarType::I4)
    k.n = v.AsI4();
  else if (v.Type() == VarType::R8)
    k.n = v.AsR8();
  else if (v.Type() == VarType::Date)
    k.n = v.AsDate();
  else if (v.Type() == VarType::Bool)
    k.n = v.AsBool() ? 1 : 0;
  return k;
}

// Order of two values of one column: empty first, text by bytes, everything else
// by number. Both values were converted by the same column kind.
int TClientDataSet::CompareViews(const KeyView& a, const KeyView& b) {
  // Example: Null against 5 gives -1, two Nulls give 0, and "ab" against "b" gives -1 by bytes.
  if (a.null || b.null) return a.null == b.null ? 0 : (a.null ? -1 : 1);
  if (a.text && b.text) {
    const int c = a.s.compare(b.s);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return a.n < b.n ? -1 : (a.n > b.n ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// TClientDataSet

TClientDataSet::TClientDataSet() = default;
TClientDataSet::~TClientDataSet() = default;

// Messages of a named table are prefixed with its name, e.g. "Cards: Field 'X' not found"; an
// unnamed table gives the bare text.
std::string TClientDataSet::WithName(const std::string& text) const {
  return name_.empty() ? text : name_ + ": " + text;
}

// The empty name is allowed and removes the prefix; any other name must pass IsValidIdent, else
// EDatabaseError and the old name stays.
void TClientDataSet::SetName(const std::string& name) {
  if (!name.empty() && !IsValidIdent(name))
    throw EDatabaseError(Format("''%s'' is not a valid component name", name.c_str()));
  name_ = name;
}

void TClientDataSet::CheckActive() const {
  if (state_ == DataSetState::Inactive)
    throw EDatabaseError(WithName("Cannot perform this operation on a closed dataset"));
}

void TClientDataSet::ThrowListError(int pos) {
  throw EListError(pos);
}

// Checks for a closed table first, so a closed table reports that rather than the editing error.
void TClientDataSet::ThrowNotEditing() const {
  CheckActive();
  throw EDatabaseError(WithName("Dataset not in edit or insert mode"));
}

// Column definitions may change only while the table is closed, since every posted row is laid out
// by the current count of columns.
void TClientDataSet::CheckDefsChangeable() const {
  if (state_ != DataSetState::Inactive)
    throw EDatabaseError(WithName("Cannot perform this operation on an open dataset"));
}

// A pending record is posted when it holds changes and dropped otherwise, before
// any cursor movement, as the platform does.
void TClientDataSet::CheckBrowseMode() {
  CheckActive();
  if (state_ == DataSetState::Insert || state_ == DataSetState::Edit) {
    if (pending_modified_)
      Post();
    else
      Cancel();
  }
}

// Names clash without regard to ASCII case, so "Code" and "CODE" cannot both exist; a size is kept
// only for String columns and is zero for the rest. Returns the new column's position.
int TClientDataSet::AddFieldDef(const std::string& name, FieldKind kind, int size, bool required) {
  CheckDefsChangeable();
  if (name.empty()) throw EDatabaseError(WithName("Field name missing"));
  if (IndexOfFieldDef(name) >= 0)
    throw EDatabaseError(Format("A component named %s already exists", name.c_str()));
  defs_.push_back(FieldDef{name, kind, kind == FieldKind::String ? size : 0, required, false});
  return static_cast<int>(defs_.size()) - 1;
}

// Unlike the other definition changes this one is allowed on an open table; FieldDefAt rejects a
// position out of range before the write.
void TClientDataSet::SetFieldReadOnly(int pos, bool read_only) {
  FieldDefAt(pos);  // range check
  defs_[static_cast<size_t>(pos)].read_only = read_only;
}

int TClientDataSet::IndexOfFieldDef(std::string_view name) const {
  for (size_t i = 0; i < defs_.size(); ++i)
    if (SameTextAscii(defs_[i].name, name)) return static_cast<int>(i);
  return -1;
}

void TClientDataSet::ClearFieldDefs() {
  CheckDefsChangeable();
  defs_.clear();
}

void TClientDataSet::SetFieldDefs(const std::vector<FieldDef>& defs) {
  CheckDefsChangeable();
  defs_ = defs;
}

// On a closed table the names are only stored and resolved at CreateDataSet; on an open one an
// unknown name throws here, and good names mark the order stale for the next sort.
void TClientDataSet::SetIndexFieldNames(const std::string& names) {
  index_names_ = names;
  if (Active()) {
    ResolveIndex();
    order_valid_ = false;
  }
}

// Splits on ';' and trims each part; empty parts are skipped, so "Code; Name" gives two columns,
// "A;;B" gives A and B, and an empty string gives no index. The `<=` lets the part after the last
// ';' be read, and index_fields_ is replaced only when every name was found.
void TClientDataSet::ResolveIndex() {
  std::vector<int> fields;
  size_t start = 0;
  while (start <= index_names_.size()) {
    size_t end = index_names_.find(';', start);
    if (end == std::string::npos) end = index_names_.size();
    const std::string name = Trim(std::string_view(index_names_).substr(start, end - start));
    if (!name.empty()) {
      const int pos = IndexOfFieldDef(name);
      if (pos < 0) throw EDatabaseError(WithName(Format("Field '%s' not found", name.c_str())));
      fields.push_back(pos);
    }
    start = end + 1;
  }
  index_fields_ = std::move(fields);
}

// An open table is closed first, so its records are gone even if an unknown index name then
// throws; an empty order counts as sorted.
void TClientDataSet::CreateDataSet() {
  if (Active()) Close();
  ResolveIndex();
  cells_.clear();
  text_.clear();
  rows_ = 0;
  order_.clear();
  order_valid_ = true;
  current_ = pos_ = kNone;
  eof_ = bof_ = true;
  state_ = DataSetState::Browse;
}

// The extra row in the cell count is room for the record inserted behind the posted ones, so
// building and posting `records` new ones needs no further growth.
void TClientDataSet::Reserve(size_t records, size_t text_bytes) {
  cells_.reserve((rows_ + 1 + records) * defs_.size());
  order_.reserve(rows_ + records);
  text_.reserve(text_.size() + text_bytes);
}

// Does nothing on an open table; its records stay.
void TClientDataSet::Open() {
  if (!Active()) CreateDataSet();
}

// Column definitions, index names and the table's name survive closing; only the records, the
// pending record and the cursor go.
void TClientDataSet::Close() {
  state_ = DataSetState::Inactive;
  cells_ = {};
  text_ = {};
  edit_.clear();
  order_.clear();
  rows_ = 0;
  current_ = pos_ = kNone;
  eof_ = bof_ = true;
}

// A record being inserted is built in place behind the posted ones, so that
// posting it moves nothing.
void TClientDataSet::Insert() {
  CheckBrowseMode();
  // Cells behind the posted records (a cancelled insert) are dropped first.
  cells_.resize(rows_ * defs_.size());
  cells_.resize(cells_.size() + defs_.size());
  pending_modified_ = false;
  state_ = DataSetState::Insert;
}

// Without a current record Edit starts an insert instead. Changes go to a copy in edit_, so the
// stored row stays as it was until Post and Cancel only drops the copy; calling Edit again while
// inserting or editing keeps the pending record.
void TClientDataSet::Edit() {
  CheckActive();
  if (state_ == DataSetState::Insert || state_ == DataSetState::Edit) return;
  if (rows_ == 0 || current_ == kNone) {
    Insert();
    return;
  }
  const auto row = cells_.begin() + static_cast<ptrdiff_t>(current_ * defs_.size());
  edit_.assign(row, row + static_cast<ptrdiff_t>(defs_.size()));
  pending_modified_ = false;
  state_ = DataSetState::Edit;
}

// Required columns are checked before anything moves, so a failing Post throws with the record
// still pending; read-only columns are exempt from the check.
void TClientDataSet::Post() {
  CheckActive();
  if (state_ == DataSetState::Browse) return;
  const Cell* pending = PendingCells();
  for (size_t i = 0; i < defs_.size(); ++i)
    if (defs_[i].required && !defs_[i].read_only && pending[i].tag == Cell::kNull)
      throw EDatabaseError(Format("Field '%s' must have a value", defs_[i].name.c_str()));

  const size_t nf = defs_.size();
  if (state_ == DataSetState::Insert) {
    // The pending cells already sit at row rows_, so counting that row in makes it a posted record
    // without copying.
    const size_t record = rows_++;
    // Records posted in key order (the usual case when loading) extend the
    // order as they come; any other posting leaves the sort for the next use.
    const bool at_end =
        order_valid_ && (order_.empty() || CompareRecords(order_.back(), record) <= 0);
    order_.push_back(record);
    // When the new record sorts before the last one, pos_ is left as it was and is found again by
    // EnsureOrder's next sort.
    if (at_end)
      pos_ = order_.size() - 1;
    else
      order_valid_ = false;
    current_ = record;
  } else {
    const auto row = cells_.begin() + static_cast<ptrdiff_t>(current_ * nf);
    // An edit that changes any index column marks the order stale; the record keeps its number, so
    // current_ still names it.
    for (const int f : index_fields_)
      if (CompareCells(row[f], edit_[static_cast<size_t>(f)]) != 0) order_valid_ = false;
    std::copy(edit_.begin(), edit_.end(), row);
    edit_.clear();
  }
  state_ = DataSetState::Browse;
  // After a post the cursor stands on the posted record, so neither end flag is set.
  eof_ = bof_ = false;
}

// Cancelling an insert cuts the cells back to the posted rows and cancelling an edit drops the
// copy; in browse or closed state nothing happens. The cursor and pending_modified_ are left as
// they are.
void TClientDataSet::Cancel() {
  if (state_ == DataSetState::Insert)
    cells_.resize(rows_ * defs_.size());
  else if (state_ != DataSetState::Edit)
    return;
  edit_.clear();
  state_ = DataSetState::Browse;
}

// While inserting, Delete only drops the pending record. Otherwise it removes the current record,
// shifts every later record number down by one and leaves the cursor on the record that followed
// it in index order, or on the new last one when the last was removed.
void TClientDataSet::Delete() {
  CheckActive();
  if (state_ == DataSetState::Insert) {
    Cancel();
    return;
  }
  if (rows_ == 0 || current_ == kNone)
    throw EDatabaseError(WithName("Cannot perform this operation on an empty dataset"));
  edit_.clear();
  state_ = DataSetState::Browse;

  EnsureOrder();
  const size_t record = current_;
  size_t pos =
      static_cast<size_t>(std::find(order_.begin(), order_.end(), record) - order_.begin());
  // The removed record's text stays in the table's text store until it closes.
  const auto row = cells_.begin() + static_cast<ptrdiff_t>(record * defs_.size());
  cells_.erase(row, row + static_cast<ptrdiff_t>(defs_.size()));
  --rows_;
  // Records after the removed one move down by one; their order among
  // themselves, ties included, stays as it was, so the index stays sorted.
  order_.erase(order_.begin() + static_cast<ptrdiff_t>(pos));
  // Example: order [2,0,3,1] with record 0 (place 1) deleted gives [2,3,1], then [1,2,0]; place 1
  // now holds record 2, the former record 3 that followed the deleted one.
  for (size_t& r : order_)
    if (r > record) --r;

  if (rows_ == 0) {
    current_ = pos_ = kNone;
    eof_ = bof_ = true;
    return;
  }
  if (pos >= rows_) pos = rows_ - 1;
  pos_ = pos;
  current_ = order_[pos];
  eof_ = bof_ = false;
}

// Only the index columns take part; with no index every pair compares equal and EnsureOrder falls
// back to record numbers.
int TClientDataSet::CompareRecords(size_t a, size_t b) const {
  const size_t nf = defs_.size();
  for (const int f : index_fields_) {
    const int c = CompareCells(cells_[a * nf + static_cast<size_t>(f)],
                               cells_[b * nf + static_cast<size_t>(f)]);
    if (c != 0) return c;
  }
  return 0;
}

// Compares just the first keys.size() index columns, so a shorter key matches on a prefix of the
// index; keys must already be in their columns' form.
int TClientDataSet::CompareKeys(size_t record, const std::vector<Variant>& keys) const {
  const size_t nf = defs_.size();
  for (size_t i = 0; i < keys.size(); ++i) {
    const int c = CompareViews(ViewOf(cells_[record * nf + static_cast<size_t>(index_fields_[i])]),
                               ViewOf(keys[i]));
    if (c != 0) return c;
  }
  return 0;
}

void TClientDataSet::EnsureOrder() const {
  if (order_valid_) return;
  // Ties fall to the record number, so equal keys keep the order they were posted in and the
  // comparison is a strict total order.
  std::sort(order_.begin(), order_.end(), [this](size_t a, size_t b) {
    const int c = CompareRecords(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  // After sorting, pos_ is found again from current_, or left at kNone when there is no current
  // record.
  pos_ = kNone;
  if (current_ != kNone)
    pos_ = static_cast<size_t>(std::find(order_.begin(), order_.end(), current_) - order_.begin());
  order_valid_ = true;
}

// The order is made valid before the search, since a stale order would give a pos_ that the next
// sort moves.
void TClientDataSet::SetCurrent(size_t record) {
  current_ = record;
  EnsureOrder();
  pos_ = static_cast<size_t>(std::find(order_.begin(), order_.end(), record) - order_.begin());
  eof_ = bof_ = false;
}

// Bof is always set; on an empty table Eof is set too and the cursor is not moved.
void TClientDataSet::First() {
  CheckBrowseMode();
  EnsureOrder();
  bof_ = true;
  eof_ = rows_ == 0;
  if (rows_ == 0) return;
  pos_ = 0;
  current_ = order_[0];
}

void TClientDataSet::Last() {
  CheckBrowseMode();
  EnsureOrder();
  eof_ = true;
  bof_ = rows_ == 0;
  if (rows_ == 0) return;
  pos_ = rows_ - 1;
  current_ = order_[pos_];
}

void TClientDataSet::Next() {
  CheckBrowseMode();
  EnsureOrder();
  bof_ = false;
  // On the last record Next sets Eof and keeps the current record; without a position (pos_ kNone)
  // it reaches Eof at once.
  if (rows_ == 0 || pos_ == kNone || pos_ + 1 >= rows_) {
    eof_ = true;
    return;
  }
  current_ = order_[++pos_];
  eof_ = false;
}

void TClientDataSet::Prior() {
  CheckBrowseMode();
  EnsureOrder();
  eof_ = false;
  // Mirror of Next: at the first record the cursor stays and Bof is set.
  if (rows_ == 0 || pos_ == kNone || pos_ == 0) {
    bof_ = true;
    return;
  }
  current_ = order_[--pos_];
  bof_ = false;
}

// A closed table counts as both at its end and at its beginning.
bool TClientDataSet::Eof() const {
  return !Active() || eof_;
}
bool TClientDataSet::Bof() const {
  return !Active() || bof_;
}

// Record numbers are 1-based places in index order, -1 while inserting and 0 with no current
// record; an edit or post that reorders the table changes them.
int TClientDataSet::RecNo() const {
  if (state_ == DataSetState::Insert) return -1;
  if (!Active() || current_ == kNone) return 0;
  EnsureOrder();
  return static_cast<int>(pos_) + 1;
}

// lower_bound finds the first record in index order whose leading columns equal the converted
// keys, e.g. with index "Code;Name" the key {5} lands on the earliest posted record with Code 5.
// On no match it returns false and the cursor stays, though a pending record has already been
// posted or dropped.
bool TClientDataSet::FindKey(const std::vector<Variant>& keys) {
  CheckBrowseMode();
  if (index_fields_.empty()) throw EDatabaseError(WithName("No index currently active"));
  if (keys.size() > index_fields_.size()) throw EDatabaseError(WithName("Too many key fields"));
  std::vector<Variant> converted;
  converted.reserve(keys.size());
  for (size_t i = 0; i < keys.size(); ++i)
    converted.push_back(ConvertValue(defs_[static_cast<size_t>(index_fields_[i])], keys[i]));
  EnsureOrder();
  const auto it = std::lower_bound(
      order_.begin(), order_.end(), converted,
      [this](size_t record, const std::vector<Variant>& k) { return CompareKeys(record, k) < 0; });
  if (it == order_.end() || CompareKeys(*it, converted) != 0) return false;
  SetCurrent(*it);
  return true;
}

// The column is looked up before the pending record is posted or dropped, so an unknown name
// throws with it untouched. The search is linear over the index order and stops at the first
// match.
bool TClientDataSet::Locate(const std::string& field_name, const Variant& value) {
  const int f = FieldByName(field_name).Index();
  CheckBrowseMode();
  const Variant wanted = ConvertValue(defs_[static_cast<size_t>(f)], value);
  EnsureOrder();
  const size_t nf = defs_.size();
  for (const size_t record : order_) {
    if (CompareViews(ViewOf(cells_[record * nf + static_cast<size_t>(f)]), ViewOf(wanted)) == 0) {
      SetCurrent(record);
      return true;
    }
  }
  return false;
}

// Reads go to the pending record while inserting or editing, so a field shows its new value before
// Post.
const TClientDataSet::Cell* TClientDataSet::CurrentCells() const {
  if (state_ == DataSetState::Insert) return cells_.data() + rows_ * defs_.size();
  if (state_ == DataSetState::Edit) return edit_.data();
  if (!Active() || current_ == kNone) return nullptr;
  return cells_.data() + current_ * defs_.size();
}

Variant TClientDataSet::FieldValue(int pos) const {
  FieldDefAt(pos);  // range check
  const Cell* row = CurrentCells();
  return row ? Load(row[pos]) : Variant::Null();
}

// The value is taken by copy so the String case can turn it into text in place; Empty and Null
// become Null for every kind.
Variant TClientDataSet::ConvertValue(const FieldDef& def, Variant value) {
  if (value.IsEmptyOrNull()) return Variant::Null();
  switch (def.kind) {
    case FieldKind::String: {
      if (value.Type() != VarType::Str) value = Variant(value.ToString());
      const std::string& text = value.AsStr();
      // An empty text leaves the column empty, as the platform's table stores it.
      if (text.empty()) return Variant::Null();
      // A size of zero or less means no limit. Otherwise the value comes back untouched when
      // FitGbkBytes cut nothing, and the column is left empty when nothing fits.
      if (def.size <= 0) return value;
      const std::string_view fit = FitGbkBytes(text, static_cast<size_t>(def.size));
      if (fit.size() == text.size()) return value;
      return fit.empty() ? Variant::Null() : Variant(std::string(fit));
    }
    case FieldKind::Int32:
      return Variant(value.ToInt());
    // Values outside 0 to 65535 throw EDatabaseError, e.g. 70000 for column X gives "70000 is not
    // a valid value for field 'X'. The allowed range is 0 to 65535".
    case FieldKind::UInt16: {
      const int32_t n = value.ToInt();
      if (n < 0 || n > 65535)
        throw EDatabaseError(
            Format("%d is not a valid value for field '%s'. The allowed range is %d to %d", n,
                   def.name.c_str(), 0, 65535));
      return Variant(n);
    }
    case FieldKind::Money:
    case FieldKind::Float:
      return Variant(value.ToDouble());
    case FieldKind::DateTime:
      return Variant::FromDate(value.ToDate());
    case FieldKind::Boolean:
      return Variant(value.ToBool());
  }
  return Variant::Null();
}

// Stores a value as ConvertValue converts it, without its copies on the common
// paths: text for a text column is cut straight into the text store, and a value
// already of the column's stored form goes in as it is.
void TClientDataSet::StoreConverted(Cell& cell, const FieldDef& def, const Variant& value) {
  // Text for a String column skips the Variant copy; other values for a String column fall to
  // ConvertValue, since IsStoredForm never accepts String.
  if (def.kind == FieldKind::String && value.Type() == VarType::Str)
    StoreFitted(cell, def, value.AsStr());
  else if (IsStoredForm(def, value))
    Store(cell, value);
  else
    Store(cell, ConvertValue(def, value));
}

// Whether ConvertValue would give the value back unchanged for this column.
bool TClientDataSet::IsStoredForm(const FieldDef& def, const Variant& value) {
  // UInt16 accepts only an in-range I4, so an out-of-range one still goes through ConvertValue and
  // throws there.
  switch (def.kind) {
    case FieldKind::Int32:
      return value.Type() == VarType::I4;
    case FieldKind::UInt16:
      return value.Type() == VarType::I4 && value.AsI4() >= 0 && value.AsI4() <= 65535;
    case FieldKind::Money:
    case FieldKind::Float:
      return value.Type() == VarType::R8;
    case FieldKind::DateTime:
      return value.Type() == VarType::Date;
    case FieldKind::Boolean:
      return value.Type() == VarType::Bool;
    case FieldKind::String:
      break;
  }
  return false;
}

// Text for a text column, cut as ConvertValue cuts it; empty text leaves it empty.
void TClientDataSet::StoreFitted(Cell& cell, const FieldDef& def, std::string_view text) {
  const std::string_view fit =
      def.size > 0 ? FitGbkBytes(text, static_cast<size_t>(def.size)) : text;
  if (fit.empty())
    cell = Cell{};
  else
    StoreText(cell, fit);
}

// The pending record's cell for an assignment to a column: EListError outside the
// columns, EDatabaseError outside insert or edit and, when `guard` is set, for a
// read-only column.
TClientDataSet::Cell& TClientDataSet::AssignableCell(int pos, bool guard) {
  // The order of checks decides which error a caller sees: a bad position first, then a closed
  // table or no pending record, then a read-only column.
  const FieldDef& def = FieldDefAt(pos);
  CheckEditing();
  if (guard && def.read_only)
    throw EDatabaseError(Format("Field '%s' cannot be modified", def.name.c_str()));
  return PendingCells()[pos];
}

// Any assignment marks the record modified, even one that stores the value already there, so the
// next cursor move posts it.
void TClientDataSet::AssignValue(int pos, const Variant& value, bool guard) {
  Cell& cell = AssignableCell(pos, guard);
  StoreConverted(cell, defs_[static_cast<size_t>(pos)], value);
  pending_modified_ = true;
}

// Text for a text column goes straight into the store, without a Variant.
// It runs for every text value received, so the checks of AssignableCell and the
// fitting of StoreFitted are made here in line, in the same order.
void TClientDataSet::AssignText(int pos, std::string_view text, bool guard) {
  const FieldDef& def = FieldDefAt(pos);
  if (def.kind != FieldKind::String) {
    // Non-text columns take the general path, converting a Variant holding the text.
    AssignValue(pos, Variant(std::string(text)), guard);
    return;
  }
  CheckEditing();
  if (guard && def.read_only)
    throw EDatabaseError(Format("Field '%s' cannot be modified", def.name.c_str()));
  Cell& cell = PendingCells()[pos];
  // Text no longer in bytes than the size fits as it is (see FitGbkBytes).
  if (def.size > 0 && text.size() > static_cast<size_t>(def.size))
    text = FitGbkBytes(text, static_cast<size_t>(def.size));
  // Empty text, or text of which nothing fits, leaves the column empty, as ConvertValue does.
  if (text.empty())
    cell = Cell{};
  else
    StoreText(cell, text);
  pending_modified_ = true;
}

// The Set entries pass guard true and refuse read-only columns; the Load entries pass false so
// loaded data can fill read-only columns too.
void TClientDataSet::SetFieldValue(int pos, const Variant& value) {
  AssignValue(pos, value, true);
}

void TClientDataSet::SetFieldValue(const std::string& name, const Variant& value) {
  SetFieldValue(FieldByName(name).Index(), value);
}

void TClientDataSet::SetFieldText(int pos, std::string_view text) {
  AssignText(pos, text, true);
}

void TClientDataSet::LoadFieldValue(int pos, const Variant& value) {
  AssignValue(pos, value, false);
}

void TClientDataSet::LoadFieldText(int pos, std::string_view text) {
  AssignText(pos, text, false);
}

// In-range integers for Int32 and UInt16 columns are stored directly; any other column, or an
// out-of-range UInt16 value, goes through StoreConverted with its conversion or range error.
void TClientDataSet::LoadFieldInt(int pos, int32_t value, bool guard) {
  Cell& cell = AssignableCell(pos, guard);
  const FieldDef& def = defs_[static_cast<size_t>(pos)];
  if (def.kind == FieldKind::Int32 ||
      (def.kind == FieldKind::UInt16 && value >= 0 && value <= 65535)) {
    cell.tag = Cell::kInt;
    cell.u.i = value;
  } else {
    StoreConverted(cell, def, Variant(value));
  }
  pending_modified_ = true;
}

// Only Money and Float take the double directly; any other column converts it through
// StoreConverted.
void TClientDataSet::LoadFieldDouble(int pos, double value) {
  Cell& cell = AssignableCell(pos, false);
  const FieldDef& def = defs_[static_cast<size_t>(pos)];
  if (def.kind == FieldKind::Money || def.kind == FieldKind::Float) {
    cell.tag = Cell::kDouble;
    cell.u.d = value;
  } else {
    StoreConverted(cell, def, Variant(value));
  }
  pending_modified_ = true;
}

void TClientDataSet::LoadFieldDate(int pos, TDateTime value) {
  Cell& cell = AssignableCell(pos, false);
  const FieldDef& def = defs_[static_cast<size_t>(pos)];
  if (def.kind == FieldKind::DateTime) {
    cell.tag = Cell::kDate;
    cell.u.d = value;
  } else {
    StoreConverted(cell, def, Variant::FromDate(value));
  }
  pending_modified_ = true;
}

// Gives nullopt for an unknown name, where FieldByName throws EDatabaseError.
std::optional<TField> TClientDataSet::FindField(const std::string& name) {
  const int pos = IndexOfFieldDef(name);
  if (pos < 0) return std::nullopt;
  return TField(*this, pos);
}

TField TClientDataSet::FieldByName(const std::string& name) {
  const int pos = IndexOfFieldDef(name);
  if (pos < 0) throw EDatabaseError(WithName(Format("Field '%s' not found", name.c_str())));
  return TField(*this, pos);
}

TField TClientDataSet::Fields(int pos) {
  FieldDefAt(pos);
  return TField(*this, pos);
}

}  // namespace cb
