#include "traffic_commands.h"

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSat.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "arguments.h"
#include "event_line.h"
#include "help.h"
#include "recording_format.h"
#include "traffic_decoder.h"

namespace ztchip_cli {

using binder_host::recording::DecodeResult;
using binder_host::recording::Entry;
using binder_host::recording::FileHeader;
using binder_host::recording::StreamDecoder;
using binder_host::recording::TransactionRecord;
using ztchip_example::quoteJson;

namespace {

// The size of one read, 65536 bytes. It does not limit a record: the decoder keeps an unfinished
// one until later chunks complete it.
constexpr size_t kChunk = 64 << 10;

// Owns one descriptor and closes it on each way out of a scope. Copying is disabled because two
// owners would close the same number twice, and the second close could hit a descriptor opened in
// between.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    // Descriptors 0 to 2 are left open, so wrapping the stdin that "-" selects does not close it
    // for the rest of the process.
    if (fd_ > STDERR_FILENO) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership: the member becomes -1, so the destructor closes nothing and the caller
  // must close the result.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// "decode FILE": what a failure about `path` is called.
std::string about(const char* command, const std::string& path) {
  return std::string(command) + " " + echoInput(path);
}

std::string headerLine(const FileHeader& header, bool json) {
  if (json) {
    return "{\"event\":\"recording\",\"version\":" + std::to_string(header.version) +
           ",\"pid\":" + std::to_string(header.pid) + ",\"uid\":" + std::to_string(header.uid) +
           ",\"startNs\":" + std::to_string(header.startNs) + "}";
  }
  return "recording of pid=" + std::to_string(header.pid) + " uid=" + std::to_string(header.uid);
}

std::string entryLine(const Entry& entry, bool json) {
  // A lost entry is a gap in the recording, not a call, so it is answered from its count before
  // anything tries to decode a transaction.
  if (entry.type == binder_host::recording::kLost) {
    return json ? "{\"event\":\"lost\",\"count\":" + std::to_string(entry.lost) + "}"
                : "lost " + std::to_string(entry.lost) + " records (the recorder fell behind)";
  }
  const DecodedCall call = decodeCall(entry.transaction);
  return json ? transactionJson(entry.transaction, call) : transactionText(entry.transaction, call);
}

// Feeds what `fd` gives to `decoder` and hands every entry to `onEntry` (false stops). The
// reason is set when the recording is broken or ends inside a record.
bool readRecording(int fd, const std::function<bool(const FileHeader&)>& onHeader,
                   const std::function<bool(const Entry&)>& onEntry, std::string* reason) {
  StreamDecoder decoder;
  std::vector<uint8_t> chunk(kChunk);
  bool headerSeen = false;
  Entry entry;
  while (true) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    // A signal interrupted the read before any data came; nothing is lost by asking again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *reason = std::string("cannot read: ") + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    decoder.feed(chunk.data(), static_cast<size_t>(n));
    DecodeResult result;
    // Drains the entries that the chunk completed before reading more. It stops when the decoder
    // needs more bytes or finds damage, and the two are told apart below.
    while ((result = decoder.next(&entry)) == DecodeResult::kOk) {
      // The header goes out before the first entry because callbacks depend on it: replay takes
      // the client's pid from it for calls the recorder sent.
      if (!headerSeen) {
        headerSeen = true;
        // A callback that stops the reading is not an error, so the result is true and the reason
        // stays untouched.
        if (!onHeader(decoder.header())) return true;
      }
      if (!onEntry(entry)) return true;
    }
    // The header may be complete while the first record is not. Reporting it now means a reader of
    // a slow pipe sees it without waiting for a call.
    if (!headerSeen && decoder.haveHeader()) {
      headerSeen = true;
      if (!onHeader(decoder.header())) return true;
    }
    // Checked after the loop, so the intact entries in front of the damage have already been
    // handed on.
    if (result == DecodeResult::kMalformed) {
      *reason = decoder.reason();
      return false;
    }
  }
  if (!decoder.haveHeader()) {
    *reason = "not a traffic recording (too short for its header)";
    return false;
  }
  if (!headerSeen) onHeader(decoder.header());
  // Bytes still waiting at the end of input belong to a record that was cut off. The entries
  // before it were delivered, so decode prints them and then fails.
  if (decoder.pending() > 0) {
    *reason = "the recording ends inside a record (" + std::to_string(decoder.pending()) +
              " bytes left over)";
    return false;
  }
  return true;
}

int openRecording(const std::string& path, const Output& output, int* fd) {
  if (path == "-") {
    *fd = STDIN_FILENO;
    return kExitOk;
  }
  *fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (*fd < 0) return output.fail(about("open", path), std::strerror(errno));
  return kExitOk;
}

// The recorded chip service calls of one client: received by the service from that peer, or
// sent by a client that recorded itself.
bool isServiceCall(const TransactionRecord& record) {
  const DecodedCall call = decodeCall(record);
  // The method name is set as soon as the code is found, before the arguments are read. A call
  // with unreadable arguments therefore counts as a service call and is later listed as skipped,
  // while an unknown code does not count.
  return call.interfaceName == "IZtChipSrvSat" && !call.method.empty() &&
         record.info.code <= LAST_CALL_TRANSACTION;
}

int32_t clientOf(const TransactionRecord& record, const FileHeader& header) {
  // Both kinds of recording lead to the same client. If service 100 records a call received from
  // process 200, the peer gives 200; if process 200 records its own sent call, the header gives
  // 200.
  return record.info.direction == binder_host::recording::kReceived ? record.info.peerPid
                                                                    : header.pid;
}

std::string outcomeText(const std::optional<DecodedValue>& status,
                        const std::optional<DecodedValue>& result) {
  // The status is missing when the recorded reply could not be read; the question mark keeps its
  // place in the line.
  std::string text = status ? status->text : "?";
  if (result) text += " " + result->text;
  return text;
}

std::string outcomeJson(const std::optional<DecodedValue>& status,
                        const std::optional<DecodedValue>& result) {
  std::string json = "{\"status\":" + (status ? status->json : std::string("null"));
  if (result) json += ",\"result\":" + result->json;
  return json + "}";
}

// Hands each chip service call of one client (clientOf) in the recording at `path` to `onCall`,
// in the recording's order. A recording that does not read is a failure of replay.
int forEachServiceCall(
    const std::string& path, const Output& output,
    const std::function<void(const TransactionRecord& record, int32_t client)>& onCall) {
  int raw = -1;
  if (int code = openRecording(path, output, &raw); code != kExitOk) return code;
  Fd fd(raw);
  FileHeader header;
  std::string reason;
  const bool ok = readRecording(
      fd.get(),
      [&](const FileHeader& h) {
        header = h;
        return true;
      },
      [&](const Entry& entry) {
        if (entry.type == binder_host::recording::kTransaction &&
            isServiceCall(entry.transaction)) {
          onCall(entry.transaction, clientOf(entry.transaction, header));
        }
        return true;
      },
      &reason);
  return ok ? kExitOk : output.fail(about("replay", path), reason);
}

struct ReplayTally {
  size_t calls = 0;
  size_t compared = 0;
  size_t differing = 0;
  size_t failed = 0;
};

// Sends one recorded call again and prints what it gave beside what was recorded.
void replayCall(const TransactionRecord& record, const Replayer& replayer, ReplayContext& context,
                const Output& output, ReplayTally* tally) {
  const DecodedCall recorded = decodeCall(record);
  const ReplayOutcome now = replayer(record, context);
  ++tally->calls;
  std::string text = "replay " + recorded.method + "(";
  std::string argumentsJson = "[";
  for (size_t i = 0; i < recorded.arguments.size(); ++i) {
    text += (i > 0 ? ", " : "") + recorded.arguments[i].text;
    argumentsJson += (i > 0 ? "," : "") + recorded.arguments[i].json;
  }
  text += ")";
  argumentsJson += "]";
  std::string verdict;
  if (!now.problem.empty()) {
    ++tally->failed;
    verdict = "skipped";
    text += " skipped: " + now.problem;
  } else if (!record.info.hasReply) {
    const bool sent = now.status.json == "{\"ok\":true}";
    if (!sent) ++tally->failed;
    verdict = sent ? "sent" : "failed";
    text += sent ? " sent" : " failed: " + now.status.text;
  } else {
    ++tally->compared;
    const bool same =
        recorded.status && *recorded.status == now.status && recorded.result == now.result;
    if (!same) ++tally->differing;
    verdict = same ? "same" : "differs";
    text += same ? " same: " + outcomeText(now.status, now.result)
                 : " differs: recorded " + outcomeText(recorded.status, recorded.result) +
                       ", now " + outcomeText(now.status, now.result);
  }
  if (!output.json()) {
    output.emit(text);
    return;
  }
  std::string json = "{\"event\":\"replay\",\"method\":" + quoteJson(recorded.method) +
                     ",\"arguments\":" + argumentsJson + ",\"verdict\":\"" + verdict + "\"";
  if (record.info.hasReply && now.problem.empty()) {
    json += ",\"recorded\":" + outcomeJson(recorded.status, recorded.result) +
            ",\"now\":" + outcomeJson(now.status, now.result);
  }
  if (!now.problem.empty()) json += ",\"problem\":" + quoteJson(now.problem);
  output.emit(json + "}");
}

// A monitor socket of a recording process, or a FIFO it records to.
int openLive(const std::string& path, const Output& output, int* out) {
  const std::string what = about("monitor", path);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return output.fail(what, std::strerror(errno));
  if (S_ISFIFO(info.st_mode)) {
    *out = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (*out < 0) return output.fail(what, std::strerror(errno));
    return kExitOk;
  }
  if (!S_ISSOCK(info.st_mode)) {
    return output.fail(what,
                       "neither a recording socket nor a FIFO (start the service with "
                       "BINDER_HOST_RECORD_SOCKET=" +
                           echoInput(path) + ")");
  }
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return output.fail(what, "path too long");
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid() ||
      ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const std::string why = errno == ECONNREFUSED
                                ? "nothing records there (is the service still running?)"
                                : std::string(std::strerror(errno));
    return output.fail(what, why);
  }
  *out = fd.release();
  return kExitOk;
}

}  // namespace

int runDecode(CommandContext& context, const CommandWords& words) {
  const Output& output = context.output();
  const std::string& path = words.positional()[0];
  int raw = -1;
  if (int code = openRecording(path, output, &raw); code != kExitOk) return code;
  Fd fd(raw);
  std::string reason;
  const bool ok = readRecording(
      fd.get(),
      [&](const FileHeader& header) {
        output.emit(headerLine(header, output.json()));
        return true;
      },
      [&](const Entry& entry) {
        output.emit(entryLine(entry, output.json()));
        return true;
      },
      &reason);
  return ok ? kExitOk : output.fail(about("decode", path), reason);
}

int runReplay(CommandContext& context, const CommandWords& words) {
  const Output& output = context.output();
  std::optional<int32_t> chosen;
  if (!words.read("--client", parseInt32, &chosen)) {
    return output.usage("--client needs a process id", "replay");
  }
  const std::string& path = words.positional()[0];
  if (path == "-") {
    return output.usage("replay reads its recording twice, so it takes a file, not stdin",
                        "replay");
  }

  // First pass: which clients made chip service calls.
  std::set<int32_t> clients;
  if (int code = forEachServiceCall(
          path, output, [&](const TransactionRecord&, int32_t client) { clients.insert(client); });
      code != kExitOk) {
    return code;
  }
  if (clients.empty()) return output.fail(about("replay", path), "no chip service calls in it");
  if (!chosen) {
    if (clients.size() > 1) {
      std::string list;
      for (int32_t pid : clients) list += (list.empty() ? "" : ", ") + std::to_string(pid);
      return output.usage(
          "the recording holds calls of several clients (" + list + "): pick one with --client PID",
          "replay");
    }
    chosen = *clients.begin();
  } else if (clients.count(*chosen) == 0) {
    return output.fail(about("replay", path),
                       "no chip service calls of client " + std::to_string(*chosen));
  }

  if (int code = context.connect(); code != kExitOk) return code;
  ReplayContext replayContext{context.service(), context.callback(), context.bdCallback()};
  ReplayTally tally;
  if (int code = forEachServiceCall(path, output,
                                    [&](const TransactionRecord& record, int32_t client) {
                                      const Replayer* replayer = findReplayer(record.info.code);
                                      if (client != *chosen || replayer == nullptr) return;
                                      replayCall(record, *replayer, replayContext, output, &tally);
                                    });
      code != kExitOk) {
    return code;
  }
  std::fprintf(stderr,
               "%s: replayed %zu calls of client %d: %zu two-way results compared, %zu differ, "
               "%zu not sent\n",
               kProgram, tally.calls, *chosen, tally.compared, tally.differing, tally.failed);
  return tally.differing == 0 && tally.failed == 0 ? kExitOk : kExitFailed;
}

int runMonitor(CommandContext& context, const CommandWords& words) {
  const Output& output = context.output();
  std::optional<int32_t> count;
  if (!words.read("--count", parseCount, &count)) {
    return output.usage("--count needs a positive number", "monitor");
  }
  const std::string& path = words.positional()[0];
  const std::string what = about("monitor", path);
  int raw = -1;
  if (int code = openLive(path, output, &raw); code != kExitOk) return code;
  Fd fd(raw);
  catchInterrupts();
  std::fprintf(stderr, "%s: monitoring %s; Ctrl-C stops\n", kProgram, echoInput(path).c_str());

  const auto deadline = context.deadlineIfTimeoutGiven();
  StreamDecoder decoder;
  std::vector<uint8_t> chunk(kChunk);
  int32_t shown = 0;
  bool ended = false;
  Entry entry;
  while (!interrupted() && !ended && (!count || shown < *count) && Clock::now() < deadline) {
    pollfd p{fd.get(), POLLIN, 0};
    // Short waits, so that an interrupt or the deadline is noticed promptly.
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      ended = true;
      break;
    }
    decoder.feed(chunk.data(), static_cast<size_t>(n));
    DecodeResult result = DecodeResult::kNeedMore;
    while ((!count || shown < *count) && (result = decoder.next(&entry)) == DecodeResult::kOk) {
      output.emit(entryLine(entry, output.json()));
      if (entry.type == binder_host::recording::kTransaction) ++shown;
    }
    if (result == DecodeResult::kMalformed) return output.fail(what, decoder.reason());
  }
  if (ended && !decoder.haveHeader()) {
    return output.fail(what,
                       "the stream closed before its header: the recording process takes "
                       "monitors of its own user only");
  }
  if (ended && decoder.pending() > 0) {
    return output.fail(what, "the stream ended inside a record (did the recording process die?)");
  }
  if (count && shown < *count) {
    return output.fail(what, "saw " + std::to_string(shown) + " of " + std::to_string(*count) +
                                 " calls" +
                                 (ended ? " before the recording process closed the stream" : ""));
  }
  if (ended) std::fprintf(stderr, "%s: the recording process closed the stream\n", kProgram);
  return kExitOk;
}

}  // namespace ztchip_cli
