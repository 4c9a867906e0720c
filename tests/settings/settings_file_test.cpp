/*
 * Tests the reader of INI settings files from raw bytes to the value returned: finding section and
 * key, telling the encoding, removing quotes, cutting to 255 stored bytes and falling back on the
 * default. Most tests hand a table to ExpectCases, which writes a file for each row and reads one
 * key from it. Others cover read errors, binary noise, a 50 MB file and changes between two reads.
 * BatchSettings, which reads the file once for many keys, is held to the same answers as
 * ReadSetting.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "encoding/code_page_932.h"
#include "encoding/utf8.h"
#include "files/testing/fault_file_system.h"
#include "files/testing/memory_file_system.h"
#include "runs/settings.h"
#include "runs/settings_file.h"

namespace tavrolin::runs {
namespace {

// The reader on the machine's own files.
std::string ReadSetting(std::string_view key, std::string_view defaultValue,
                        const std::string& path) {
  // The wrapper fills in the native file system, so most tests pass only key, default and path.
  // The fault test calls Module1::ReadSetting itself to supply another one.
  return Module1::ReadSetting(files::NativeFileSystem(), key, defaultValue, path);
}
std::optional<std::string> ReadIniValue(const std::string& path, std::string_view section,
                                        std::string_view key) {
  // The qualified name is needed: inside this namespace the plain name finds this wrapper first,
  // which takes no file system.
  return runs::ReadIniValue(files::NativeFileSystem(), path, section, key);
}

struct ReadCase {
  const char* label;
  // The file's exact bytes, in whatever encoding the case is about.
  std::string file;
  const char* key;
  const char* defaultValue;
  std::string expected;
};

// One scratch folder per test, removed at its end.
class ReaderTest : public ::testing::Test {
 protected:
  // The random number in the folder's name keeps two runs of the same test at the same time out of
  // each other's files.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ =
        std::filesystem::temp_directory_path() / ("tavrolin-settings-" + std::string(info->name()) +
                                                  "-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Binary mode keeps CR and LF as given on every platform. A file of the same name is replaced,
  // which the test of repeated reads relies on.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = folder_ / name;
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a failed write shows in the stream's state before it is
    // checked.
    out.close();
    EXPECT_TRUE(out) << "could not write " << path;
    return path.string();
  }

  // Each case in a file of its own.
  void ExpectCases(const std::vector<ReadCase>& cases) {
    int number = 0;
    for (const ReadCase& c : cases) {
      SCOPED_TRACE(c.label);
      const std::string path = Write("case" + std::to_string(++number) + ".ini", c.file);
      EXPECT_EQ(ReadSetting(c.key, c.defaultValue, path), c.expected);
    }
  }

  std::filesystem::path folder_;
};

std::string Repeat(std::string_view text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// The mark FF FE comes first, then each unit with its low byte first. A character beyond U+FFFF
// arrives as two units and takes four bytes.
std::string Utf16LeWithMark(std::string_view utf8) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : encoding::Utf8ToUtf16(utf8)) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

TEST_F(ReaderTest, IniRules) {
  // The first section of the right name is the only one searched: Base stands in a second
  // [TAVROLIN] and still reads as the default. A header without its bracket opens no section, so
  // the Files line after it belongs to none. A key that is present but empty gives an empty text,
  // and only a missing key gives the default. The NUL case passes its length, 22, because the
  // literal would otherwise end at the NUL.
  const std::vector<ReadCase> cases = {
      {"plain, CR LF", "[Tavrolin]\r\nFiles=3\r\n", "Files", "0", "3"},
      {"no line end at the end", "[Tavrolin]\nFiles=3", "Files", "0", "3"},
      {"CR alone ends a line", "[Tavrolin]\rName=a\rFiles=3\r", "Files", "0", "3"},
      {"names ignore ASCII case", "[tavROLIN]\nfILES=3\n", "Files", "0", "3"},
      {"blanks around header, key, '=' and value", "  [ Tavrolin ]\t\n \t Base \t=\t Track \t\n",
       "Base", "Wave", "Track"},
      {"blanks inside a value stay", "[Tavrolin]\nName=Sample disc: music  and voices\n", "Name",
       "", "Sample disc: music  and voices"},
      {"'=' inside a value", "[Tavrolin]\nFile1=a=b\n", "File1", "", "a=b"},
      {"first matching key", "[Tavrolin]\nName=first\nName=second\n", "Name", "", "first"},
      {"first matching section only",
       "[Tavrolin]\nName=a\n[Other]\nBase=b\n[TAVROLIN]\nName=c\nBase=X\n", "Base", "Wave", "Wave"},
      {"key of another section", "[Other]\nFiles=9\n[Tavrolin]\nFiles=3\n", "Files", "0", "3"},
      {"key before any section", "Files=9\n[Tavrolin]\n", "Files", "0", "0"},
      {"another program's INI", "[Settings]\nFiles=3\nBase=X\n", "Files", "0", "0"},
      {"empty file", "", "Base", "Wave", "Wave"},
      {"key that only starts alike", "[Tavrolin]\nFile10=x\nFile1 2=y\n", "File1", "", ""},
      {"empty value is not the default", "[Tavrolin]\nBase=\n", "Base", "Wave", ""},
      {"blank value is empty", "[Tavrolin]\nBase=  \t \n", "Base", "Wave", ""},
      {"comment lines", "[Tavrolin]\n;Files=9\n  ; Files=8\nFiles=3\n", "Files", "0", "3"},
      {"';' inside a value is no comment", "[Tavrolin]\nName=a ; b\n", "Name", "", "a ; b"},
      {"line without '=' ignored", "[Tavrolin]\nFiles\nFiles=3\n", "Files", "0", "3"},
      {"header without ']' is no header", "[Tavrolin\nFiles=3\n", "Files", "0", "0"},
      {"header name runs to the last ']'", "[Tavrolin]]\nFiles=3\n", "Files", "0", "0"},
      {"text after the header's ']'", "[Tavrolin] ; the disc\nFiles=3\n", "Files", "0", "3"},
      {"double quotes", "[Tavrolin]\nName=\"  Disc 1  \"\n", "Name", "", "Disc 1"},
      {"single quotes", "[Tavrolin]\nName='Disc'\n", "Name", "", "Disc"},
      {"quotes, then blanks", "[Tavrolin]\nName= \"Disc\" \t\n", "Name", "", "Disc"},
      {"empty quotes", "[Tavrolin]\nBase=\"\"\n", "Base", "Wave", ""},
      {"quotes that do not match", "[Tavrolin]\nName=\"Disc'\n", "Name", "", "\"Disc'"},
      {"one quote alone", "[Tavrolin]\nName=\"\n", "Name", "", "\""},
      {"only the outer pair goes", "[Tavrolin]\nName=\"a\"b\"\n", "Name", "", "a\"b"},
      {"quote only at the start", "[Tavrolin]\nName=\"Disc\n", "Name", "", "\"Disc"},
      {"NUL ends the value", std::string("[Tavrolin]\nName=ab\0cd\n", 22), "Name", "", "ab"},
      {"default is trimmed", "", "Name", "  x  ", "x"},
  };
  ExpectCases(cases);
}

TEST_F(ReaderTest, Encodings) {
  const std::string kanaCp932 = "\x83\x65\x83\x58\x83\x67";  // テスト
  // A mark decides the encoding. Without one the file is UTF-8 if all of it is valid, and Code
  // Page 932 otherwise, so an 80 in the last line changes how the name before it reads. In the row
  // with 83 5D after the header, 5D is half of a character; taken as a bracket it would stretch
  // the section name, which runs to the last bracket, and Files would not be found.
  const std::vector<ReadCase> cases = {
      {"Shift_JIS", "[Tavrolin]\r\nName=" + kanaCp932 + "\r\n", "Name", "", "テスト"},
      {"Shift_JIS path keeps its backslashes", "[Tavrolin]\r\nFile1=\\DATA\\\x95\x5C.BIN\r\n",
       "File1", "", "\\DATA\\表.BIN"},
      {"Shift_JIS trail byte ']' after the header", "[Tavrolin]\x83\x5D\r\nFiles=3\r\n", "Files",
       "0", "3"},
      {"Shift_JIS section name", "[\x83\x65]\r\nFiles=3\r\n[Tavrolin]\r\nFiles=4\r\n", "Files", "0",
       "4"},
      {"UTF-8 without a mark", "[Tavrolin]\nName=テスト\n", "Name", "", "テスト"},
      {"UTF-8 with a mark", "\xEF\xBB\xBF[Tavrolin]\nName=テスト\n", "Name", "", "テスト"},
      {"UTF-8 mark, then an invalid byte", "\xEF\xBB\xBF[Tavrolin]\nName=a\x80z\n", "Name", "",
       "a\xEF\xBF\xBDz"},
      // One invalid byte anywhere makes the whole file Code Page 932.
      {"valid UTF-8 until the last line", "[Tavrolin]\nName=テスト\n;\x80\n", "Name", "",
       encoding::Cp932ToUtf8("テスト")},
      {"UTF-16LE with a mark", Utf16LeWithMark("[Tavrolin]\r\nName=音楽😀\r\n"), "Name", "",
       "音楽😀"},
      {"UTF-16LE, names ignore case", Utf16LeWithMark("[TAVROLIN]\r\nbase = 'Track'\r\n"), "Base",
       "Wave", "Track"},
      {"UTF-16LE without the section", Utf16LeWithMark("[Other]\r\nBase=X\r\n"), "Base", "Wave",
       "Wave"},
      {"UTF-16LE with an odd last byte", Utf16LeWithMark("[Tavrolin]\r\nName=ab") + "x", "Name", "",
       "ab\xEF\xBF\xBD"},
  };
  ExpectCases(cases);
}

// Values are cut to 255 bytes as they are stored, at a character boundary.
TEST_F(ReaderTest, LongValuesAreCutInTheirStoredEncoding) {
  // 300 bytes as stored, so the cut falls inside this text.
  const std::string a150Cp932 = Repeat("\x82\xA0", 150);  // あ, two bytes each
  // The limit counts bytes in the file's own encoding, not characters or bytes of the result. In
  // UTF-8, a and 84 kana make 253 bytes and one more would make 256. In UTF-16LE 127 units fill
  // 254 bytes, and a with 63 pairs is exactly 127 units. Quotes go first, since a cut would take
  // the closing one and leave the opening one in the value. Trimming comes last: 254 x's, a blank
  // and y are cut after the blank, which is then removed.
  const std::vector<ReadCase> cases = {
      {"ASCII", "[Tavrolin]\nName=" + std::string(300, 'x') + "\n", "Name", "",
       std::string(255, 'x')},
      {"UTF-8: 1 + 84 * 3 bytes, the 85th kana would pass 255",
       "[Tavrolin]\nName=a" + Repeat("あ", 100) + "\n", "Name", "", "a" + Repeat("あ", 84)},
      {"UTF-8 with a mark, 3 + 84 * 3 bytes",
       "\xEF\xBB\xBF[Tavrolin]\nName=abc" + Repeat("あ", 100) + "\n", "Name", "",
       "abc" + Repeat("あ", 84)},
      {"Shift_JIS: 127 * 2 bytes, the 128th kana would pass 255",
       "[Tavrolin]\r\nName=" + a150Cp932 + "\r\n", "Name", "", Repeat("あ", 127)},
      {"Shift_JIS: 1 + 127 * 2 bytes fill 255", "[Tavrolin]\r\nName=a" + a150Cp932 + "\r\n", "Name",
       "", "a" + Repeat("あ", 127)},
      {"UTF-16LE: 127 units",
       Utf16LeWithMark("[Tavrolin]\r\nName=" + std::string(300, 'x') + "\r\n"), "Name", "",
       std::string(127, 'x')},
      {"UTF-16LE: a surrogate pair is never split",
       Utf16LeWithMark("[Tavrolin]\r\nName=a" + Repeat("😀", 100)), "Name", "",
       "a" + Repeat("😀", 63)},
      {"quotes go before the cut", "[Tavrolin]\nName=\"" + std::string(300, 'x') + "\"\n", "Name",
       "", std::string(255, 'x')},
      {"a long quoted value keeps its inner text",
       "[Tavrolin]\nName=\"" + std::string(5000, 'x') + "\"  \n", "Name", "",
       std::string(255, 'x')},
      {"trimmed after the cut", "[Tavrolin]\nName=" + std::string(254, 'x') + " y\n", "Name", "",
       std::string(254, 'x')},
  };
  ExpectCases(cases);
}

TEST_F(ReaderTest, MissingOrUnreadableFileGivesTheDefault) {
  EXPECT_EQ(ReadSetting("Base", "Wave", (folder_ / "absent.ini").string()), "Wave");
  // A path that exists but is no readable file counts as missing and raises no error.
  EXPECT_EQ(ReadSetting("Files", "0", folder_.string()), "0");  // a folder
  EXPECT_EQ(ReadSetting("Files", "0", ""), "0");
}

// A bad spot on the medium: what lies before it is read, what lies after it is not.
TEST(ReaderFaults, AReadErrorEndsTheFileWhereItHappens) {
  std::string text = "[Tavrolin]\r\nName=before\r\n";
  while (text.size() < 200000) text += "; filler of a long settings file\r\n";
  // This key lies after more than 200000 bytes, well behind the bad byte at 150000, while Name
  // stands in the first lines.
  text += "Files=3\r\n";
  files::testing::MemoryFileSystem memory;
  memory.AddFile("/mem/a.ini", files::testing::MemoryFileSystem::Bytes(text.begin(), text.end()));
  files::testing::FaultPlan plan;
  plan.badByte = 150000;
  files::testing::FaultFileSystem faulty(memory, plan);
  EXPECT_EQ(Module1::ReadSetting(faulty, "Name", "", "/mem/a.ini"), "before");
  // The error is not passed on to the caller: the key simply reads as missing and gives its
  // default.
  EXPECT_EQ(Module1::ReadSetting(faulty, "Files", "0", "/mem/a.ini"), "0");
  // The reader must close the file after a failed read as well.
  EXPECT_EQ(faulty.OpenFiles(), 0);
  // The same bytes without the fault give 3, so the 0 above comes from the read error and not from
  // the text.
  EXPECT_EQ(Module1::ReadSetting(memory, "Files", "0", "/mem/a.ini"), "3");
}

// Bytes from a fixed generator, so a failure can be reproduced.
std::string NoiseBytes(std::size_t count, std::uint32_t seed) {
  std::string bytes(count, '\0');
  for (char& byte : bytes) {
    // Unsigned arithmetic wraps at 32 bits, so a seed gives the same bytes on every machine. The
    // top byte is taken because the low bits of such a generator repeat after few steps.
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<char>(seed >> 24);
  }
  return bytes;
}

TEST_F(ReaderTest, BinaryFiles) {
  const std::string noise = NoiseBytes(1 << 20, 7);
  // The line feeds around the section put its header on a line of its own and end the value before
  // the noise goes on. In the last row the value is there but ends at its first NUL, so it reads
  // as empty and the default x is not used.
  const std::vector<ReadCase> cases = {
      {"noise", noise, "Files", "0", "0"},
      {"section inside noise", noise + "\n[Tavrolin]\nFiles=3\n" + noise, "Files", "0", "3"},
      {"every byte value",
       [] {
         std::string all;
         // Each of the 256 byte values comes 64 times, line ends, brackets and NUL among them.
         for (int i = 0; i < 256 * 64; ++i) all += static_cast<char>(i % 256);
         return all;
       }(),
       "Base", "Wave", "Wave"},
      {"one megabyte of NUL, no line end", std::string(1 << 20, '\0'), "Files", "0", "0"},
      {"value of NUL bytes", "[Tavrolin]\nName=" + std::string(1000, '\0') + "\n", "Name", "x", ""},
  };
  ExpectCases(cases);

  // Whatever comes back is valid UTF-8 of at most 255 stored bytes.
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    // The noise follows a real key, so it is read as a value instead of being passed over as in
    // the first case.
    const std::string path = Write("noise.ini", "[Tavrolin]\nName=" + NoiseBytes(4096, seed));
    const std::string value = ReadSetting("Name", "", path);
    EXPECT_TRUE(encoding::IsValidUtf8(value)) << "seed " << seed;
    // Characters are counted because the returned UTF-8 can be longer than what was stored: a
    // half-width kana is one byte in Code Page 932 and three in UTF-8. A stored byte never gives
    // more than one character.
    EXPECT_LE(encoding::CountCodePoints(value), 255u) << "seed " << seed;
  }
}

// Streamed: a 50 MB file with a 25 MB line and the key at its very end.
TEST_F(ReaderTest, FiftyMegabyteFile) {
  const std::string path = (folder_ / "large.ini").string();
  {
    // The stream lives in an inner block, so it is flushed and closed before the reads below.
    std::ofstream out(path, std::ios::binary);
    out << "[Tavrolin]\r\nName=";
    // Written 25 times, this makes the value of Name a single line of 25 MiB.
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 25; ++i) out << block;
    out << "\r\n";
    std::string lines;
    // About 1 MB of lines is built once and written again and again until the file reaches 50 MiB,
    // which is cheaper than formatting each line anew.
    for (int i = 0; i < 16384; ++i)
      lines += "Filler" + std::to_string(i) + "=" + std::string(48, 'y') + "\r\n";
    while (out.tellp() < std::streamoff{50} << 20) out << lines;
    out << "Files=7\r\n";
    ASSERT_TRUE(out);
  }
  // Only the first 255 bytes of the long line are wanted, yet the next read has to get past the
  // rest of it to find Files.
  EXPECT_EQ(ReadSetting("Name", "", path), std::string(255, 'x'));
  EXPECT_EQ(ReadSetting("Files", "0", path), "7");
  // A missing key is the longest search, since the section runs to the end of the file.
  EXPECT_EQ(ReadSetting("Base", "Wave", path), "Wave");
}

// The example settings file, read key by key as a batch run reads it.
TEST_F(ReaderTest, ExampleSettingsFile) {
  const std::string path = Write("sample.ini",
                                 "[Tavrolin]\r\n"
                                 "Name=Sample disc: music and voices\r\n"
                                 "Base=Track\r\n"
                                 "Files=3\r\n"
                                 "File1=\\DATA\\MUSIC.BIN\r\n"
                                 "File2=\\DATA\\VOICE.BIN\r\n"
                                 "File3=\\MOVIE\\OPENING.BIN\r\n");
  std::string transcript;
  // Base is the one key read with the default Wave; the others fall back on an empty text, which
  // is what File4 shows.
  for (const char* key : {"Files", "Base", "Name", "File1", "File2", "File3", "File4"}) {
    transcript += std::string(key) + "=" +
                  ReadSetting(key, key == std::string("Base") ? "Wave" : "", path) + "\n";
  }
  EXPECT_EQ(transcript,
            "Files=3\n"
            "Base=Track\n"
            "Name=Sample disc: music and voices\n"
            "File1=\\DATA\\MUSIC.BIN\n"
            "File2=\\DATA\\VOICE.BIN\n"
            "File3=\\MOVIE\\OPENING.BIN\n"
            "File4=\n");
}

TEST_F(ReaderTest, EveryCallReadsTheFileAgain) {
  const std::string path = Write("changing.ini", "[Tavrolin]\nFiles=1\n");
  EXPECT_EQ(ReadSetting("Files", "0", path), "1");
  // The new text has the same length as the old, so a reader that kept its result and compared
  // only file sizes would still answer 1.
  Write("changing.ini", "[Tavrolin]\nFiles=2\n");
  EXPECT_EQ(ReadSetting("Files", "0", path), "2");
}

// A batch run reads the file once into the keys it can use, each as
// ReadSetting reads it; other keys read as missing.
TEST_F(ReaderTest, BatchSettingsReadWhatReadSettingReads) {
  // The text holds a trap for each shortcut a single pass could take: File01 is not File1, the
  // second File2 must not replace the first, File3 stands only in a comment and in a later
  // [Tavrolin] section, and that section's long Name must not be taken. File32767 is the last
  // number a 16-bit count can reach, and File32768 lies just beyond it.
  const std::string body =
      "[Other]\r\nFiles=9\r\n[tavrolin]\r\n NAME = \"Disc\" \r\nfiles=3\r\n"
      "File1=\\A\r\nFile01=\\ZERO\r\nfile2=\\B\r\nFILE2=\\SECOND\r\n;File3=\\C\r\n"
      "File32767=\\LAST\r\nFile32768=\\BEYOND\r\nBase=\r\nNote=x\r\n"
      "[Tavrolin]\r\nFile3=\\LATER\r\nName=" +
      std::string(300, 'n') + "\r\n";
  // The same settings in four encodings. The comment line added for Shift_JIS is not valid UTF-8,
  // which is enough to have the whole file read as Code Page 932.
  const struct {
    const char* label;
    std::string file;
  } stored[] = {
      {"UTF-8", body},
      {"UTF-8 with a mark", "\xEF\xBB\xBF" + body},
      {"Shift_JIS", body + ";\x83\x65\r\n"},
      {"UTF-16LE", Utf16LeWithMark(body)},
  };
  for (const auto& file : stored) {
    SCOPED_TRACE(file.label);
    const std::string path = Write("batch.ini", file.file);
    const BatchSettings batch(files::NativeFileSystem(), path);
    for (const char* key : {"Files", "Base", "Name", "File1", "file2", "File3", "File32767"}) {
      // Comparing with ReadSetting keeps the two readers together: a rule changed in only one of
      // them fails here. Base is present but empty, so both must return an empty text and not the
      // default.
      EXPECT_EQ(batch.Read(key, "default"), ReadSetting(key, "default", path)) << key;
    }
    EXPECT_EQ(batch.Read("Name", ""), "Disc");
    EXPECT_EQ(batch.Read("File2", ""), "\\B");
    // Agreement alone could hide an error common to both readers, so three values are also checked
    // against fixed texts.
    EXPECT_EQ(batch.Read("File3", "none"), "none");
    for (const char* unused : {"File01", "File32768", "Note"}) {
      // These keys are in the file but outside what a batch run uses, so they read as missing; the
      // default comes back trimmed.
      EXPECT_EQ(batch.Read(unused, " none "), "none") << unused;
    }
  }
  // A missing file does not stop the object from being built, and its keys then read as their
  // defaults.
  EXPECT_EQ(BatchSettings(files::NativeFileSystem(), (folder_ / "absent.ini").string())
                .Read("Base", "Wave"),
            "Wave");
}

TEST_F(ReaderTest, OtherSectionsCanBeRead) {
  const std::string path = Write("sections.ini", "[Tavrolin]\nName=a\n[Other]\nName=b\n");
  // Both the section and the key are matched without regard to case, and the Name of the earlier
  // section is not picked up.
  EXPECT_EQ(ReadIniValue(path, "other", "NAME"), "b");
  // This function has no default to return, so a missing key gives nullopt and stays distinct from
  // an empty value.
  EXPECT_EQ(ReadIniValue(path, "Other", "Base"), std::nullopt);
}

}  // namespace
}  // namespace tavrolin::runs
