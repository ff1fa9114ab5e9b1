/*
 * Keeps each record as a vector of optional strings, one slot per declared field, with integers
 * stored as canonical decimal text. SetFieldText finds the field, checks that the set is open and
 * being edited, then converts or cuts the text. Reads go through CurrentValue, which returns one
 * shared null when the set is closed or has no records. Append is the only call that starts
 * editing, and Post and MoveTo end it, so only the newest appended record can be written.
 */
#include "platform/recordset.h"

#include <charconv>
#include <limits>

#include "platform/error.h"

namespace platform {
namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Lowers ASCII letters only; every other byte, UTF-8 included, must match exactly.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Byte length of the first `width` code points of a UTF-8 text; a stray byte counts as one.
std::size_t PrefixOfCharacters(std::string_view text, std::size_t width) {
    std::size_t i = 0;
    // Each step takes one byte as a character start and skips the 10xxxxxx bytes after it.
    // Example: "çãõé" is four two-byte characters, so width 3 gives 6 bytes.
    for (std::size_t n = 0; n < width && i < text.size(); ++n) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
    }
    return i;
}

std::string ToInteger(std::string_view text) {
    std::string_view digits = text;
    // from_chars accepts no plus, so one is dropped here; an empty text, a lone "+" or a second
    // plus is rejected below.
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    int value = 0;
    // from_chars skips no blanks and reports int overflow, so " 1" and "2147483648" fail; the end
    // check rejects "12,50".
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || digits.front() == '+' || ec != std::errc() ||
        end != digits.data() + digits.size()) {
        throw ConvertError("'" + std::string(text) + "' is not a valid integer value");
    }
    // Canonical form: "+05" is stored as "5".
    return std::to_string(value);
}

}  // namespace

RecordSet::RecordSet(std::vector<FieldDef> fields) : fields_(std::move(fields)) {}

void RecordSet::Close() {
    records_.clear();
    current_ = 0;
    active_ = false;
    editing_ = false;
}

void RecordSet::RequireActive() const {
    if (!active_)
        throw Error("Cannot perform this operation on a closed dataset");
}

void RecordSet::DeleteAll() {
    RequireActive();
    records_.clear();
    current_ = 0;
    editing_ = false;
}

void RecordSet::Append() {
    RequireActive();
    Post();
    records_.emplace_back(fields_.size());
    current_ = records_.size() - 1;
    editing_ = true;
}

void RecordSet::Post() {
    RequireActive();
    editing_ = false;
}

void RecordSet::MoveTo(std::size_t index) {
    RequireActive();
    if (index >= records_.size())
        throw Error("Record index out of range");
    Post();
    current_ = index;
}

std::size_t RecordSet::FieldIndex(std::string_view name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (EqualNoCase(fields_[i].name, name))
            return i;
    }
    throw Error("Field '" + std::string(name) + "' not found");
}

bool RecordSet::HasField(std::string_view name) const {
    for (const auto& f : fields_) {
        if (EqualNoCase(f.name, name))
            return true;
    }
    return false;
}

void RecordSet::SetFieldText(std::string_view name, std::string_view text) {
    // The name is looked up before the state checks, so an unknown field raises even on a closed
    // set.
    const std::size_t index = FieldIndex(name);
    RequireActive();
    if (!editing_)
        throw Error("Dataset not in edit or insert mode");
    const FieldDef& field = fields_[index];
    Value value;
    // An empty text leaves value null. A conversion error throws before the slot is written, so
    // the slot is unchanged. Width applies to text fields only.
    if (!text.empty()) {
        value = field.type == FieldType::Integer
                    ? ToInteger(text)
                    : std::string(text.substr(0, PrefixOfCharacters(text, field.width)));
    }
    records_[current_][index] = std::move(value);
}

const RecordSet::Value& RecordSet::CurrentValue(std::string_view name) const {
    // A function-local static gives a lasting object to return by reference.
    static const Value kNull;
    const std::size_t index = FieldIndex(name);
    if (!active_ || records_.empty())
        return kNull;
    return records_[current_][index];
}

bool RecordSet::IsNull(std::string_view name) const {
    return !CurrentValue(name).has_value();
}

std::string RecordSet::AsString(std::string_view name) const {
    return CurrentValue(name).value_or(std::string());
}

int RecordSet::AsInteger(std::string_view name) const {
    const Value& value = CurrentValue(name);
    if (!value)
        throw ConvertError("Could not convert variant of type (Null) into type (Integer)");
    // A text field goes through ToInteger first, so "+5" stored there reads as 5 and "abc" raises
    // ConvertError.
    if (fields_[FieldIndex(name)].type == FieldType::Integer)
        return std::stoi(*value);
    return std::stoi(ToInteger(*value));
}

}  // namespace platform
