/*
 * Converts manifests to and from tab-separated text and holds the names that go with it.
 * WriteManifest and ReadManifest must agree on the order of the fields, and the role and kind
 * names have to survive the trip through their name and parse functions. Lines starting with '#'
 * are for human readers; the reader skips them, the generator version included.
 */
#include <cstdio>
#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "samples/sample_files.h"

namespace tavrolin::samples {
namespace {

// These words are the first field of an entry line; ParseRole must accept each one.
const char* RoleName(EntryRole role) {
  switch (role) {
    case EntryRole::Found:
      return "found";
    case EntryRole::Missed:
      return "missed";
    case EntryRole::Trap:
      return "trap";
  }
  return "?";
}

EntryRole ParseRole(const std::string& name) {
  if (name == "found") return EntryRole::Found;
  if (name == "missed") return EntryRole::Missed;
  if (name == "trap") return EntryRole::Trap;
  throw std::runtime_error("manifest: unknown role '" + name + "'");
}

}  // namespace

std::string KindName(SampleKind kind) {
  switch (kind) {
    case SampleKind::Demo:
      return "demo";
    case SampleKind::Random:
      return "random";
    case SampleKind::Zeros:
      return "zeros";
    case SampleKind::Dense:
      return "dense";
  }
  return "?";
}

// Searches by KindName, so the spelling lives in one place, but a new kind must be added to this
// list as well.
SampleKind ParseKind(const std::string& name) {
  for (SampleKind kind :
       {SampleKind::Demo, SampleKind::Random, SampleKind::Zeros, SampleKind::Dense}) {
    if (KindName(kind) == name) {
      return kind;
    }
  }
  throw std::invalid_argument("unknown sample kind '" + name + "' (demo, random, zeros, dense)");
}

// Pads to at least five digits: 7 gives "00007", while 123456 keeps all six.
std::string WaveFileName(const std::string& prefix, int number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%05d", number);
  return prefix + digits + ".WAV";
}

// One header line of settings, then one tab-separated line per entry.
void WriteManifest(const Manifest& manifest, std::ostream& out) {
  out << "# tavrolin-sample " << kGeneratorVersion << "\n";
  out << "kind\t" << KindName(manifest.kind) << "\tsize\t" << manifest.size << "\tseed\t"
      << manifest.seed << "\tnear-misses\t" << manifest.nearMisses << "\tfalse-headers\t"
      << manifest.falseHeaders << "\n";
  out << "# role\toffset\tsize\tstored\tdescription\n";
  for (const ManifestEntry& entry : manifest.entries) {
    out << RoleName(entry.role) << '\t' << entry.offset << '\t' << entry.size << '\t'
        << entry.stored << '\t' << entry.description << '\n';
  }
}

// The first field tells the settings line from an entry. The settings may stand anywhere among the
// entries, but must appear once at least; a later settings line overwrites an earlier one.
Manifest ReadManifest(std::istream& in) {
  Manifest manifest;
  std::string line;
  bool settings = false;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (line.empty() || line[0] == '#') {
      continue;
    }
    std::istringstream fields(line);
    std::string first;
    std::getline(fields, first, '\t');
    if (first == "kind") {
      std::string kind, key;
      std::getline(fields, kind, '\t');
      manifest.kind = ParseKind(kind);
      // The labels are read into key and dropped, so the values are recognised by position alone.
      fields >> key >> manifest.size >> key >> manifest.seed >> key >> manifest.nearMisses >> key >>
          manifest.falseHeaders;
      settings = true;
    } else {
      ManifestEntry entry;
      entry.role = ParseRole(first);
      fields >> entry.offset >> entry.size >> entry.stored;
      // Skips the tab after the last number, so that the rest of the line, spaces included,
      // becomes the description. An empty description makes getline fail and the line is refused.
      fields.ignore(1);
      std::getline(fields, entry.description);
      // A larger stored count would overrun the buffer that extraction sizes by entry.size. Traps
      // are exempt.
      if (entry.stored > entry.size && entry.role != EntryRole::Trap) {
        throw std::runtime_error("manifest line " + std::to_string(lineNumber) +
                                 ": more stored than its size");
      }
      manifest.entries.push_back(std::move(entry));
    }
    // Checks both kinds of line at once, as a failed extraction stays flagged in the stream.
    if (fields.fail()) {
      throw std::runtime_error("manifest line " + std::to_string(lineNumber) + ": cannot read it");
    }
  }
  if (!settings) {
    throw std::runtime_error("manifest: no kind line");
  }
  return manifest;
}

}  // namespace tavrolin::samples
