// IniFile against the system's own profile functions: the same INI texts read through both
// (GetPrivateProfileStringW, GetPrivateProfileSectionNamesW) and written through both
// (WritePrivateProfileStringW: set a value, delete a key), with the bytes written compared.
//
// Under Wine the system is Wine's kernel32, which follows Windows closely but is not Windows.
// Where it is known to differ, this file says so (and WhyKept lets it pass) rather than copy it:
// - Wine reads the whole file and writes it out again from what it understood: blank lines and
//   the blanks around names and values go, every line ends in CR LF, a "[]" header is lost.
//   Windows changes only the lines the call is about (Wine's own profile tests mark the case
//   they have for it, "NULLs in file before first section", as one Wine fails). So the bytes are
//   compared as they are where the system's rewrite keeps the text as it was (on Windows, which
//   rewrites nothing, every text that ends with a line end), and otherwise after our result has
//   been through the same rewrite.
// - Wine reads the lines above the first header as a section named "", and with them hides a
//   "[]" section further down. Windows gives the "[]" section (Wine's test_profile_string
//   expects "val_e_section" from such a file, and passes on Windows). We give the "[]" section
//   and never the lines above the first header. Whether Windows gives those lines when there is
//   no "[]" is not known here; none of our files has any, and no caller of ours asks for a
//   section without a name.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "builder/list_names.h"
#include "common/ini_file.h"
#include "common/platform/text_windows.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::wstring Wide(const std::string& text) {
  std::wstring wide;
  if (platform::Widen(text, wide)) ADD_FAILURE() << "not UTF-8: " << text;
  return wide;
}

std::string Narrow(const std::wstring& wide) {
  std::string text;
  if (platform::Narrow(wide, text)) ADD_FAILURE() << "not UTF-16";
  return text;
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Put(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string Joined(const std::vector<std::string>& names) {
  std::string out = "{";
  for (size_t i = 0; i < names.size(); ++i) out += (i ? "|" : "") + PrintablePath(names[i]);
  return out + "}";
}

const char kDefault[] = "<default>";

// ---- the system's side ----

// Names one after another, each ended by a NUL, the list ended by an empty one.
std::vector<std::string> NameList(const std::vector<wchar_t>& buffer) {
  std::vector<std::string> names;
  for (const wchar_t* p = buffer.data(); *p != L'\0'; p += wcslen(p) + 1)
    names.push_back(Narrow(p));
  return names;
}

std::string SystemRead(const fs::path& file, const std::string& section, const std::string& key) {
  std::vector<wchar_t> buffer(8192);
  DWORD n = GetPrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(),
                                     Wide(kDefault).c_str(), buffer.data(),
                                     static_cast<DWORD>(buffer.size()), file.wstring().c_str());
  return Narrow(std::wstring(buffer.data(), n));
}

std::vector<std::string> SystemSections(const fs::path& file) {
  std::vector<wchar_t> buffer(8192, L'\0');
  GetPrivateProfileSectionNamesW(buffer.data(), static_cast<DWORD>(buffer.size()) - 1,
                                 file.wstring().c_str());
  return NameList(buffer);
}

std::vector<std::string> SystemKeys(const fs::path& file, const std::string& section) {
  std::vector<wchar_t> buffer(8192, L'\0');
  GetPrivateProfileStringW(Wide(section).c_str(), nullptr, L"", buffer.data(),
                           static_cast<DWORD>(buffer.size()) - 1, file.wstring().c_str());
  return NameList(buffer);
}

// value nullptr: delete the key.
bool SystemWrite(const fs::path& file, const std::string& section, const std::string& key,
                 const std::string* value) {
  const std::wstring wide = value ? Wide(*value) : std::wstring();
  return WritePrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(),
                                    value ? wide.c_str() : nullptr, file.wstring().c_str()) != 0;
}

// The text as the system writes it back after a change that leaves nothing behind: an empty
// section of our own, set off by a line end, put at the end and deleted through the system.
std::string SystemRewrite(const fs::path& file, const std::string& content) {
  Put(file, content + "\r\n[ini profile scratch]\r\n");
  WritePrivateProfileStringW(L"ini profile scratch", nullptr, nullptr, file.wstring().c_str());
  return Slurp(file);
}

// ---- the texts ----

struct Case {
  std::string name;
  std::string text;
};

// The shapes real files have, and one of each thing the rules are about.
std::vector<Case> HandCases() {
  return {
      {"option_ini",
       "; game options\r\n[Video]\r\nGamePlayViewportX=1024\r\nGamePlayViewportY=768\r\n"
       "ColorBits=32\r\n[Game]\r\nPartyLooting=2\r\n"},
      {"update_list",
       "[self]\r\nIAM=Ostrivane.exe|123|456\r\n[misc]\r\nServer=127.0.0.1\r\nModifyHost=0\r\n"
       "[files]\r\nfcount=2\r\nF1=data\\a.bin|1|2|n\r\nF2=b.txt|3|4|c\r\n"},
      {"canonical", "[a]\r\nk=v\r\nx=y\r\n[b]\r\nk=w\r\n"},
      {"blanks_around", "[a]\r\n  k  =  v  \r\n\tx\t=\ty\t\r\n"},
      {"other_blanks", "[a]\r\n\vk\f=\x1Av\v\r\n\f[b]\x1A\r\nx=\fy\r\n"},
      {"blank_lines", "\r\n[a]\r\n\r\nk=v\r\n\r\n[b]\r\n\r\nx=y\r\n\r\n"},
      {"double_quotes", "[a]\r\nk=\"v\"\r\nx=\" padded \"\r\n"},
      {"single_quotes", "[a]\r\nk='v'\r\nx=' padded '\r\n"},
      {"quotes_mismatched", "[a]\r\nk=\"v'\r\nx='v\"\r\n"},
      {"quote_alone", "[a]\r\nk=\"\r\nx='\r\n"},
      {"quotes_empty", "[a]\r\nk=\"\"\r\nx=''\r\n"},
      {"quotes_inner", "[a]\r\nk=a \"b\" c\r\nx=\"a\" b \"c\"\r\n"},
      {"quotes_then_blanks", "[a]\r\nk = \"v\"  \r\n"},
      {"comments", "; top\r\n[a]\r\n; k=c\r\nk=v\r\n;x=c\r\n"},
      {"comment_after_value", "[a]\r\nk=v ; not a comment\r\n"},
      {"hash_is_no_comment", "[a]\r\n#x=h\r\nk=w\r\n"},
      {"keys_before_section", "k=top\r\nx=top\r\n[a]\r\nk=v\r\n"},
      {"keys_before_section_only", "k=top\r\nx=top\r\n"},
      {"bracket_without_close", "[a]\r\nk=v\r\n[b\r\nx=y\r\n"},
      {"bracket_without_close_first", "[a\r\nk=v\r\n[b]\r\nx=y\r\n"},
      {"empty_section_name", "[]\r\nk=v\r\n[a]\r\nk=w\r\n"},
      {"blank_section_name", "[ ]\r\nk=v\r\n[a]\r\nk=w\r\n"},
      // Wine's own test text, whose reading of section "" Windows and Wine disagree on.
      {"keys_before_then_empty_section", "\r\nk=top\r\n[]\r\nk=v\r\n[a]\r\n=x\r\n[b]\r\n"},
      {"line_without_equals", "[a]\r\nk\r\nx=y\r\n"},
      {"line_without_equals_before_key", "[a]\r\nk\r\nk=v\r\n"},
      {"line_without_equals_after_key", "[a]\r\nk=v\r\nk\r\n"},
      {"empty_key", "[a]\r\n=v\r\nk=w\r\n"},
      {"empty_key_last", "[a]\r\nk=w\r\n  =v\r\n"},
      {"duplicate_keys", "[a]\r\nk=1\r\nk=2\r\nK=3\r\n"},
      {"duplicate_sections", "[a]\r\nk=1\r\n[b]\r\nx=2\r\n[A]\r\nk=3\r\ny=4\r\n"},
      {"duplicate_sections_key_further_down", "[a]\r\nk=1\r\n[A]\r\nX=2\r\nx=3\r\n"},
      {"empty_values", "[a]\r\nk=\r\nx= \r\ny=\t\r\n"},
      {"letter_case",
       "[Video]\r\nColorBits=16\r\n[VIDEO]\r\ncolorbits=32\r\nREFRESHRATE=60\r\n[A]\r\nK=1\r\n"},
      {"equals_in_value", "[a]\r\nk=a=b\r\nx==y\r\n"},
      {"blank_in_key", "[a]\r\nk v=w\r\nk=x\r\n"},
      {"header_with_trailing_text", "[a] trailing\r\nk=v\r\n"},
      {"header_with_two_brackets", "[a]b]\r\nk=v\r\n[a]\r\nk=w\r\n"},
      {"header_blanks_inside", "[ a ]\r\nk=v\r\n[b c]\r\nx=y\r\n"},
      {"header_indented", "  [a]\r\nk=v\r\n"},
      {"lf_only", "[a]\nk=v\nx=y\n[b]\nk=w\n"},
      {"cr_only", "[a]\rk=v\rx=y\r[b]\rk=w\r"},
      {"cr_only_no_end", "[a]\rk=v\rx=y"},
      {"mixed_ends", "[a]\r\nk=v\nx=y\r[b]\r\nk=w"},
      {"cr_cr_lf", "[a]\r\r\nk=v\r\r\nx=y\r\r\n"},
      {"no_final_end", "[a]\r\nk=v\r\nx=y"},
      {"no_final_end_lf", "[a]\nk=v"},
      {"utf8_mark", "\xEF\xBB\xBF[a]\r\nk=v\r\n"},
      {"empty_file", ""},
      {"only_blank_lines", "\r\n\r\n"},
      {"section_without_keys", "[a]\r\n[b]\r\nk=v\r\n"},
      {"value_with_tabs_inside", "[a]\r\nk=a\tb\r\n"},
  };
}

// A small deterministic generator, so every run sees the same texts.
class Lcg {
 public:
  explicit Lcg(uint32_t seed) : state_(seed) {}
  uint32_t Next(size_t bound) {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) % static_cast<uint32_t>(bound);
  }

 private:
  uint32_t state_;
};

// Texts of two to seven lines drawn from headers, key lines and other lines, most with one kind
// of line end, some mixing them, some without an end after the last line.
std::vector<Case> GeneratedCases(int count) {
  static const std::vector<std::string> headers = {"[a]", "[A]", "[ a ]", "\t[a]", "[a] ; c", "[a",
                                                   "[]",  "[b]", "[B]",   "[a]x]", " [b] "};
  static const std::vector<std::string> keys = {
      "k=v",    "K=V2", " k = v ", "\tk\t=\tv\t", "k=\"v\"", "k='v'",  "k=\" v \"",
      "k=\"v'", "k=\"", "k=",      "k= ",         "k",       "k =",    "=v",
      " = v",   ";k=v", "k=v ; c", "k==v",        "x=1",     "X=2",    "x = \"1\" ",
      "k v=w",  "x",    "x=",      "k=a b",       "#x=h",    "x=\"\"", "k=v\t"};
  static const std::vector<std::string> others = {"", "  ", "; comment", "garbage here", "\t"};
  static const std::vector<std::string> ends = {"\r\n", "\n", "\r"};
  Lcg random(20240611);
  std::vector<Case> cases;
  for (int i = 0; i < count; ++i) {
    const uint32_t style = random.Next(8);
    const size_t lines = 2 + random.Next(6);
    std::string text;
    for (size_t l = 0; l < lines; ++l) {
      const uint32_t kind = random.Next(20);
      const auto& pool = kind < 5 ? headers : kind < 17 ? keys : others;
      text += pool[random.Next(pool.size())];
      if (l + 1 == lines && random.Next(4) == 0) break;
      text += style < 5   ? ends[0]
              : style < 6 ? ends[1]
              : style < 7 ? ends[2]
                          : ends[random.Next(3)];
    }
    char name[16];
    std::snprintf(name, sizeof name, "gen%03d", i);
    cases.push_back({name, text});
  }
  return cases;
}

// ---- the differences we keep ----

bool IsBlankChar(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1A' || c == '\r' || c == '\n';
}

// The text's lines, each without its blanks at either end.
std::vector<std::string> TrimmedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text + "\n") {
    if (c == '\r' || c == '\n') {
      size_t start = 0;
      size_t end = line.size();
      while (start < end && IsBlankChar(line[start])) ++start;
      while (end > start && IsBlankChar(line[end - 1])) --end;
      lines.push_back(line.substr(start, end - start));
      line.clear();
    } else {
      line += c;
    }
  }
  return lines;
}

bool IsHeader(const std::string& line) {
  return !line.empty() && line[0] == '[' && line.find(']') != std::string::npos;
}

// Key lines above the first header, or a "[]" header (see the top of the file).
bool HasNamelessSection(const std::string& text) {
  bool top = true;
  for (const std::string& line : TrimmedLines(text)) {
    if (IsHeader(line)) {
      top = false;
      size_t start = 1;
      while (start < line.size() && IsBlankChar(line[start])) ++start;
      if (start == line.rfind(']')) return true;
    } else if (top && !line.empty()) {
      return true;
    }
  }
  return false;
}

// A key line with an empty name ("=x"). The system's key list is names ended by NULs and the
// list by an empty name, so it cannot hold one: the list reads as ended there. ReadSection
// leaves such a key out instead.
bool HasEmptyKeyName(const std::string& text) {
  for (const std::string& line : TrimmedLines(text))
    if (!line.empty() && line[0] == '=') return true;
  return false;
}

bool IsPrefix(const std::string& shorter, const std::string& longer) {
  // Both are lists shown as "{a|b}".
  const std::string open = shorter.substr(0, shorter.size() - 1);
  return shorter != longer && longer.compare(0, open.size(), open) == 0 &&
         (open.size() == 1 || longer[open.size()] == '|');
}

struct Difference {
  std::string caseName;
  std::string check;
  std::string ours;
  std::string system;
  const char* kept = nullptr;  // why this one stays, or nullptr
};

const char kNameless[] = "a section without a name";
const char kEmptyName[] = "an empty key name in a key list";

const char* WhyKept(const std::string& text, const Difference& d) {
  if ((d.check.starts_with("read [] ") || d.check == "keys []") && HasNamelessSection(text))
    return kNameless;
  if (d.check.starts_with("keys [") && HasEmptyKeyName(text) && IsPrefix(d.system, d.ours))
    return kEmptyName;
  return nullptr;
}

// ---- comparing ----

// Names every read looks at: " A " asks for "a" with blanks and in the other letter case at once.
const std::vector<std::string> kSections = {"a", " A ", "b", ""};
const std::vector<std::string> kKeys = {"k", " K ", "x", "", ";k", "#x", "k v"};

struct WriteOp {
  const char* label;
  std::string section;
  std::string key;
  bool erase;
  std::string value;
};

const std::vector<WriteOp> kWrites = {
    {"set_k", "a", "k", false, "w"},
    {"set_K_other_case", "A", "K", false, "w2"},
    {"set_new_key", "a", "new", false, "n"},
    {"set_in_b", "b", "k", false, "w"},
    {"set_new_section", "zz", "k", false, "w"},
    {"set_blank_edged", "a", "k", false, "  lead trail  "},
    {"set_empty", "a", "x", false, ""},
    {"set_same_value", "a", "k", false, "v"},
    {"delete_k", "a", "k", true, ""},
    {"delete_X", "A", "X", true, ""},
};

class Comparer {
 public:
  explicit Comparer(const fs::path& folder) : folder_(folder) {}

  void Compare(const Case& c) {
    case_ = &c;
    CompareReads();
    // The section put at the end by SystemRewrite is set off by a line end of its own, which an
    // in-place deletion (Windows) leaves as a blank line and a rewrite (Wine) drops.
    const std::string rewritten = SystemRewrite(Fresh(), c.text);
    const bool endsLine = !c.text.empty() && (c.text.back() == '\n' || c.text.back() == '\r');
    const bool systemKeepsText = rewritten == c.text || (endsLine && rewritten == c.text + "\r\n");
    for (const WriteOp& op : kWrites) CompareWrite(op, systemKeepsText);
  }

  const std::vector<Difference>& Differences() const { return differences_; }
  int Exact() const { return exact_; }
  int Rewritten() const { return rewritten_; }

 private:
  // Every file gets a name of its own: the system keeps files it has read in a cache.
  fs::path Fresh() { return folder_ / ("f" + std::to_string(++serial_) + ".ini"); }

  void Note(const std::string& check, const std::string& ours, const std::string& system) {
    if (ours == system) return;
    Difference d{case_->name, check, ours, system};
    d.kept = WhyKept(case_->text, d);
    differences_.push_back(d);
  }

  void CompareReads() {
    const fs::path file = Fresh();
    Put(file, case_->text);
    const IniFile ini(file.string());
    for (const std::string& section : kSections) {
      for (const std::string& key : kKeys) {
        Note("read [" + section + "] " + key, ini.ReadString(section, key, kDefault),
             SystemRead(file, section, key));
      }
      Note("keys [" + section + "]", Joined(ini.ReadSection(section)),
           Joined(SystemKeys(file, section)));
    }
    Note("sections", Joined(ini.ReadSections()), Joined(SystemSections(file)));
  }

  // When the system leaves the file alone, so must we. Otherwise the bytes must be the same
  // where the system's rewrite keeps the text as it was, and the same after that rewrite where
  // it does not. The rewrite reads away blanks at the end of a value, which the system's own
  // write keeps, so then the system's result goes through it too.
  void CompareWrite(const WriteOp& op, bool systemKeepsText) {
    const fs::path theirs = Fresh();
    const fs::path ours = Fresh();
    Put(theirs, case_->text);
    Put(ours, case_->text);
    if (!SystemWrite(theirs, op.section, op.key, op.erase ? nullptr : &op.value)) {
      ADD_FAILURE() << case_->name << " " << op.label << ": the system's write failed";
      return;
    }
    IniFile ini(ours.string());
    if (op.erase)
      ini.DeleteKey(op.section, op.key);
    else
      ini.WriteString(op.section, op.key, op.value);
    std::string mine = Slurp(ours);
    std::string system = Slurp(theirs);
    if (system == case_->text || systemKeepsText) {
      ++exact_;
    } else {
      ++rewritten_;
      mine = SystemRewrite(Fresh(), mine);
      if (!op.erase && !op.value.empty() && op.value.back() == ' ')
        system = SystemRewrite(Fresh(), system);
    }
    Note(std::string("write ") + op.label, PrintablePath(mine), PrintablePath(system));
  }

  fs::path folder_;
  const Case* case_ = nullptr;
  int serial_ = 0;
  int exact_ = 0;
  int rewritten_ = 0;
  std::vector<Difference> differences_;
};

std::vector<Case> AllCases() {
  std::vector<Case> cases = HandCases();
  std::vector<Case> generated = GeneratedCases(200);
  cases.insert(cases.end(), generated.begin(), generated.end());
  return cases;
}

// Under Wine each file the comparison makes costs a millisecond or more: the texts are taken in
// parts, which ctest runs side by side (tests/CMakeLists.txt shards the program).
constexpr int kParts = 4;

class IniAgainstTheSystem : public testing::TestWithParam<int> {};

TEST_P(IniAgainstTheSystem, ReadsAndWritesAsTheProfileFunctionsDo) {
  std::vector<Case> cases;
  const std::vector<Case> all = AllCases();
  for (size_t i = static_cast<size_t>(GetParam()); i < all.size(); i += kParts)
    cases.push_back(all[i]);
  std::map<std::string, std::string> texts;
  for (const Case& c : cases) texts[c.name] = c.text;

  TempDir dir;
  Comparer comparer(dir.path());
  for (const Case& c : cases) comparer.Compare(c);

  std::map<std::string, std::vector<std::string>> kept;  // why -> texts
  std::vector<std::string> differing;
  for (const Difference& d : comparer.Differences()) {
    if (differing.empty() || differing.back() != d.caseName) differing.push_back(d.caseName);
    if (d.kept != nullptr) {
      auto& names = kept[d.kept];
      if (names.empty() || names.back() != d.caseName) names.push_back(d.caseName);
      continue;
    }
    ADD_FAILURE() << d.caseName << " " << d.check
                  << "\n  text:   " << PrintablePath(texts[d.caseName]) << "\n  ours:   " << d.ours
                  << "\n  system: " << d.system;
  }
  std::printf(
      "part %d of %d: %zu of %zu texts, %zu differ; writes compared byte for byte: %d, "
      "after the system's rewrite: %d\n",
      GetParam() + 1, kParts, cases.size(), all.size(), differing.size(), comparer.Exact(),
      comparer.Rewritten());
  for (const auto& [why, names] : kept) {
    std::string list;
    for (const std::string& name : names) list += " " + name;
    std::printf("kept (%s): %zu texts:%s\n", why.c_str(), names.size(), list.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, IniAgainstTheSystem, testing::Range(0, kParts));

// A difference the table keeps must still be there, or the table (and the README) says
// something that is no longer so.
TEST(IniAgainstTheSystemKept, EachKeptDifferenceStillShows) {
  TempDir dir;
  Comparer comparer(dir.path());
  for (const Case& c : HandCases()) {
    if (c.name == "keys_before_then_empty_section" || c.name == "empty_key") comparer.Compare(c);
  }
  std::map<std::string, int> kept;
  for (const Difference& d : comparer.Differences()) {
    if (d.kept != nullptr) ++kept[d.kept];
  }
  EXPECT_GT(kept[kNameless], 0);
  EXPECT_GT(kept[kEmptyName], 0);
}

}  // namespace
