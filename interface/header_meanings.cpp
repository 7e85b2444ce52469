// The comments of the library's public headers that say what each method's parameters and each
// record field mean, rendered from the example's method guide and conventions (the table that
// `ztchipsrvsat-cli help` reads), and compared with or written into the headers.

#include "header_meanings.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chip_conventions.h"
#include "method_guide.h"
#include "ztchipsrvsat_method_table.h"

namespace ztchip_interface {
namespace {

using ztchip_example::MethodGuide;
using ztchip_example::Note;
using ztchipsrvsat_definition::MethodRow;

constexpr size_t kWidth = 100;
constexpr char kIndent[] = "  // ";

// `text` as comment lines of at most kWidth columns, the first indented by `indent` spaces after
// the //, the others by `hanging`.
std::vector<std::string> commentLines(const std::string& text, size_t indent, size_t hanging) {
  std::vector<std::string> out;
  std::string line = kIndent + std::string(indent, ' ');
  bool fresh = true;
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    if (!fresh && line.size() + 1 + word.size() > kWidth) {
      out.push_back(line);
      line = kIndent + std::string(hanging, ' ');
    } else if (!fresh) {
      line += ' ';
    }
    line += word;
    fresh = false;
  }
  out.push_back(line);
  return out;
}

std::string firstSentence(const std::string& text) {
  const size_t end = text.find(". ");
  return end == std::string::npos ? text : text.substr(0, end + 1);
}

std::string lowerFirst(std::string text) {
  // "BD data" keeps its capitals.
  const bool word = text.size() > 1 && !(text[1] >= 'A' && text[1] <= 'Z');
  if (word && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

// The parameter names of a declaration such as "dial(int32_t in_firstInt, const std::string&
// in_secondString) = 0;", without the result pointer.
std::vector<std::string> parameterNames(const std::string& declaration) {
  std::vector<std::string> names;
  const size_t open = declaration.find('(');
  const size_t close = declaration.rfind(')');
  std::stringstream list(declaration.substr(open + 1, close - open - 1));
  for (std::string parameter; std::getline(list, parameter, ',');) {
    const size_t start = parameter.find_last_of(" &*") + 1;
    std::string name = parameter.substr(start);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\n')) name.pop_back();
    if (!name.empty() && name != "_aidl_return") names.push_back(name);
  }
  return names;
}

std::string kindOf(const MethodRow& row) {
  if (!row.oneway) return "Two-way";
  const std::string response = std::string(row.name) + "Response";
  return ztchipsrvsat_definition::findMethod("IZtChipSrvSatCallback", response) != nullptr
             ? "One-way, answered by " + response
             : "One-way";
}

// What each parameter means, in order: a request's parameters; a response's SatResponseInfo and
// then its fields; an indication's or BD callback's fields.
std::vector<Note> parameterNotes(const MethodRow& row, const MethodGuide& guide) {
  if (std::string(row.interfaceName) == "IZtChipSrvSat") return guide.parameters;
  std::vector<Note> notes;
  const std::string name = row.name;
  if (name.size() > 8 && name.compare(name.size() - 8, 8, "Response") == 0) {
    notes.push_back({"info", "the response's serial, first and error (see SatResponseInfo)"});
  }
  notes.insert(notes.end(), guide.fields.begin(), guide.fields.end());
  return notes;
}

class HeaderFile {
 public:
  explicit HeaderFile(std::string path) : path_(std::move(path)) {
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);) lines_.push_back(line);
  }
  bool read() const { return !lines_.empty(); }

  // The index of the first line at or after `from` that starts with `prefix`, or npos.
  size_t find(const std::string& prefix, size_t from = 0) const {
    for (size_t i = from; i < lines_.size(); ++i) {
      if (lines_[i].rfind(prefix, 0) == 0) return i;
    }
    return std::string::npos;
  }
  // The declaration that starts at `line`, up to its ';'.
  std::string statement(size_t line) const {
    std::string text;
    for (size_t i = line; i < lines_.size(); ++i) {
      text += lines_[i] + "\n";
      if (lines_[i].find(';') != std::string::npos) break;
    }
    return text;
  }
  // Puts `comment` right above `line` in place of the // lines there, after a blank line where
  // another declaration ends right above; false when it already was so.
  bool setComment(size_t* line, std::vector<std::string> comment) {
    size_t start = *line;
    while (start > 0 && lines_[start - 1].rfind(kIndent, 0) == 0) --start;
    if (start > 0 && !lines_[start - 1].empty() && lines_[start - 1].back() == ';') {
      comment.insert(comment.begin(), "");
    }
    const std::vector<std::string> current(lines_.begin() + start, lines_.begin() + *line);
    if (current == comment) return false;
    lines_.erase(lines_.begin() + start, lines_.begin() + *line);
    lines_.insert(lines_.begin() + start, comment.begin(), comment.end());
    *line = start + comment.size();
    return true;
  }
  bool write() const {
    std::ofstream out(path_);
    for (const std::string& line : lines_) out << line << "\n";
    return static_cast<bool>(out);
  }
  const std::string& path() const { return path_; }
  const std::string& line(size_t i) const { return lines_[i]; }

 private:
  std::string path_;
  std::vector<std::string> lines_;
};

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The methods of each interface, in its header's interface class.
void checkInterface(HeaderFile* header, const std::string& interfaceName,
                    std::vector<Failure>* failures, bool* changed) {
  const size_t classLine = header->find("class ZTCHIPSRVSAT_EXPORT " + interfaceName + " ");
  if (classLine == std::string::npos) {
    failures->push_back({header->path(), "no class " + interfaceName});
    return;
  }
  for (const MethodRow& row : ztchipsrvsat_definition::methodsOf(interfaceName)) {
    const std::string where = interfaceName + "::" + row.name;
    size_t line =
        header->find("  virtual ::ndk::ScopedAStatus " + std::string(row.name) + "(", classLine);
    const MethodGuide* guide = ztchip_example::findMethodGuide(row.interfaceName, row.name);
    if (line == std::string::npos || guide == nullptr) {
      failures->push_back({where, line == std::string::npos ? "no declaration in the header"
                                                            : "no entry in the method guide"});
      continue;
    }
    const std::vector<std::string> names = parameterNames(header->statement(line));
    const std::vector<Note> notes = parameterNotes(row, *guide);
    if (names.size() != notes.size()) {
      failures->push_back({where, "the header has " + std::to_string(names.size()) +
                                      " parameters, the method guide names " +
                                      std::to_string(notes.size())});
      continue;
    }
    std::string summary = kindOf(row) + ": " + lowerFirst(firstSentence(guide->summary));
    const int32_t bit = ztchip_example::filterBitOf(row.name);
    if (bit != 0)
      summary += " Passes the indication filter while its bit " + std::to_string(bit) + " is set.";
    std::vector<std::string> comment = commentLines(summary, 0, 0);
    for (size_t i = 0; i < names.size(); ++i) {
      const std::vector<std::string> parameter =
          commentLines(names[i] + " (" + notes[i].name + "): " + notes[i].meaning, 2, 4);
      comment.insert(comment.end(), parameter.begin(), parameter.end());
    }
    if (header->setComment(&line, comment)) {
      *changed = true;
      failures->push_back({where, "its comment should read:\n" + joined(comment), true});
    }
  }
}

// The fields of each record, in its header.
void checkRecord(HeaderFile* header, const std::string& record, std::vector<Failure>* failures,
                 bool* changed) {
  const size_t classLine = header->find("class ZTCHIPSRVSAT_EXPORT " + record + " ");
  const size_t end = header->find("  static const char* descriptor;", classLine);
  if (classLine == std::string::npos || end == std::string::npos) {
    failures->push_back({header->path(), "no record " + record});
    return;
  }
  size_t found = 0;
  for (size_t line = classLine + 1; line < header->find("  static const char* descriptor;", line);
       ++line) {
    std::string declaration = header->line(line);
    if (declaration.rfind(kIndent, 0) == 0 || declaration.empty() || declaration.back() != ';') {
      continue;
    }
    declaration = declaration.substr(0, std::min(declaration.find(" = "), declaration.size() - 1));
    const std::string field = declaration.substr(declaration.rfind(' ') + 1);
    const ztchip_example::FieldNote* note = ztchip_example::findRecordField(record, field);
    const std::string where = record + "." + field;
    if (note == nullptr) {
      failures->push_back({where, "no row in kRecordFields"});
      continue;
    }
    ++found;
    // "serial: counted ...", where the field has a printed name; else "The call's index ...".
    std::string text = note->name;
    text = text.empty() ? note->meaning : text + ": " + note->meaning;
    if (*note->name == '\0' && text[0] >= 'a' && text[0] <= 'z')
      text[0] = static_cast<char>(text[0] - 32);
    const std::vector<std::string> comment = commentLines(text, 0, 0);
    if (header->setComment(&line, comment)) {
      *changed = true;
      failures->push_back({where, "its comment should read:\n" + joined(comment), true});
    }
  }
  size_t rows = 0;
  for (const ztchip_example::FieldNote& note : ztchip_example::kRecordFields) {
    rows += record == note.record;
  }
  if (rows != found) {
    failures->push_back({record, "kRecordFields has " + std::to_string(rows) +
                                     " rows, the header " + std::to_string(found) + " fields"});
  }
}

}  // namespace

std::vector<Failure> headerMeanings(const std::string& dir, bool write) {
  std::vector<Failure> failures;
  const auto visit = [&](const std::string& name, const auto& check) {
    HeaderFile header(dir + "/" + name + ".h");
    if (!header.read()) {
      failures.push_back({header.path(), "cannot read it"});
      return;
    }
    bool changed = false;
    check(&header, name, &failures, &changed);
    if (changed && write && !header.write()) {
      failures.push_back({header.path(), "cannot write it"});
    }
  };
  for (const char* interfaceName :
       {"IZtChipSrvSat", "IZtChipSrvSatCallback", "IBdChipSrvSatCallback"}) {
    visit(interfaceName, checkInterface);
  }
  for (const char* record : {"SatCall", "SatCellIdentity", "SatLastCallFailCauseInfo",
                             "SatRegStateResult", "SatResponseInfo", "SatSendSmsResult"}) {
    visit(record, checkRecord);
  }
  return failures;
}

}  // namespace ztchip_interface
