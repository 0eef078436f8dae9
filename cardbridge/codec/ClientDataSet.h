// The in-memory client data set: a table of typed columns held in memory, kept
// in the order of its index fields, with a current record and the usual cursor
// and editing operations. It stands in for the platform's client data set and is
// the base of the codec's diffgram tables and of the gateway's result records.
//
// Not thread-safe: a data set belongs to the thread that uses it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cardbridge/common/Variant.h"

namespace cb {

// Column kinds. Values are held as Variants: Str for String (UTF-8 inside; the
// size limit counts bytes of the system code page, GBK), I4 for Int32 and UInt16,
// R8 for Money and Float, Date for DateTime, Bool for Boolean. An empty column
// holds Null.
enum class FieldKind { String, Int32, UInt16, Money, Float, DateTime, Boolean };

struct FieldDef {
  std::string name;
  FieldKind kind = FieldKind::String;
  int size = 0;  // String only: the largest value in GBK bytes
  bool required = false;
  bool read_only = false;
};

enum class DataSetState { Inactive, Browse, Edit, Insert };

class TClientDataSet;

// A handle on one column of a data set; valid while the data set and its field
// definitions live. Reads and writes the current record (or the record being
// edited or inserted).
class TField {
 public:
  TField(TClientDataSet& owner, int index) : owner_(&owner), index_(index) {}
  int Index() const { return index_; }
  const FieldDef& Def() const;
  const std::string& FieldName() const { return Def().name; }
  Variant Value() const;
  void SetValue(const Variant& value);
  bool IsNull() const { return Value().IsNull(); }
  // The value as text ("" when empty).
  std::string AsString() const;
  void Clear() { SetValue(Variant::Null()); }

 private:
  TClientDataSet* owner_;
  int index_;
};

class TClientDataSet {
 public:
  TClientDataSet();
  virtual ~TClientDataSet();
  TClientDataSet(const TClientDataSet&) = delete;
  TClientDataSet& operator=(const TClientDataSet&) = delete;

  // Runs once the object is fully constructed (see MakeDataSet). Overrides call
  // the base first.
  virtual void AfterConstruction() {}

  // The component name: empty or an identifier (an ASCII letter or underscore,
  // then letters, digits, underscores); anything else throws EDatabaseError
  // "''%s'' is not a valid component name".
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name);

  // --- Field definitions (only while the data set is closed) ---

  // Appends a definition and returns its position. Throws EDatabaseError
  // "%s: Field name missing" for an empty name and "A component named %s already
  // exists" when a definition of that name (letter case ignored) exists.
  int AddFieldDef(const std::string& name, FieldKind kind, int size = 0, bool required = false);
  void SetFieldReadOnly(int pos, bool read_only);
  int FieldDefCount() const { return static_cast<int>(defs_.size()); }
  const std::vector<FieldDef>& FieldDefs() const { return defs_; }
  // Throws EListError for a position outside the definitions.
  const FieldDef& FieldDefAt(int pos) const {
    if (pos < 0 || pos >= FieldDefCount()) ThrowListError(pos);
    return defs_[static_cast<size_t>(pos)];
  }
  // Position of the definition with this name, letter case ignored; -1 when absent.
  int IndexOfFieldDef(std::string_view name) const;
  void ClearFieldDefs();
  // Replaces the definitions by those of another data set, which were checked
  // as they were added.
  void SetFieldDefs(const std::vector<FieldDef>& defs);

  // Field names of the index, separated by ";"; records are kept in ascending
  // order of these fields (text by bytes, empty first), ties in order of posting.
  void SetIndexFieldNames(const std::string& names);
  const std::string& IndexFieldNames() const { return index_names_; }

  // --- Open and close ---

  // Creates an empty data set from the field definitions and opens it.
  void CreateDataSet();
  // Opens the data set (empty, from the definitions) when it is closed.
  void Open();
  // Closes the data set and drops its records; the definitions stay.
  void Close();
  bool Active() const { return state_ != DataSetState::Inactive; }
  DataSetState State() const { return state_; }

  // --- Editing. Each throws EDatabaseError "%s: Cannot perform this operation on a
  // closed dataset" when closed. ---

  // Starts a new, empty record (Insert and Append are the same: the index places it).
  // A pending edit or insert is posted first.
  void Insert();
  void Append() { Insert(); }
  // Starts editing the current record; on an empty data set starts an insert.
  void Edit();
  // Writes the pending record into the table and makes it the current record.
  // Throws EDatabaseError "Field '%s' must have a value" for an empty required
  // column that is not read-only; the record then stays pending. Does nothing in
  // browse mode.
  virtual void Post();
  // Drops the pending record.
  void Cancel();
  // Removes the current record from the table; a pending insert is cancelled
  // instead, and a pending edit goes with its record. The record that followed
  // it in index order becomes current (the new last one when the last record was
  // removed). Throws EDatabaseError "%s: Cannot perform this operation on an
  // empty dataset" when there is no current record.
  void Delete();

  // --- Cursor, in index order ---
  void First();
  void Next();
  void Prior();
  void Last();
  bool Eof() const;
  bool Bof() const;
  // 1-based position of the current record in index order; 0 without one, -1
  // while inserting.
  int RecNo() const;
  int RecordCount() const { return static_cast<int>(rows_); }
  // Makes room for `records` more records holding `text_bytes` more bytes of
  // text, so that a load whose size is known does not grow its storage step by
  // step (each step a copy into memory touched for the first time).
  void Reserve(size_t records, size_t text_bytes);
  // Bytes of text held, replaced text included.
  size_t TextBytes() const { return text_.size(); }
  bool IsEmpty() const { return rows_ == 0; }

  // Searches the index for the record whose index fields equal `keys` (converted
  // by the fields' kinds); on success makes it the current record.
  bool FindKey(const std::vector<Variant>& keys);
  // Searches, in index order, for the first record whose field `field_name`
  // equals `value` (converted by the field's kind); on success makes it current.
  bool Locate(const std::string& field_name, const Variant& value);

  // --- Values of the current record ---

  int FieldCount() const { return static_cast<int>(defs_.size()); }
  // The value at a position (Null when empty or when there is no current
  // record). Throws EListError for a position outside the fields.
  Variant FieldValue(int pos) const;
  // Assigns a value converted by the column's kind (see ConvertValue). Throws
  // EDatabaseError "%s: Dataset not in edit or insert mode" outside insert or
  // edit, "Field '%s' cannot be modified" for a read-only column.
  void SetFieldValue(int pos, const Variant& value);
  void SetFieldValue(const std::string& name, const Variant& value);
  // As SetFieldValue with the text as a value, without making a Variant of it.
  void SetFieldText(int pos, std::string_view text);
  // Throws EDatabaseError "%s: Field '%s' not found" ("Field '%s' not found" when
  // the data set has no name).
  TField FieldByName(const std::string& name);
  std::optional<TField> FindField(const std::string& name);
  TField Fields(int pos);

  // Converts a value for a column of this definition, as an assignment does:
  // Null and Empty give Null; text is cut to the size in GBK bytes at the last
  // whole character (an empty text gives Null); numbers, dates and Booleans
  // follow the variant conversions (EConvertError) and UInt16 refuses values
  // outside 0 to 65535 (EDatabaseError).
  static Variant ConvertValue(const FieldDef& def, Variant value);

  // Message helper: "%s: %s" from the data set's name and the text, or the text
  // alone when the name is empty.
  std::string WithName(const std::string& text) const;

 protected:
  // Assign a value to a pending record's column without the read-only check, for
  // code that fills a table from stored data (a received diffgram, a layout file).
  // LoadFieldText takes text as it arrives and converts it like LoadFieldValue.
  void LoadFieldValue(int pos, const Variant& value);
  void LoadFieldText(int pos, std::string_view text);
  // A number or date already read from text, without a Variant where it is the
  // column's stored form; otherwise converted like LoadFieldValue. `guard` adds the
  // read-only check of SetFieldValue.
  void LoadFieldInt(int pos, int32_t value, bool guard = false);
  void LoadFieldDouble(int pos, double value);
  void LoadFieldDate(int pos, TDateTime value);

 private:
  // One stored value, 16 bytes; text lives in text_ and is referred to by place.
  struct Cell {
    enum Tag : uint8_t { kNull, kInt, kDouble, kDate, kBool, kText };
    Tag tag = kNull;
    uint32_t length = 0;
    union {
      uint64_t offset;
      int32_t i;
      double d;
      bool b;
    } u{};
  };
  // A cell or a variant seen for comparison.
  struct KeyView {
    bool null = true;
    bool text = false;
    std::string_view s;
    double n = 0;
  };

  void Store(Cell& cell, const Variant& value);
  void StoreText(Cell& cell, std::string_view text);
  void StoreFitted(Cell& cell, const FieldDef& def, std::string_view text);
  void StoreConverted(Cell& cell, const FieldDef& def, const Variant& value);
  static bool IsStoredForm(const FieldDef& def, const Variant& value);
  Cell& AssignableCell(int pos, bool guard);
  void AssignValue(int pos, const Variant& value, bool guard);
  void AssignText(int pos, std::string_view text, bool guard);
  Variant Load(const Cell& cell) const;
  KeyView ViewOf(const Cell& cell) const;
  static KeyView ViewOf(const Variant& value);
  static int CompareViews(const KeyView& a, const KeyView& b);
  int CompareCells(const Cell& a, const Cell& b) const {
    return CompareViews(ViewOf(a), ViewOf(b));
  }
  void CheckActive() const;
  // Inline checks with their failures out of line: they run on every assignment.
  void CheckEditing() const {
    if (state_ != DataSetState::Insert && state_ != DataSetState::Edit) ThrowNotEditing();
  }
  [[noreturn]] void ThrowNotEditing() const;
  [[noreturn]] static void ThrowListError(int pos);
  void CheckDefsChangeable() const;
  void ResolveIndex();
  int CompareRecords(size_t a, size_t b) const;
  int CompareKeys(size_t record, const std::vector<Variant>& keys) const;
  void EnsureOrder() const;
  void CheckBrowseMode();
  void SetCurrent(size_t record);
  const Cell* CurrentCells() const;
  Cell* PendingCells() {
    return state_ == DataSetState::Insert ? cells_.data() + rows_ * defs_.size() : edit_.data();
  }

  std::string name_;
  std::vector<FieldDef> defs_;
  std::string index_names_;
  std::vector<int> index_fields_;  // positions, resolved when the data set opens

  DataSetState state_ = DataSetState::Inactive;
  // Records, row after row in the order they were posted: record r's field f is
  // cells_[r * FieldCount() + f]. A record being inserted follows the last one.
  std::vector<Cell> cells_;
  size_t rows_ = 0;
  // Text of all cells, appended as assigned; replaced text stays until the data
  // set closes (edits are few, loads are many).
  std::string text_;
  std::vector<Cell> edit_;  // the record being edited (an insert is built in cells_)
  bool pending_modified_ = false;

  // Index order: record numbers sorted by the index fields; rebuilt lazily after
  // a posting that did not land at the end.
  mutable std::vector<size_t> order_;
  mutable bool order_valid_ = true;
  static constexpr size_t kNone = static_cast<size_t>(-1);
  size_t current_ = kNone;      // record number of the current record
  mutable size_t pos_ = kNone;  // its place in order_ (valid while order_valid_)
  bool eof_ = true;
  bool bof_ = true;
};

// Creates a data set (or a class derived from it) and runs its AfterConstruction
// hook, the way the platform constructs components.
template <typename T, typename... Args>
std::unique_ptr<T> MakeDataSet(Args&&... args) {
  auto p = std::make_unique<T>(std::forward<Args>(args)...);
  p->AfterConstruction();
  return p;
}

}  // namespace cb
