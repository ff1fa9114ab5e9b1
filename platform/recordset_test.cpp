/*
 * Checks RecordSet through its public calls: the append, set and post cycle, integer conversion,
 * the width cut, null reading and the errors raised on misuse.
 */
#include "platform/recordset.h"

#include <gtest/gtest.h>

#include "platform/error.h"

namespace platform {
namespace {

// An integer "controle", whose width stays 0 and is unused, and a text "nome" cut at 50
// characters.
RecordSet VersionTable() {
    return RecordSet({{"controle", FieldType::Integer}, {"nome", FieldType::Text, 50}});
}

TEST(RecordSetTest, AppendSetPostKeepsRecordsAndTheLastIsCurrent) {
    RecordSet rs = VersionTable();
    rs.Open();
    rs.Append();
    rs.SetFieldText("NOME", "A");  // names ignore case
    rs.SetFieldText("Controle", "1");
    rs.Post();
    rs.Append();
    rs.SetFieldText("nome", "B");
    rs.SetFieldText("controle", "-2");
    rs.Post();
    EXPECT_EQ(rs.RecordCount(), 2u);
    EXPECT_EQ(rs.AsString("nome"), "B");
    // After Post the last appended record is still current.
    EXPECT_EQ(rs.AsInteger("controle"), -2);
    rs.MoveTo(0);
    EXPECT_EQ(rs.AsString("nome"), "A");
    EXPECT_EQ(rs.AsInteger("controle"), 1);
    rs.DeleteAll();
    EXPECT_EQ(rs.RecordCount(), 0u);
}

TEST(RecordSetTest, IntegerFieldConvertsOrRaisesTheConversionError) {
    // Valid cases run from "+5", whose plus is dropped, to 2147483647, the largest int. One past
    // that overflows, and blanks, commas, points and extra signs are rejected.
    struct Case {
        const char* text;
        bool ok;
        int value;
    } cases[] = {
        {"0", true, 0},
        {"42", true, 42},
        {"-7", true, -7},
        {"+5", true, 5},
        {"2147483647", true, 2147483647},
        {"2147483648", false, 0},
        {"12,50", false, 0},
        {"1.0", false, 0},
        {" 1", false, 0},
        {"x", false, 0},
        {"--1", false, 0},
        {"+", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh set per case, with one appended record, so a failed conversion can be checked
        // against a null field.
        RecordSet rs = VersionTable();
        rs.Open();
        rs.Append();
        if (c.ok) {
            rs.SetFieldText("controle", c.text);
            EXPECT_EQ(rs.AsInteger("controle"), c.value);
        } else {
            try {
                rs.SetFieldText("controle", c.text);
                ADD_FAILURE() << "no error";
            } catch (const ConvertError& e) {
                // The message repeats the text exactly as given.
                EXPECT_EQ(std::string(e.what()),
                          "'" + std::string(c.text) + "' is not a valid integer value");
            }
            // The throw comes before the slot is written, so the appended record's initial null
            // remains.
            EXPECT_TRUE(rs.IsNull("controle"));  // the field stays as it was
        }
    }
}

TEST(RecordSetTest, TextFieldKeepsAtMostItsWidthInCharacters) {
    RecordSet rs({{"dh", FieldType::Text, 20}, {"nome", FieldType::Text, 3}});
    rs.Open();
    rs.Append();
    rs.SetFieldText("dh", "2024-05-01 10:30:00.1230");
    // Eight bytes go in; a cut at 3 characters keeps 6 bytes and never splits a sequence.
    rs.SetFieldText("nome", "çãõé");  // two bytes each: the cut falls between characters
    // Twenty characters end at the point, so the fraction digits are dropped.
    EXPECT_EQ(rs.AsString("dh"), "2024-05-01 10:30:00.");
    EXPECT_EQ(rs.AsString("nome"), "çãõ");
}

TEST(RecordSetTest, NullsReadAsEmptyTextButRaiseAsInteger) {
    RecordSet rs = VersionTable();
    rs.Open();
    // No record at all: every field reads as null.
    EXPECT_EQ(rs.AsString("nome"), "");
    EXPECT_THROW(rs.AsInteger("controle"), ConvertError);

    rs.Append();
    rs.SetFieldText("controle", "3");
    rs.SetFieldText("controle", "");  // an empty text makes the field null
    rs.Post();
    // One field was emptied and the other was never set.
    EXPECT_TRUE(rs.IsNull("controle"));
    EXPECT_TRUE(rs.IsNull("nome"));
    EXPECT_EQ(rs.AsString("nome"), "");
    try {
        rs.AsInteger("controle");
        ADD_FAILURE() << "no error";
    } catch (const ConvertError& e) {
        EXPECT_STREQ(e.what(), "Could not convert variant of type (Null) into type (Integer)");
    }
}

TEST(RecordSetTest, MisuseRaises) {
    RecordSet rs = VersionTable();
    // Before Open, every record operation goes through RequireActive and raises.
    EXPECT_THROW(rs.Append(), Error);  // closed
    EXPECT_THROW(rs.DeleteAll(), Error);
    rs.Open();
    EXPECT_THROW(rs.SetFieldText("nome", "x"), Error);  // no appended record
    rs.Append();
    EXPECT_THROW(rs.SetFieldText("apelido", "x"), Error);  // no such field
    EXPECT_FALSE(rs.HasField("apelido"));
    EXPECT_TRUE(rs.HasField("NoMe"));
    rs.Post();
    EXPECT_THROW(rs.SetFieldText("nome", "x"), Error);  // posted
    // Only index 0 exists after one append.
    EXPECT_THROW(rs.MoveTo(1), Error);
    rs.Close();
    EXPECT_FALSE(rs.Active());
    // Close empties the records as well as deactivating the set.
    EXPECT_EQ(rs.RecordCount(), 0u);
}

}  // namespace
}  // namespace platform
