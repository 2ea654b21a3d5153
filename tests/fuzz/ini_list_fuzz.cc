// Any bytes as an INI file and as an update list: nothing may crash, and what the reader reports
// must hold together (a queued value has its flag letter, the list's reader and the INI reader
// agree, a split drops only delimiters, a write reads back and leaves the other keys as they
// were).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/ini_file.h"
#include "common/update_list.h"

namespace {

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string TempFile(const uint8_t* data, size_t size) {
  char name[] = "/tmp/ini_list_fuzz-XXXXXX";
  int fd = ::mkstemp(name);
  if (fd < 0) std::abort();
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return name;
}

void CheckSplit(const std::string& value) {
  std::vector<std::string> fields = SplitFromEnd(value, "|");
  std::string joined;
  for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
    Check(!it->empty(), "empty field kept");
    Check(it->find('|') == std::string::npos, "delimiter inside a field");
    joined += *it;
  }
  std::string withoutDelimiters = ReplaceAllText(value, "|", "");
  Check(joined == withoutDelimiters, "split lost or changed characters");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = TempFile(data, size);
  {
    const IniFile ini(path);
    for (int mode : {1, 2}) {
      std::vector<std::string> work;
      ListReading reading = QueueListEntries(mode, path, work);
      Check(reading == ListReading::kRead || work.empty(), "an unusable list queued entries");
      for (const std::string& value : work) {
        Check(!value.empty() && value.back() == (mode == 1 ? 'c' : 'n'), "wrong flag queued");
        CheckSplit(value);
      }
    }

    // Values never hold a line break, so "\n" is a default no read can give.
    const std::string none = "\n";
    struct Entry {
      std::string section, key, value;
    };
    std::vector<Entry> entries;
    for (const std::string& section : ini.ReadSections()) {
      for (const std::string& key : ini.ReadSection(section)) {
        // A listed key can still read as missing: a line of it without "=" further up hides it.
        std::string value = ini.ReadString(section, key, none);
        Check(ini.KeyExists(section, key) == (value != none), "key found and read disagree");
        // The list's own reader must see the same value as the INI reader.
        Check(ReadListString(path, section, key, none) == value, "list reader disagrees");
        if (value == none) continue;
        CheckSplit(value);
        int32_t number = 0;
        bool converts = ParseIniInteger(value, number);
        Check(ini.ReadInteger(section, key, 0) == (converts ? number : 0), "integer read");
        entries.push_back({section, key, value});
      }
    }

    // A write must read back and leave every other key as it was, and so must its deletion.
    IniFile writer(path);
    writer.WriteString("fuzz", "written", "value|1");
    const IniFile written(path);
    Check(written.ReadString("fuzz", "written", "") == "value|1", "write did not read back");
    writer.DeleteKey("fuzz", "written");
    const IniFile deleted(path);
    // Deleting takes the key's first line; without other lines of it the key is gone.
    std::string lower(reinterpret_cast<const char*>(data), size);
    if (Lower(lower).find("written") == std::string::npos)
      Check(!deleted.KeyExists("fuzz", "written"), "deleted key still there");
    for (const Entry& e : entries) {
      if (Lower(e.section) == "fuzz" && Lower(e.key) == "written") continue;
      Check(written.ReadString(e.section, e.key, "<gone>") == e.value, "write changed a key");
      Check(deleted.ReadString(e.section, e.key, "<gone>") == e.value, "delete changed a key");
    }
  }
  ::unlink(path.c_str());
  return 0;
}
