// An in-memory table with named, typed fields, filled from texts.
//
// A `RecordSet` is declared with its fields (integer, or text with a width in characters) and
// holds records in memory; it belongs to whoever declares it. It is used the way the reply
// decoder uses it: open, delete all, append a record (which becomes the current one), set
// fields by name from texts, post. A text field keeps at most its width in characters (UTF-8
// code points); an integer field converts the text and raises `ConvertError` ("'x' is not a
// valid integer value") when it cannot; an empty text makes any field null.
//
// Reading follows the variant rules the programs rely on: a null text reads as "" while a null
// integer raises `ConvertError`; with no current record every field reads as null. Field names
// are found ignoring ASCII case; an unknown name raises `Error`, as does any record operation on
// a closed record set or setting a field outside an appended, unposted record.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class FieldType { Integer, Text };

struct FieldDef {
    std::string name;
    FieldType type = FieldType::Text;
    std::size_t width = 0;  // text fields only, in characters
};

class RecordSet {
  public:
    explicit RecordSet(std::vector<FieldDef> fields);

    bool Active() const { return active_; }
    void Open() { active_ = true; }
    void Close();

    void DeleteAll();
    // Adds an empty record at the end and makes it current, posting a pending one first.
    void Append();
    void Post();
    bool Editing() const { return editing_; }

    std::size_t RecordCount() const { return records_.size(); }
    // Moves the current record (0-based); raises Error when out of range.
    void MoveTo(std::size_t index);

    bool HasField(std::string_view name) const;
    void SetFieldText(std::string_view name, std::string_view text);

    bool IsNull(std::string_view name) const;
    std::string AsString(std::string_view name) const;
    int AsInteger(std::string_view name) const;

  private:
    using Value = std::optional<std::string>;  // integers kept in their canonical text

    std::size_t FieldIndex(std::string_view name) const;
    const Value& CurrentValue(std::string_view name) const;
    void RequireActive() const;

    std::vector<FieldDef> fields_;
    std::vector<std::vector<Value>> records_;
    std::size_t current_ = 0;
    bool active_ = false;
    bool editing_ = false;
};

}  // namespace platform
