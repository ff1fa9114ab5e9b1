/*
 * Unit tests for IniFile, mostly table-driven: each case writes a file's whole content, makes one
 * read or write through a new IniFile, and compares the returned value or the file's resulting
 * bytes exactly. Every test gets its own temporary folder from the fixture, so cases never see
 * each other's files. Reads are checked for fallbacks and for cut limits on long values and huge
 * lines. Writes are checked for byte-exact edits, kept permissions, writing through symbolic
 * links, the absence of leftover temporary files, and for errors that leave the file as it was.
 */
#include "platform/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

class IniTest : public ::testing::Test {
  protected:
    // Counts what the test folder holds. Writes go through a temporary file beside the target, so
    // any count above one after a write means that file was left behind.
    std::size_t EntriesInFolder() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()));
    }

    TempDir dir_;
    // Declared after dir_ because members are initialised in declaration order and this path is
    // built from dir_. The file itself does not exist until a test writes it.
    fs::path file_ = dir_ / "test.ini";
};

TEST_F(IniTest, ReadStringCases) {
    struct Case {
        const char* name;
        std::string content;
        const char* section;
        const char* key;
        std::string expected;
    };
    // Cases holding zero bytes pass an explicit length to std::string, since the literal alone
    // would end at the first zero. In "only the first section of a name" the lookup stops at [T],
    // the first section header after [S], so [s] is never searched.
    const Case cases[] = {
        {"plain", "[Email]\r\nHost=mail\r\n", "Email", "Host", "mail"},
        {"names without case", "[eMAIL]\nhOsT=mail\n", "Email", "HOST", "mail"},
        {"blanks around names and value", "  [ Email ]  \n \t Host \t=  a b  \t\n", "Email", "Host",
         "a b"},
        {"value runs to end of line", "[S]\nk=a=b;c ; d\n", "S", "k", "a=b;c ; d"},
        {"quotes are kept", "[S]\nk=\"quoted\"\n", "S", "k", "\"quoted\""},
        {"empty value is not missing", "[S]\nk=\n", "S", "k", ""},
        {"missing key", "[S]\nother=1\n", "S", "k", "<fb>"},
        {"missing section", "[T]\nk=1\n", "S", "k", "<fb>"},
        {"key of another section", "[T]\nk=1\n[S]\nj=2\n", "S", "k", "<fb>"},
        {"key before any section", "k=1\n[S]\n", "S", "k", "<fb>"},
        {"comment line", "[S]\n;k=1\n  ; k=2\n", "S", "k", "<fb>"},
        {"line without equals sign", "[S]\nk\n", "S", "k", "<fb>"},
        {"first key wins", "[S]\nk=1\nK=2\n", "S", "k", "1"},
        {"only the first section of a name", "[S]\na=1\n[T]\n[s]\nk=2\n", "S", "k", "<fb>"},
        {"text after the bracket", "[S] ; note\nk=1\n", "S", "k", "1"},
        {"bracket never closed", "[S\nk=1\n", "S", "k", "1"},
        {"last line without ending", "[S]\r\nk=end", "S", "k", "end"},
        {"lone CR inside value", "[S]\nk=a\rb\n", "S", "k", "a\rb"},
        {"byte-order mark", "\xEF\xBB\xBF[S]\r\nk=1\r\n", "S", "k", "1"},
        {"zero bytes", std::string("[S]\nk=a\0b\n", 10), "S", "k", std::string("a\0b", 3)},
        {"zero bytes before section", std::string("\0\0\n[S]\nk=1\n", 11), "S", "k", "1"},
        {"bytes that are not UTF-8", "[S\xFF]\nk=\x80\xE7\xC3\n", "S\xFF", "k", "\x80\xE7\xC3"},
        {"utf-8 kept as is", "[S]\nk=ação\n", "S", "k", "ação"},
        {"empty file", "", "S", "k", "<fb>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case overwrites the same file. A fresh IniFile per case costs nothing because the
        // object holds only the path.
        WriteFile(file_, c.content);
        EXPECT_EQ(IniFile(file_).ReadString(c.section, c.key, "<fb>"), c.expected);
    }
}

TEST_F(IniTest, ReadIntegerCases) {
    struct Case {
        const char* text;
        int expected;
    };
    // Limits traced: decimal allows 2147483647, or 2147483648 after '-'. Hex allows up to
    // 0xFFFFFFFF and is a bit pattern, so "-0x10" gives magnitude 16 and bits 0u-16 = 0xFFFFFFF0,
    // which is -16. "0x" is too short to count as hex, so 'x' is read as a bad decimal digit.
    const Case cases[] = {
        {"42", 42},
        {"-7", -7},
        {"+8", 8},
        {"  30366  ", 30366},
        {"0x1F", 31},
        {"0X1f", 31},
        {"-0x10", -16},
        {"0xFFFFFFFF", -1},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", -99},
        {"-2147483649", -99},
        {"0x100000000", -99},
        {"99999999999999999999", -99},
        {"12abc", -99},
        {"abc", -99},
        {"", -99},
        {"0x", -99},
        {"-", -99},
        {"1 2", -99},
        {"1.5", -99},
        {"0xG", -99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The lookup uses names in a different case from the file to show the match ignores case.
        WriteFile(file_, std::string("[MES]\r\nultimo=") + c.text + "\r\n");
        EXPECT_EQ(IniFile(file_).ReadInteger("mes", "ULTIMO", -99), c.expected);
    }
    EXPECT_EQ(IniFile(dir_ / "absent.ini").ReadInteger("MES", "ultimo", 5), 5);
}

TEST_F(IniTest, LongValuesAreCutAndHugeLinesDoNotHideLaterKeys) {
    const std::string long_value(5000, 'v');
    // 3 << 20 bytes is 3 MiB, far past the 64 KiB kept of any line. The reader drops the rest but
    // still ends the line at its LF, so "after" is found. "last" is cut to kReadLimit, 2047 bytes.
    const std::string huge_line(3 << 20, 'x');
    WriteFile(file_,
              "[S]\nlong=" + long_value + "\n" + huge_line + "\nafter=ok\nlast=" + huge_line);
    const IniFile ini(file_);
    EXPECT_EQ(ini.ReadString("S", "long", ""), std::string(IniFile::kReadLimit, 'v'));
    EXPECT_EQ(ini.ReadString("S", "after", ""), "ok");
    EXPECT_EQ(ini.ReadString("S", "last", ""), std::string(IniFile::kReadLimit, 'x'));
}

TEST_F(IniTest, UnreadableFilesGiveTheFallback) {
    WriteFile(dir_ / "plain", "not a folder");
    // A missing file, a folder, and a path through a regular file are all unreadable. Both read
    // methods must then give their fallback and raise nothing.
    for (const fs::path& path : {dir_ / "absent.ini", dir_.path(), dir_ / "plain" / "x.ini"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(IniFile(path).ReadString("S", "k", "fb"), "fb");
        EXPECT_EQ(IniFile(path).ReadInteger("S", "k", 3), 3);
    }
}

TEST_F(IniTest, WriteCases) {
    struct Case {
        const char* name;
        std::optional<std::string> before;  // nullopt: no file yet
        const char* section;
        const char* key;
        std::string value;
        std::string after;
    };
    // In the update case everything up to and including '=' stays ("  HOST ="), and the old value
    // with its blanks is replaced. A new key goes after the section's last non-blank line, so it
    // lands before the blank line. When that line has no ending, one is added in the file's own
    // style.
    const Case cases[] = {
        {"new file", std::nullopt, "Email", "Host", "", "[Email]\r\nHost=\r\n"},
        {"empty file", "", "MES", "ultimo", "30366", "[MES]\r\nultimo=30366\r\n"},
        {"update keeps the key's spelling and every other byte",
         "; top\n[email]\n  HOST = old  \n\nOther=1\n", "Email", "Host", "new",
         "; top\n[email]\n  HOST =new\n\nOther=1\n"},
        {"new key at the end of its section", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "a", "z", "3",
         "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
        {"new key after a last line without ending", "x\n[A]", "A", "k", "v", "x\n[A]\nk=v\n"},
        {"new section after a last line without ending", "[A]\nx=1", "B", "k", "v",
         "[A]\nx=1\n[B]\nk=v\n"},
        {"new section in a CR LF file", "[A]\r\nx=1\r\n", "B", "k", "v",
         "[A]\r\nx=1\r\n[B]\r\nk=v\r\n"},
        {"comment is not the key", "[A]\n;k=1\n", "A", "k", "2", "[A]\n;k=1\nk=2\n"},
        {"key outside any section is not the key", "k=1\n[A]\n", "A", "k", "2", "k=1\n[A]\nk=2\n"},
        {"first of duplicate keys and sections", "[A]\nk=1\nk=2\n[A]\nk=3\n", "A", "k", "9",
         "[A]\nk=9\nk=2\n[A]\nk=3\n"},
        {"byte-order mark kept", "\xEF\xBB\xBF[A]\r\nk=1\r\n", "A", "k", "2",
         "\xEF\xBB\xBF[A]\r\nk=2\r\n"},
        {"odd bytes elsewhere kept", std::string("\xFF\0\n[A]\nk=1\n", 11), "A", "k", "2",
         std::string("\xFF\0\n[A]\nk=2\n", 11)},
        {"value with blanks and quotes stored as given", "[A]\n", "A", "k", " \"v\" ",
         "[A]\nk= \"v\" \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed first so the nullopt cases really start without a file.
        fs::remove(file_);
        if (c.before)
            WriteFile(file_, *c.before);
        IniFile(file_).WriteString(c.section, c.key, c.value);
        EXPECT_EQ(ReadFile(file_), c.after);
    }
}

// The first write creates the file with CR LF endings. Each new key of [Email] goes after that
// section's last filled line. The final "email"/"HOST" write updates the existing Host line and
// keeps its spelling.
TEST_F(IniTest, KeysAreAddedInWriteOrderAndReadBack) {
    IniFile ini(file_);
    ini.WriteString("Email", "Host", "");
    ini.WriteString("MES", "ultimo", "30366");
    ini.WriteString("Email", "Assunto", "XMLs Empresa");
    ini.WriteString("Email", "Rem", "ação ™");
    ini.WriteString("email", "HOST", "h");
    EXPECT_EQ(ReadFile(file_),
              "[Email]\r\nHost=h\r\nAssunto=XMLs Empresa\r\nRem=ação ™\r\n"
              "[MES]\r\nultimo=30366\r\n");
    // Every call reads the file afresh: another writer's change is seen at once.
    const IniFile other(file_);
    EXPECT_EQ(other.ReadString("Email", "Rem", ""), "ação ™");
    EXPECT_EQ(other.ReadInteger("MES", "ultimo", 0), 30366);
    WriteFile(file_, "[MES]\nultimo=7\n");
    EXPECT_EQ(other.ReadInteger("MES", "ultimo", 0), 7);
    // Only test.ini may remain after five rewrites.
    EXPECT_EQ(EntriesInFolder(), 1u) << "a temporary file was left behind";
}

TEST_F(IniTest, WriteKeepsPermissionsAndWritesThroughLinks) {
    WriteFile(file_, "[A]\nk=1\n");
    // Mode 0640. The rewrite copies st_mode & 07777 onto the temporary file before the rename.
    fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    IniFile(file_).WriteString("A", "k", "2");
    EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    const fs::path link = dir_ / "link.ini";
    // The link target is relative. The write resolves it to file_ and renames over file_, so
    // link.ini stays a link.
    fs::create_symlink(file_.filename(), link);
    IniFile(link).WriteString("A", "k", "3");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(file_), "[A]\nk=3\n");

    // With umask 022 a new file gets 0666 & ~022 = 0644. The old mask is restored at once so later
    // tests are unaffected.
    const mode_t old_mask = ::umask(022);
    const fs::path fresh = dir_ / "fresh.ini";
    IniFile(fresh).WriteString("A", "k", "1");
    ::umask(old_mask);
    EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
}

TEST_F(IniTest, RefusedWriteRaisesWithTheFullPath) {
    WriteFile(dir_ / "plain", "a regular file, not a folder");
    // Opening this path fails with an error other than "not found", so the write fails while
    // reading, before any temporary file is made.
    const fs::path path = dir_ / "plain" / "fcfg.ini";
    try {
        IniFile(path).WriteString("MES", "ultimo", "1");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + path.string());
    }
    // A folder standing where the file should be is refused the same way.
    fs::create_directory(dir_ / "folder.ini");
    // A folder opens for reading but is not a regular file, so reading it whole fails.
    EXPECT_THROW(IniFile(dir_ / "folder.ini").WriteString("A", "k", "v"), Error);
}

TEST_F(IniTest, ReadOnlyFolderRefusesAndKeepsTheFile) {
    // Root passes permission checks, so the folder below would refuse nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permission bits refuse nothing to root";
    WriteFile(file_, "[A]\nk=1\n");
    // Without write permission on the folder the temporary file cannot be created, and the write
    // fails at once. Write permission is given back before the checks so the file can be read and
    // the folder removed.
    fs::permissions(dir_.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(IniFile(file_).WriteString("A", "k", "2"), Error);
    fs::permissions(dir_.path(), fs::perms::owner_all);
    EXPECT_EQ(ReadFile(file_), "[A]\nk=1\n");
    EXPECT_EQ(EntriesInFolder(), 1u);
}

TEST_F(IniTest, NamesAndValuesThatCannotBeStoredAreRefused) {
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // Each value holds "secret" so the message can be checked for echoing it. "  " trims to an
    // empty key; "k\n" keeps its LF because trimming drops only blanks, and the line-break check
    // refuses it.
    const Case cases[] = {
        {"A", "k", "secret\nvalue"}, {"A", "k", "secret\rvalue"}, {"A", "a=b", "secret"},
        {"A", "", "secret"},         {"A", "  ", "secret"},       {"A", "[k", "secret"},
        {"A", ";k", "secret"},       {"A]", "k", "secret"},       {"", "k", "secret"},
        {"A\nB", "k", "secret"},     {"A", "k\n", "secret"},
    };
    WriteFile(file_, "[A]\nk=1\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        try {
            IniFile(file_).WriteString(c.section, c.key, c.value);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
        }
        // Each refusal must leave the file's bytes exactly as written.
        EXPECT_EQ(ReadFile(file_), "[A]\nk=1\n");
    }
}

}  // namespace
}  // namespace platform
