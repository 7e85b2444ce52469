#include "help.h"

#include <algorithm>
#include <sstream>

#include "chip_conventions.h"
#include "manual_page.h"
#include "method_guide.h"
#include "network_flags.h"

namespace ztchip_cli {

using ztchip_example::MethodGuide;
using ztchip_example::Note;
using ztchip_example::roff;
using ztchipsrvsat_definition::MethodRow;

namespace {

// These names are search keys for the method table and the method guide as well as printed text,
// so they have to match the interface names stored there exactly.
constexpr char kService[] = "IZtChipSrvSat";
constexpr char kCallback[] = "IZtChipSrvSatCallback";

// Tells a response from the other callbacks by interface and suffix alone, so a callback given a
// name that ends in "Response" also gets the shared response fields in its help.
bool isResponse(const MethodGuide& guide) {
  const std::string name = guide.name;
  // "Response" has 8 characters. Asking for more than 8 demands a request name in front of the
  // suffix, and keeps the subtraction in the compare below from wrapping around on a shorter name.
  return std::string(guide.interfaceName) == kCallback && name.size() > 8 &&
         name.compare(name.size() - 8, 8, "Response") == 0;
}

struct PrintedField {
  std::string name;
  std::string meaning;
};

// What a response line starts with: SatResponseInfo's fields under their printed names, and the
// error in words.
std::vector<PrintedField> responseInfoFields() {
  std::vector<PrintedField> fields;
  for (const ztchip_example::FieldNote& note : ztchip_example::kRecordFields) {
    if (std::string(note.record) != "SatResponseInfo") continue;
    fields.push_back(
        {note.name, "SatResponseInfo." + std::string(note.field) + ": " + note.meaning});
  }
  fields.push_back({ztchip_example::kReasonNote.name, ztchip_example::kReasonNote.meaning});
  return fields;
}

// The fields of a callback's printed line, in the order the line holds them.
std::vector<PrintedField> printedFields(const MethodGuide& guide) {
  std::vector<PrintedField> fields;
  if (isResponse(guide)) fields = responseInfoFields();
  for (const Note& note : guide.fields) fields.push_back({note.name, note.meaning});
  return fields;
}

// "dialResponse serial= first= error= [reason=]"
std::string printedLine(const MethodGuide& guide) {
  std::string line = guide.name;
  for (const PrintedField& field : printedFields(guide)) {
    const bool optional = field.name == ztchip_example::kReasonNote.name;
    line += " " + std::string(optional ? "[" : "") + field.name + "=" + (optional ? "]" : "");
  }
  return line;
}

// Counted in bytes, as wrap measures words with size(), so a character of several UTF-8 bytes
// takes up more than one column of the budget.
constexpr size_t kLineWidth = 100;

// `text` broken at spaces into lines of at most kLineWidth, each after `indent` spaces but the
// first, which continues a line that already holds `firstColumn` characters.
std::string wrap(const std::string& text, size_t indent, size_t firstColumn) {
  // Greedy filling: a word stays on the current line if it fits together with the space before it.
  // At column 95 a word of 4 gives 95 + 1 + 4 = 100 and stays, while a word of 5 gives 101 and
  // moves to the next line. A word longer than a whole line is not split. A newline inside the
  // text is not seen as a break and leaves the column count running on.
  std::string out;
  size_t column = firstColumn;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    // The last word has no space after it; its end is the end of the text, and start then moves
    // past the size and ends the loop.
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // True until something has been written. It keeps a separator from being put before the first
    // word, and lets that word stay on the line the caller began even if it is too long for it.
    const bool lineStart = column == firstColumn && out.empty();
    if (!lineStart && column + 1 + word.size() > kLineWidth) {
      out += "\n" + std::string(indent, ' ');
      // The new line already holds the indent, so counting restarts there and not at 0; otherwise
      // continuation lines would run past the width by the size of the indent.
      column = indent;
    } else if (!lineStart) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    start = end + 1;
  }
  return out;
}

// For prose at the left margin. It adds a single newline, so a blank line before or after the
// block is up to the caller.
std::string paragraph(const std::string& text) {
  return wrap(text, 0, 0) + "\n";
}

// Rows of columns, aligned, with the last column wrapped under itself.
void appendTable(std::string* out, const std::vector<std::vector<std::string>>& rows) {
  // Widths have to be known before a row can be written, hence the two passes over the rows. The
  // last cell of a row is not measured, since nothing stands to its right and a long meaning would
  // otherwise widen its column for nothing.
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()));
    // Written as i + 1 < size and not i < size - 1, because size - 1 would wrap around to a huge
    // number for an empty row.
    for (size_t i = 0; i + 1 < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  for (const auto& row : rows) {
    std::string line = "  ";
    for (size_t i = 0; i + 1 < row.size(); ++i) {
      // Pads to the column's width plus a gap of 2. With "7" and "12" in the first column the
      // width is 2, so "7" gets 3 spaces and "12" gets 2, and both second cells start at column 2
      // + 2 + 2 = 6.
      line += row[i] + std::string(widths[i] - row[i].size() + 2, ' ');
    }
    // The line's length so far serves as both indent and first column, which is what makes
    // continuation lines start exactly under the last cell.
    if (!row.empty()) line += wrap(row.back(), line.size(), line.size());
    *out += line + "\n";
  }
}

std::vector<std::vector<std::string>> fieldRows(const std::vector<PrintedField>& fields) {
  std::vector<std::vector<std::string>> rows;
  for (const PrintedField& field : fields) rows.push_back({field.name, field.meaning});
  return rows;
}

// Lists the causes this method's guide gives, with the general remedy for the error code added
// after a semicolon. A code without an entry in the error table keeps its cause and simply gets no
// remedy.
void appendErrors(std::string* out, const MethodGuide& guide) {
  std::vector<std::vector<std::string>> rows;
  for (const ztchip_example::ErrorCause& cause : guide.errors) {
    std::string text = cause.cause;
    // May be null; the test below has to come before the remedy is read, and an empty remedy is
    // skipped so that no row ends in a bare "; ".
    const auto* error = ztchip_example::findResponseError(cause.error);
    // For invalid-argument the remedy is this very help.
    if (error != nullptr && *error->remedy != '\0' &&
        cause.error != ztchip_example::kErrorInvalidArgument) {
      text += "; " + std::string(error->remedy);
    }
    rows.push_back(
        {std::to_string(cause.error), ztchip_example::responseErrorName(cause.error), text});
  }
  appendTable(out, rows);
}

// Gives a pattern such as {"first":<int32>,"number":<String>}. The placeholders are not valid JSON
// and stand for values the user fills in. The names come from the same guide argumentsFromJson
// matches members against, so what is shown here is what --args accepts.
std::string jsonTemplate(const Command& command, const MethodGuide& guide) {
  std::string json = "{";
  // Bounded by both lists, since the types come from the command and the names from the guide, and
  // their lengths are not compared anywhere here.
  for (size_t i = 0; i < command.parameterTypes.size() && i < guide.parameters.size(); ++i) {
    json += std::string(i == 0 ? "" : ",") + "\"" + guide.parameters[i].name + "\":<" +
            command.parameterTypes[i] + ">";
  }
  return json + "}";
}

std::string requestHelp(const MethodRow& row, const Command& command, const MethodGuide& guide) {
  std::string out = "usage: " + std::string(kProgram) + " [OPTIONS] " + row.name;
  if (!command.parameterTypes.empty()) {
    out += " " + namedUsage(command) + "\n       " + kProgram + " [OPTIONS] " + row.name +
           " --args '" + jsonTemplate(command, guide) + "'  (--args - reads it from stdin)";
  }
  out +=
      "\n\n" + paragraph(std::string(kService) + "." + row.name + ", code " +
                         std::to_string(row.code) + ": " + methodKind(row) + ". " + guide.summary);

  if (!command.parameterTypes.empty()) {
    out += "\nArguments:\n";
    std::vector<std::vector<std::string>> rows;
    for (size_t i = 0; i < command.parameterTypes.size(); ++i) {
      const Note* note = i < guide.parameters.size() ? &guide.parameters[i] : nullptr;
      rows.push_back(
          {note ? note->name : "?", command.parameterTypes[i], note ? note->meaning : ""});
    }
    appendTable(&out, rows);
  }

  const std::string response = responseMethodOf(row.name);
  if (!row.oneway) {
    out += "\nThe call waits for the service's reply and prints `" + std::string(row.name) +
           (command.resultType == "void"
                ? " status=ok`"
                : " result=...` (the " + command.resultType + " it returns)") +
           "; a failure is printed as its status.\n";
  } else if (response.empty()) {
    out += "\n" + paragraph("No response method: the CLI prints `" + std::string(row.name) +
                            " status=ok` once the request is handed over; the service reports "
                            "no outcome.");
  } else {
    const MethodGuide* answer = ztchip_example::findMethodGuide(kCallback, response.c_str());
    out += "\n" + paragraph(
                      "The request returns once it is handed over. The CLI registers its "
                      "callback first and waits up to --timeout for the " +
                      response +
                      " whose first= matches, then prints it; the exit status is 0 when "
                      "error=0.");
    if (answer != nullptr) {
      out += "\nResponse: " + printedLine(*answer) + "\n";
      appendTable(&out, fieldRows(printedFields(*answer)));
    }
  }
  if (!guide.errors.empty()) {
    out += row.oneway ? "\nResponse errors:\n" : "\nService-specific errors:\n";
    appendErrors(&out, guide);
  }
  return out;
}

std::string callbackHelp(const MethodRow& row, const MethodGuide& guide) {
  std::string text = std::string(row.interfaceName) + "." + row.name + ", code " +
                     std::to_string(row.code) + ": one-way, implemented by a client. " +
                     guide.summary;
  const int32_t bit = ztchip_example::filterBitOf(row.name);
  if (bit != 0) {
    text += " An indication: it reaches the callbacks while bit " + std::to_string(bit) +
            " of the service's indication filter is set (see `help conventions`).";
  }
  std::string out = paragraph(text);
  out += "\nPrinted as: " + printedLine(guide) + "\n";
  appendTable(&out, fieldRows(printedFields(guide)));
  return out;
}

}  // namespace

const std::vector<BuiltinCommand>& builtinCommands() {
  static const std::vector<BuiltinCommand> table = {
      {"listen", "[--count N]",
       "register both callbacks and print every response, indication and BD data until "
       "interrupted or N events came, with no time limit unless --timeout is given; fewer than "
       "N events exit with 1"},
      {"version", "", "the service's interface version and this client's; says when they differ"},
      {"hash", "", "the service's interface hash and this client's; says when they differ"},
      {"dump", "[ARGUMENT...]", "what the service reports about itself"},
      {"decode", "FILE",
       "print a traffic recording (BINDER_HOST_RECORD=FILE) call by call, decoded by the "
       "method table; - reads stdin"},
      {"replay", "FILE [--client PID]",
       "send one client's recorded chip service calls again and compare the two-way results; "
       "any difference exits with 1"},
      {"monitor", "PATH [--count N]",
       "show every call of every client of a process started with BINDER_HOST_RECORD_SOCKET=PATH "
       "(or recording to the FIFO at PATH) live, until interrupted, N calls came or the "
       "process ends, with no time limit unless --timeout is given"},
      {"help", "[METHOD|COMMAND|conventions]",
       "this text, or one method (of any of the three interfaces), command, or the example's "
       "conventions"},
  };
  return table;
}

const MethodRow* findMethodRow(const std::string& interfaceName, const std::string& name) {
  return ztchipsrvsat_definition::findMethod(interfaceName, name);
}

// Serves the overview's method list, the method help and the man page alike, so a change of
// wording here shows up in those three places.
std::string methodKind(const MethodRow& row) {
  if (row.oneway) {
    const std::string response = responseMethodOf(row.name);
    return response.empty() ? "one-way" : "one-way, answered by " + response;
  }
  return std::string("two-way") +
         (std::string(row.result) == "void" ? "" : ", returns " + std::string(row.result));
}

std::string namedUsage(const Command& command) {
  const MethodGuide* guide = ztchip_example::findMethodGuide(kService, command.name.c_str());
  std::string text;
  for (size_t i = 0; i < command.parameterTypes.size(); ++i) {
    // Without a name in the guide the argument shrinks to its type: "<int32>" in place of
    // "<first:int32>". The count and order still follow the command.
    const bool named = guide != nullptr && i < guide->parameters.size();
    text += std::string(text.empty() ? "<" : " <") + (named ? guide->parameters[i].name : "") +
            (named ? ":" : "") + command.parameterTypes[i] + ">";
  }
  return text;
}

void printOverview(FILE* out, const HelpContext& context) {
  std::fprintf(out,
               "usage: %s [--socket PATH] [--server-user USER] [--timeout SECONDS]\n"
               "           [--wait SECONDS] [--json] COMMAND [ARGUMENT...]\n"
               "       %s [OPTIONS] METHOD --args JSON|-\n"
               "       %s help [METHOD|COMMAND|conventions]    (or METHOD --help)\n"
               "\n"
               "Calls the chip service that listens at PATH (default %s).\n"
               "The service must run as this user or root, unless --server-user names its user.\n"
               "A one-way request that has a response method registers a callback first and\n"
               "waits up to --timeout seconds (default %g) for its response; --timeout bounds\n"
               "the connect and every call too. listen and monitor have no time limit unless\n"
               "--timeout is given. Output is one line per event, starting with the method's\n"
               "name; --json prints one JSON object per line instead. Errors go to stderr (with\n"
               "--json: to stdout as JSON too).\n"
               "--wait SECONDS keeps trying for that long while no service listens yet (a\n"
               "script that has just started one); by default a missing service fails at once.\n"
               "\n"
               "Commands:\n",
               kProgram, kProgram, kProgram, context.defaultSocket.c_str(),
               context.defaultTimeoutSeconds);
  std::string commandsText;
  std::vector<std::vector<std::string>> rows;
  for (const BuiltinCommand& command : builtinCommands()) {
    rows.push_back({std::string(command.name) + " " + command.arguments, command.summary});
  }
  appendTable(&commandsText, rows);
  std::fputs(commandsText.c_str(), out);
  std::fprintf(out, "\nChip service methods (code, name, arguments):\n");
  for (const MethodRow& row : ztchipsrvsat_definition::methodsOf(kService)) {
    const Command* command = findCommand(row.name);
    const std::string signature =
        std::string(row.name) + " " + (command ? usageArguments(*command) : "");
    std::fprintf(out, "  %2u %-50s %s\n", row.code, signature.c_str(), methodKind(row).c_str());
  }
  std::fprintf(
      out,
      "\n"
      "Arguments: int32 is decimal or 0x hex; double a finite number; byte[] hex digits\n"
      "(cafe01); int[] a comma list (1,-2,0x10); \"\" is an empty String, byte[] or int[].\n"
      "An interface argument is `callback` (this process's, which then prints what\n"
      "reaches it until --timeout) or `null`. --args takes them all as one JSON array or\n"
      "an object keyed by the names `help METHOD` shows; `--args -` reads it from stdin.\n"
      "\n"
      "The example service starts with the radio off: calls and SMS need\n"
      "`setPower 1 1 0` and `requestRegistration 2` first. A response's serial is\n"
      "counted by the service, first= echoes the request's first int32, error= is 0\n"
      "(none) or the reason: `help conventions` tells every value and filter bit.\n"
      "testChipSat ring <number> | sms <text> | signal <0-31> makes the simulation act.\n"
      "\n"
      "Text output shows every byte that is not printable UTF-8 as \\xHH, and quotes\n"
      "strings with \\\" and \\\\ inside.\n"
      "\n"
      "A service on another machine (ztchipsrvsat-service --listen tcp:...):\n"
      "  --connect tcp:HOST:PORT     instead of --socket; mutual TLS with:\n"
      "%s"
      "\n"
      "Exit status: 0 success; 1 the call failed (status, a response with an error, a\n"
      "timeout, no service, fewer events than listen --count); 2 a usage error.\n"
      "\n"
      "%s --completion bash|zsh prints a completion script; --help-man the man page;\n"
      "--version the package, interface and protocol versions (no service needed).\n",
      ztchip_example::kNetworkFlagsHelp, kProgram);
}

std::string conventionsText() {
  std::string text =
      "The example service's conventions (examples/common/chip_conventions.h).\n"
      "\n"
      "Every response starts with SatResponseInfo, printed as:\n";
  appendTable(&text, fieldRows(responseInfoFields()));
  text += "\nResponse errors (also the service-specific errors of the two-way calls):\n";
  std::vector<std::vector<std::string>> rows;
  for (const auto& error : ztchip_example::kResponseErrors) {
    std::string meaning = error.meaning;
    if (*error.remedy != '\0') meaning += "; " + std::string(error.remedy);
    rows.push_back({std::to_string(error.code), error.name, meaning});
  }
  appendTable(&text, rows);
  text +=
      "\nIndication filter (setIndicationFilter <first> <mask>): one mask for the whole\n"
      "service, so it changes what every client hears; 15, all bits, at start; 0 silences\n"
      "every indication. Responses and BD data always pass.\n";
  rows.clear();
  for (const auto& bit : ztchip_example::kFilterBits) {
    rows.push_back({std::to_string(bit.mask), bit.name, bit.indications});
  }
  appendTable(&text, rows);
  text +=
      "\nIndications carry type=0 (unsolicited). Radio state: 0 off, 1 on. Registration\n"
      "(SatRegStateResult.firstInt): 0 not registered, 1 registered.\n";
  return text;
}

// Searches in a fixed order: "conventions", the built-in commands, then the methods interface by
// interface. The first match ends the search, so a built-in command hides a method of the same
// name.
bool printTopic(FILE* out, const std::string& topic) {
  if (topic == "conventions") {
    std::fputs(conventionsText().c_str(), out);
    return true;
  }
  for (const BuiltinCommand& command : builtinCommands()) {
    if (topic != command.name) continue;
    std::fprintf(out, "usage: %s [OPTIONS] %s %s\n\n%s", kProgram, command.name, command.arguments,
                 paragraph(std::string(command.summary) + ".").c_str());
    return true;
  }
  // The service comes first so that a name found in two interfaces is explained as the request,
  // with the callback added below it.
  for (const char* interfaceName : {kService, kCallback, "IBdChipSrvSatCallback"}) {
    const MethodRow* row = findMethodRow(interfaceName, topic);
    if (row == nullptr) continue;
    const MethodGuide* guide = ztchip_example::findMethodGuide(interfaceName, row->name);
    const Command* command = findCommand(row->name);
    // Comes before the first write, which keeps the promise that a false result has printed
    // nothing.
    if (guide == nullptr) return false;
    // The names are compared as std::string, because == on the loop's pointers would compare
    // addresses and not characters.
    const std::string text = std::string(interfaceName) == kService && command != nullptr
                                 ? requestHelp(*row, *command, *guide)
                                 : callbackHelp(*row, *guide);
    std::fputs(text.c_str(), out);
    // bdSendData names a request and a callback: show both.
    if (std::string(interfaceName) == kService) {
      const MethodRow* echo = findMethodRow("IBdChipSrvSatCallback", topic);
      const MethodGuide* echoGuide =
          echo ? ztchip_example::findMethodGuide(echo->interfaceName, echo->name) : nullptr;
      if (echoGuide != nullptr) std::fprintf(out, "\n%s", callbackHelp(*echo, *echoGuide).c_str());
    }
    return true;
  }
  return false;
}

void printManPage(FILE* out, const HelpContext& context) {
  std::ostringstream man;
  man << ztchip_example::manTitle(kProgram)
      << ".SH NAME\nztchipsrvsat\\-cli \\- call the example chip service from the command line\n"
      << ".SH SYNOPSIS\n.B ztchipsrvsat\\-cli\n"
      << "[\\fB\\-\\-socket\\fR \\fIPATH\\fR] [\\fB\\-\\-server\\-user\\fR \\fIUSER\\fR] "
         "[\\fB\\-\\-timeout\\fR \\fISECONDS\\fR] [\\fB\\-\\-wait\\fR \\fISECONDS\\fR] "
         "[\\fB\\-\\-json\\fR] \\fICOMMAND\\fR [\\fIARGUMENT\\fR...]\n.br\n"
      << ".B ztchipsrvsat\\-cli\n\\fIMETHOD\\fR \\fB\\-\\-args\\fR \\fIJSON\\fR|\\fB\\-\\fR\n"
      << ".SH DESCRIPTION\n"
      << roff(
             "Calls the chip service that listens at PATH, one method per command, and prints "
             "what comes back, one line per event (one JSON object per line with --json). A "
             "one-way request that has a response method registers a callback first and waits "
             "for its response.")
      << "\n.SH OPTIONS\n"
      << ".TP\n\\fB\\-\\-socket\\fR \\fIPATH\\fR\n"
      << roff(
             "The service's socket; by default $XDG_RUNTIME_DIR/ztchipsrvsat.sock, else "
             "ztchipsrvsat.sock in the directory ztchipsrvsat-<uid> of $TMPDIR or /tmp, which "
             "must belong to this user and be closed to others.")
      << "\n.TP\n\\fB\\-\\-server\\-user\\fR \\fIUSER\\fR\n"
      << roff(
             "The user (name or uid) the service must run as. By default it must run as this "
             "user or root; a service of anyone else is refused before anything is sent to it.")
      << "\n.TP\n\\fB\\-\\-connect\\fR \\fItcp:HOST:PORT\\fR\n"
      << roff(
             "A service on another machine (ztchipsrvsat-service --listen), with mutual TLS: "
             "--cert FILE and --key FILE present this client's certificate, --ca FILE checks the "
             "service's (or --peer-fingerprint SHA256 pins it; --peer-name NAME for another name "
             "than the host); --death-detection-ms N, --insecure-plaintext (no TLS) as in --help.")
      << "\n.TP\n\\fB\\-\\-timeout\\fR \\fISECONDS\\fR\n"
      << roff(
             "How long to wait for a response, and the bound of the connect and of every call; "
             "default ")
      << context.defaultTimeoutSeconds
      << roff(
             ". listen and monitor have no time limit unless --timeout is given: they run "
             "until interrupted or --count events came.")
      << "\n.TP\n\\fB\\-\\-wait\\fR \\fISECONDS\\fR\n"
      << roff(
             "How long to keep trying while no service listens at the socket or address yet, for "
             "a script that has just started one; default 0 (a missing service fails at once).")
      << "\n.TP\n\\fB\\-\\-json\\fR\n"
      << roff("One JSON object per line on stdout, usage errors and failures included.")
      << "\n.TP\n\\fB\\-\\-help\\fR, \\fBhelp\\fR [\\fITOPIC\\fR], \\fIMETHOD\\fR "
         "\\fB\\-\\-help\\fR\n"
      << roff("The overview, or one method, command, or the example's conventions.")
      << "\n.TP\n\\fB\\-\\-completion\\fR \\fBbash\\fR|\\fBzsh\\fR\n"
      << roff("Prints a completion script, e.g. source <(ztchipsrvsat-cli --completion bash).")
      << "\n.TP\n\\fB\\-\\-help\\-man\\fR\nPrints this page.\n"
      << ".TP\n\\fB\\-\\-version\\fR\n"
      << roff(
             "Prints the package's version, the interface's version and hash and the host "
             "transport's protocol version; needs no service (the version command asks the "
             "service for its own).")
      << "\n"
      << ".SH COMMANDS\n";
  for (const BuiltinCommand& command : builtinCommands()) {
    man << ".TP\n\\fB" << command.name << "\\fR " << roff(command.arguments) << "\n"
        << roff(command.summary) << ".\n";
  }
  man << ".SH METHODS\n";
  for (const MethodRow& row : ztchipsrvsat_definition::methodsOf(kService)) {
    const Command* command = findCommand(row.name);
    const MethodGuide* guide = ztchip_example::findMethodGuide(kService, row.name);
    man << ".TP\n\\fB" << row.name << "\\fR " << (command ? roff(namedUsage(*command)) : "") << "\n"
        << roff(methodKind(row) + ". " + (guide ? guide->summary : "")) << "\n";
  }
  man << ".SH CONVENTIONS\n.nf\n"
      << roff(conventionsText()) << ".fi\n"
      << ".SH EXIT STATUS\n"
      << roff(
             "0 success; 1 the call failed (a status, a response with an error, a timeout, no "
             "service, fewer events than listen --count); 2 a usage error.")
      << "\n"
      << ztchip_example::environmentSection() << ".SH EXAMPLES\n.nf\n"
      << roff(
             "ztchipsrvsat-cli setPower 1 1 0\n"
             "ztchipsrvsat-cli requestRegistration 2\n"
             "ztchipsrvsat-cli dial 7 +8613800000000\n"
             "ztchipsrvsat-cli dial --args '{\"first\":7,\"number\":\"+8613800000000\"}'\n"
             "ztchipsrvsat-cli --json listen --count 3\n")
      << ".fi\n.SH SEE ALSO\n\\fBztchipsrvsat\\-service\\fR(1)\n";
  std::fputs(man.str().c_str(), out);
}

}  // namespace ztchip_cli
