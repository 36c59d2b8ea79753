/*
 * Tests an INI text parser and the settings layer built on it, working only on in-memory text. An
 * IniFile is built from a string, queried with readInteger or readString against a default,
 * changed with writeString or writeInteger, and turned back into CR LF text with serialize.
 * readSettings maps an IniFile to an AppSettings record, clamping numbers and decoding CP932
 * strings to UTF-8, and writeSettings stores a record back. rotateRecentFiles changes the record's
 * recent list between those two calls. Several tests write, serialize and read again to show what
 * survives the round trip.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using korin::AppSettings;
using korin::IniFile;

TEST(IniFile, Reading) {
    // Longer than the 2047 bytes readString keeps, so the "string limit" case sees the cut.
    const std::string longValue(3000, 'v');
    // 2046 single bytes, then a double-byte character that would end past byte 2047.
    const std::string straddling = std::string(2046, 's') + "\x82\xA0";
    // Each case parses its own text and reads one key against the defaults 7 and "def", so an
    // expected 7 or def means the value was rejected or not found.
    const struct {
        const char* name;
        std::string text;
        const char* section;
        const char* key;
        bool integer;
        std::string expected; // an integer in decimal, or the string read
    } cases[] = {
        {"decimal", "[Edit]\r\nXmoji=100\r\n", "Edit", "Xmoji", true, "100"},
        {"hexadecimal", "[Edit]\r\nXmoji=0x64\r\n", "Edit", "Xmoji", true, "100"},
        {"upper-case hex prefix", "[Edit]\r\nXmoji=0X1f\r\n", "Edit", "Xmoji", true, "31"},
        {"hex of 32 bits", "[A]\r\nk=0xFFFFFFFF\r\n", "A", "k", true, "-1"},
        {"hex past 32 bits", "[A]\r\nk=0x100000000\r\n", "A", "k", true, "7"},
        {"prefix alone", "[Edit]\r\nXmoji=0x\r\n", "Edit", "Xmoji", true, "7"},
        {"letters", "[Edit]\r\nXmoji=abc\r\n", "Edit", "Xmoji", true, "7"},
        {"trailing junk", "[Edit]\r\nXmoji=12a\r\n", "Edit", "Xmoji", true, "7"},
        {"empty value", "[Edit]\r\nXmoji=\r\n", "Edit", "Xmoji", true, "7"},
        {"negative", "[Margin]\r\nLeft=-5\r\n", "Margin", "Left", true, "-5"},
        {"plus sign", "[Margin]\r\nLeft=+5\r\n", "Margin", "Left", true, "5"},
        {"lowest int", "[A]\r\nk=-2147483648\r\n", "A", "k", true, "-2147483648"},
        {"above highest int", "[A]\r\nk=2147483648\r\n", "A", "k", true, "7"},
        {"far out of range", "[A]\r\nk=99999999999999999999\r\n", "A", "k", true, "7"},
        {"names ignore case", "[eDiT]\r\nXMOJI=90\r\n", "Edit", "Xmoji", true, "90"},
        {"blanks around names and value", "  [ Edit ]  \r\n  Xmoji = 90 \t\r\n", "Edit", "Xmoji",
         true, "90"},
        {"LF-only file", "[Edit]\nXmoji=90\n", "Edit", "Xmoji", true, "90"},
        {"key of another section", "[Print]\r\nXmoji=90\r\n[Edit]\r\n", "Edit", "Xmoji", true, "7"},
        {"comment line is no key", "[Edit]\r\n;Xmoji=90\r\n", "Edit", "Xmoji", true, "7"},
        {"missing key", "[Edit]\r\nYmoji=90\r\n", "Edit", "Xmoji", true, "7"},
        {"missing section", "[Print]\r\nXmoji=90\r\n", "Edit", "Xmoji", true, "7"},
        {"missing file", "", "Edit", "Xmoji", true, "7"},
        {"string", "[Edit]\r\nName=\x82\x6C\x82\x72 Font\r\n", "Edit", "Name", false,
         "\x82\x6C\x82\x72 Font"},
        {"section spelled EDFile", "[EDFile]\r\nFile0=C:\\a.txt\r\n", "EDfile", "File0", false,
         "C:\\a.txt"},
        {"string default", "", "EDfile", "File0", false, "def"},
        {"string limit", "[A]\r\nk=" + longValue + "\r\n", "A", "k", false,
         longValue.substr(0, 2047)},
        {"limit keeps characters whole", "[A]\r\nk=" + straddling + "\r\n", "A", "k", false,
         straddling.substr(0, 2046)},
        // ']' (0x5D) is also a trail byte: 0x835D is the katakana ゾ.
        {"trail byte that looks like ]", "[\x83\x5Dx]\r\nk=1\r\n", "\x83\x5Dx", "k", true, "1"},
        // Only single-byte letters fold: 蟻 (0x8B61) is not 0x8B41.
        {"trail byte that looks like a letter", "[A]\r\n\x8B\x41=1\r\n", "A", "\x8B\x61", true,
         "7"},
    };
    // Integers are compared as decimal text so both branches share one expected column. In the
    // cases, 0xFFFFFFFF reads as -1 because hex is taken as 32 bits, while hex past 32 bits,
    // 2147483648 and bare "0x" all give the default.
    for (const auto& c : cases) {
        // The whole text is parsed at construction, and an empty text gives the same defaults as a
        // missing file.
        const IniFile ini(c.text);
        if (c.integer)
            EXPECT_EQ(std::to_string(ini.readInteger(c.section, c.key, 7)), c.expected) << c.name;
        else
            EXPECT_EQ(ini.readString(c.section, c.key, "def"), c.expected) << c.name;
    }
}

// Each case writes one key into parsed text and compares the whole serialized result. Comments,
// other keys and the stored spelling of names must come out unchanged. A new key must land after
// the section's last key, ahead of any blank line.
TEST(IniFile, WritingKeepsEverythingElse) {
    const struct {
        const char* name;
        std::string before;
        const char* section;
        const char* key;
        const char* value;
        std::string after;
    } cases[] = {
        {"new file", "", "Edit", "Xmoji", "80", "[Edit]\r\nXmoji=80\r\n"},
        {"value replaced in place, spelling kept",
         "; mine\r\n[EDFile]\r\nfile0 = old\r\nOther=1\r\n", "EDfile", "File0", "new",
         "; mine\r\n[EDFile]\r\nfile0=new\r\nOther=1\r\n"},
        {"new key after the section's last key",
         "[Edit]\r\nXmoji=80\r\n\r\n[Print]\r\nYmoji=40\r\n", "Edit", "Size", "12",
         "[Edit]\r\nXmoji=80\r\nSize=12\r\n\r\n[Print]\r\nYmoji=40\r\n"},
        {"new key in a section without keys", "[Edit]\r\n[Print]\r\n", "Edit", "Size", "12",
         "[Edit]\r\nSize=12\r\n[Print]\r\n"},
        {"new section at the end", "[Unknown]\r\nk=v\r\n", "Margin", "Left", "20",
         "[Unknown]\r\nk=v\r\n[Margin]\r\nLeft=20\r\n"},
        {"line breaks become CR LF", "[A]\nk=1\n", "A", "k", "2", "[A]\r\nk=2\r\n"},
        {"line break in a value cut", "[A]\r\nk=1\r\n", "A", "k", "x\r\ny", "[A]\r\nk=x\r\n"},
    };
    for (const auto& c : cases) {
        // Not const, because writeString changes the parsed lines.
        IniFile ini(c.before);
        // Section and key match ignoring case, so "EDfile"/"File0" finds "[EDFile]"/"file0" and
        // keeps that spelling. A value is cut at its first line break, so "x\r\ny" stores only x.
        ini.writeString(c.section, c.key, c.value);
        EXPECT_EQ(ini.serialize(), c.after) << c.name;
    }

    // A default-constructed IniFile is empty like the "new file" case, and writeInteger writes the
    // value in decimal with its sign.
    IniFile ini;
    ini.writeInteger("Margin", "Left", -3);
    EXPECT_EQ(ini.serialize(), "[Margin]\r\nLeft=-3\r\n");
}

// Megabytes of blank lines hold nothing: they are kept as one, so the file costs what its
// entries cost, and comments and unknown lines between entries stay as they were.
TEST(IniFile, BlankLinesAreKeptAsOne) {
    std::string padded = "[Edit]\r\n; mine\r\n";
    // Two million bytes of lines alternating " \t\n" and "\r\n", all blank once trimmed. The
    // expected output keeps only the first of them, rewritten with CR LF.
    for (int i = 0; i < 1000000; ++i)
        padded += (i % 2 ? "\r\n" : " \t\n");
    // The blank line between junk and Xmoji is a separate run, so it stays in the output as well.
    padded += "junk\r\n\r\nXmoji=90\r\n";
    IniFile ini(padded);
    EXPECT_EQ(ini.readInteger("Edit", "Xmoji", 7), 90);
    // Ymoji goes straight after Xmoji, the section's last key, behind all the padding.
    ini.writeInteger("Edit", "Ymoji", 30);
    EXPECT_EQ(ini.serialize(), "[Edit]\r\n; mine\r\n \t\r\njunk\r\n\r\nXmoji=90\r\nYmoji=30\r\n");
}

TEST(Settings, DefaultsWhenNothingIsStored) {
    // A file with only an unrelated section gives every field its built-in default. The font names
    // are held in the record as UTF-8.
    const AppSettings s = korin::readSettings(IniFile("[Other]\r\nx=1\r\n"));
    EXPECT_EQ(s.EditXmoji, 80);
    EXPECT_EQ(s.EditYmoji, 25);
    EXPECT_EQ(s.EditFontSize, 12);
    EXPECT_EQ(s.EditFontName, "ＭＳ ゴシック");
    EXPECT_EQ(s.PrintXmoji, 80);
    EXPECT_EQ(s.PrintYmoji, 40);
    EXPECT_EQ(s.PrintFontSize, 12);
    EXPECT_EQ(s.PrintFontName, "ＭＳ 明朝");
    EXPECT_EQ(s.MarginLeft, 20);
    EXPECT_EQ(s.MarginTop, 20);
    EXPECT_EQ(s.MarginRight, 15);
    EXPECT_EQ(s.MarginBottom, 15);
    // RecentFiles is an array of five strings, all empty here.
    for (const auto& f : s.RecentFiles)
        EXPECT_EQ(f, "");
}

// The existing [EDFile] section is reused, so its unknown File9 line stays above the five entries
// written after it. The sections not yet present are appended as Edit, Print and Margin.
TEST(Settings, WritesInOrderAndReadsBack) {
    AppSettings s;
    s.EditXmoji = 100;
    s.PrintXmoji = 80; // the last print command's width is not what is stored
    s.PrintFontName = "IPA明朝";
    s.MarginBottom = -1;
    s.RecentFiles = {"C:\\文書\\a.txt", "b.txt", "café.txt", "", "e"};
    IniFile ini("[EDFile]\r\nFile9=kept\r\n");
    korin::writeSettings(ini, s);
    // Print's Xmoji comes out as 100, the edit width, not the record's 80. Names such as 文書 and
    // IPA明朝 are written as CP932 bytes.
    EXPECT_EQ(ini.serialize(), "[EDFile]\r\n"
                               "File9=kept\r\n"
                               "File0=C:\\\x95\xB6\x8F\x91\\a.txt\r\n"
                               "File1=b.txt\r\n"
                               "File2=\r\n" // CP932 cannot hold it: left empty, never damaged
                               "File3=\r\n"
                               "File4=e\r\n"
                               "[Edit]\r\n"
                               "Xmoji=100\r\n"
                               "Ymoji=25\r\n"
                               "Size=12\r\n"
                               "Name=\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E\r\n"
                               "[Print]\r\n"
                               "Xmoji=100\r\n"
                               "Ymoji=40\r\n"
                               "Size=12\r\n"
                               "Name=IPA\x96\xBE\x92\xA9\r\n"
                               "Vertical=0\r\n"
                               "Burasage=0\r\n"
                               "GridLines=0\r\n"
                               "[Margin]\r\n"
                               "Left=20\r\n"
                               "Top=20\r\n"
                               "Right=15\r\n"
                               "Bottom=-1\r\n");

    // Reading the serialized text back gives Print Xmoji 100 and turns the CP932 names into UTF-8
    // again.
    const AppSettings back = korin::readSettings(IniFile(ini.serialize()));
    EXPECT_EQ(back.PrintXmoji, 100);
    EXPECT_EQ(back.PrintFontName, "IPA明朝");
    EXPECT_EQ(back.MarginBottom, 1); // held to the margins' range as it is read
    EXPECT_EQ(back.RecentFiles[0], "C:\\文書\\a.txt");
    EXPECT_EQ(back.RecentFiles[2], "");
}

// A hand-edited file: every number is held to a range the program can use as it is read.
TEST(Settings, NumbersAreClampedAsRead) {
    // Every numeric field is read from a file holding only its key. The lowest int and one below
    // the range must rise to low, both bounds must stay as written, and 0x7FFFFFFF must fall to
    // high.
    const struct {
        const char* section;
        const char* key;
        // A pointer to member, so one loop can check whichever field the case names.
        int32_t AppSettings::*field;
        int32_t low, high;
    } cases[] = {
        {"Edit", "Xmoji", &AppSettings::EditXmoji, 10, 150},
        {"Edit", "Ymoji", &AppSettings::EditYmoji, 1, 32767},
        {"Edit", "Size", &AppSettings::EditFontSize, korin::kMinEditFontSize, 999},
        {"Print", "Xmoji", &AppSettings::PrintXmoji, 10, 150},
        {"Print", "Ymoji", &AppSettings::PrintYmoji, 10, 150},
        {"Print", "Size", &AppSettings::PrintFontSize, 1, 999},
        {"Margin", "Left", &AppSettings::MarginLeft, 1, 50},
        {"Margin", "Top", &AppSettings::MarginTop, 1, 50},
        {"Margin", "Right", &AppSettings::MarginRight, 1, 50},
        {"Margin", "Bottom", &AppSettings::MarginBottom, 1, 50},
    };
    for (const auto& c : cases) {
        // The file has no trailing line break, so the key sits on an unterminated last line.
        const auto read = [&](const std::string& value) {
            const std::string text = std::string("[") + c.section + "]\r\n" + c.key + "=" + value;
            return korin::readSettings(IniFile(text)).*c.field;
        };
        if (c.field != &AppSettings::EditFontSize) { // refused below, not clamped
            EXPECT_EQ(read("-2147483648"), c.low) << c.section << "/" << c.key;
            EXPECT_EQ(read(std::to_string(c.low - 1)), c.low) << c.section << "/" << c.key;
        }
        EXPECT_EQ(read(std::to_string(c.low)), c.low) << c.section << "/" << c.key;
        EXPECT_EQ(read(std::to_string(c.high)), c.high) << c.section << "/" << c.key;
        // 0x7FFFFFFF is the largest int reached through the hex path, so only clamping can bring
        // it down to high.
        EXPECT_EQ(read("0x7FFFFFFF"), c.high) << c.section << "/" << c.key;
    }
}

// An editor font too small for the grid to show is refused as it is read: the default
// stays and the refused size is kept for the one message; a size it shows is no refusal.
TEST(Settings, AGridFontTooSmallToShowIsRefused) {
    // A default record supplies the size expected whenever a value is refused.
    const AppSettings d;
    const struct {
        const char* value;
        int32_t size;
        std::optional<int32_t> refused;
    } cases[] = {
        {"0", d.EditFontSize, 0}, {"1", d.EditFontSize, 1}, {"-5", d.EditFontSize, -5},
        {"5", d.EditFontSize, 5}, {"6", 6, std::nullopt},   {"14", 14, std::nullopt},
    };
    for (const auto& c : cases) {
        // Print Size=1 is at the print size's low end, showing that the refusal applies to the
        // editor size only.
        const AppSettings s = korin::readSettings(
            IniFile(std::string("[Edit]\r\nSize=") + c.value + "\r\n[Print]\r\nSize=1\r\n"));
        EXPECT_EQ(s.EditFontSize, c.size) << c.value;
        // Values up to 5, including 0 and negatives, leave the default size and are kept in
        // RefusedEditFontSize. A value of 6 or 14 is taken as read with nothing refused.
        EXPECT_EQ(s.RefusedEditFontSize, c.refused) << c.value;
        EXPECT_EQ(s.PrintFontSize, 1) << "the print font is not the grid's";
    }
}

// 縦書き, ぶら下げ and 枡目: 0 or 1, anything else read as the default (off); written back
// as read.
TEST(Settings, VerticalAndBurasageSwitches) {
    // Only 0 and 1 are accepted, and 0x1 counts as 1. Values such as 2, -1, words or an empty
    // string give off. The key name ignores case, but the switches are read only from [Print].
    const struct {
        const char* text;
        bool vertical, burasage, gridLines;
    } cases[] = {
        {"[Print]\r\nVertical=1\r\nBurasage=1\r\nGridLines=1", true, true, true},
        {"[Print]\r\nVertical=0\r\nBurasage=1", false, true, false},
        {"[Print]\r\nVertical=2\r\nBurasage=-1\r\nGridLines=2", false, false, false},
        {"[Print]\r\nVertical=yes\r\nBurasage=\r\nGridLines=on", false, false, false},
        {"[Print]\r\nvertical=0x1", true, false, false},
        {"[Edit]\r\nVertical=1\r\nGridLines=1", false, false, false},
    };
    for (const auto& c : cases) {
        const AppSettings s = korin::readSettings(IniFile(c.text));
        EXPECT_EQ(s.Vertical, c.vertical) << c.text;
        EXPECT_EQ(s.Burasage, c.burasage) << c.text;
        EXPECT_EQ(s.GridLines, c.gridLines) << c.text;
        // Writing into a fresh IniFile and reading back checks that each switch survives
        // unchanged.
        IniFile out;
        korin::writeSettings(out, s);
        const AppSettings back = korin::readSettings(out);
        EXPECT_EQ(back.Vertical, c.vertical) << c.text;
        EXPECT_EQ(back.Burasage, c.burasage) << c.text;
        EXPECT_EQ(back.GridLines, c.gridLines) << c.text;
    }
}

// Bytes that are no Shift-JIS show as U+FFFD; left alone, they go back to the file as
// they came, even after the recent list moved them down.
TEST(Settings, UndecodableStringsAreWrittenBackAsRead) {
    // Name=\x82 is a lone lead byte, and File1 ends in a lead byte followed by an invalid trail.
    // Each undecodable byte becomes one U+FFFD.
    const std::string file = "[Edit]\r\nName=\x82\r\n[EDfile]\r\nFile0=a\r\nFile1=b\x82\xFF\r\n";
    AppSettings s = korin::readSettings(IniFile(file));
    EXPECT_EQ(s.EditFontName, "\uFFFD");
    EXPECT_EQ(s.RecentFiles[1], "b\uFFFD\uFFFD");
    // Rotating in c moves b's entry from File1 to File2, and its original bytes follow it there.
    korin::rotateRecentFiles(s, "c");
    IniFile out;
    korin::writeSettings(out, s);
    EXPECT_EQ(out.readString("Edit", "Name", ""), "\x82");
    EXPECT_EQ(out.readString("EDfile", "File0", ""), "c");
    EXPECT_EQ(out.readString("EDfile", "File2", ""), "b\x82\xFF");
    s.EditFontName = "x\uFFFD"; // what the user chose is written as always: CP932 or empty
    korin::writeSettings(out, s);
    EXPECT_EQ(out.readString("Edit", "Name", "def"), "");
}

// Each case sets the five-entry list, rotates in one current name and compares the whole list.
TEST(Settings, RecentFilesRotation) {
    using List = std::array<std::string, 5>;
    const List abcde = {"A", "B", "C", "D", "E"};
    const struct {
        const char* name;
        List before;
        std::string current;
        List after;
    } cases[] = {
        {"new name enters at the top", abcde, "F", {"F", "A", "B", "C", "D"}},
        {"only entry 0 is compared", abcde, "C", {"C", "A", "B", "C", "D"}},
        {"same name", abcde, "A", abcde},
        {"same path in other case",
         {"C:\\Docs\\x.txt", "", "", "", ""},
         "c:\\docs\\X.TXT",
         {"C:\\Docs\\x.txt", "", "", "", ""}},
        {"full-width letters in other case",
         {"ａ.txt", "", "", "", ""},
         "Ａ.TXT",
         {"ａ.txt", "", "", "", ""}},
        {"no current file", abcde, "", abcde},
        {"name the settings file cannot hold", abcde, "café.txt", abcde},
        {"name with a CR", abcde, "/home/u/a\rb.txt", abcde},
        {"name with an LF", abcde, "/home/u/a\nb.txt", abcde},
        {"empty list", {}, "x", {"x", "", "", "", ""}},
    };
    for (const auto& c : cases) {
        AppSettings s;
        s.RecentFiles = c.before;
        // Only entry 0 is compared with the new name, ignoring case, including full-width letters.
        // A match, an empty name, a name CP932 cannot hold, or one containing CR or LF leaves the
        // list as it was. Otherwise the name goes on top and the last entry drops off.
        korin::rotateRecentFiles(s, c.current);
        EXPECT_EQ(s.RecentFiles, c.after) << c.name;
    }
}

} // namespace
