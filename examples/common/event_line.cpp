/*
 * Builds one event as a name plus ordered fields and renders it either as a line of key=value
 * pairs or as a JSON object. Each add call formats its value both ways at once and stores the two
 * strings, so text() and json() only join what is already there. The add methods return the event
 * itself, which lets calls be chained, and fields come out in the order they were added. One UTF-8
 * decoder underlies validation, text escaping and JSON quoting, so all three agree on which bytes
 * are valid.
 */
#include "event_line.h"

#include "chip_conventions.h"
#include "status_text.h"

namespace ztchip_example {
namespace {

const char kHexDigits[] = "0123456789abcdef";

void appendEscapedByte(std::string* out, unsigned char byte) {
  *out += "\\x";
  *out += kHexDigits[byte >> 4];
  *out += kHexDigits[byte & 0xf];
}

// Length of the valid UTF-8 sequence at text[i], or 0 when the bytes there are not one.
size_t utf8SequenceLength(const std::string& text, size_t i) {
  // Goes through unsigned char because plain char may be signed, which would make the range
  // comparisons and shifts wrong for bytes from 0x80 up.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length = 0;
  uint32_t codePoint = 0;
  // Leads 0xc0 and 0xc1 could only start overlong two-byte forms, so they are refused here and the
  // overlong test below needs only lengths 3 and 4.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    codePoint = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    codePoint = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    codePoint = lead & 0x07;
  } else {
    return 0;
  }
  // Needs i < text.size(); a sequence cut off by the end of the text counts as invalid.
  if (length > text.size() - i) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
    // Each continuation byte adds six bits: e2 82 ac gives 0x2, then 0x82, then 0x20ac.
    codePoint = (codePoint << 6) | (byte(i + k) & 0x3f);
  }
  const bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
  const bool surrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;
  if (overlong || surrogate || codePoint > 0x10ffff) return 0;
  return length;
}

}  // namespace

// The offset is that of the sequence's first byte, even when a later byte is the bad one; empty
// text is valid.
std::optional<size_t> invalidUtf8Offset(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length =
        static_cast<unsigned char>(text[i]) < 0x80 ? 1 : utf8SequenceLength(text, i);
    if (length == 0) return i;
    i += length;
  }
  return std::nullopt;
}

// The one rule of text output: printable UTF-8 passes, and every other byte (a control byte, DEL,
// a C1 control, a byte that is not part of valid UTF-8) is written as \xHH. A line then never
// breaks and never drives the terminal, however odd the data.
std::string escapeUnprintable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7f) {
      out += text[i++];
      continue;
    }
    const size_t length = byte < 0x80 ? 0 : utf8SequenceLength(text, i);
    // U+0080 to U+009F are encoded as c2 80 to c2 9f. Only c2 is consumed below; the next pass
    // finds a lone continuation byte and escapes it too, so c2 85 becomes \xc2\x85.
    const bool c1Control =
        length == 2 && byte == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0;
    if (length == 0 || c1Control) {
      appendEscapedByte(&out, byte);
      ++i;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

std::string quoteText(const std::string& value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  // Escaping comes after quoting: the value's own backslashes are already doubled, so a single
  // backslash before x marks an escaped byte.
  return escapeUnprintable(out + "\"");
}

std::string quoteJson(const std::string& value) {
  std::string out = "\"";
  for (size_t i = 0; i < value.size();) {
    const auto byte = static_cast<unsigned char>(value[i]);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += value[i++];
    } else if (byte == '\n') {
      out += "\\n";
      ++i;
    } else if (byte < 0x20 || byte == 0x7f) {
      out += "\\u00";
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0xf];
      ++i;
    } else if (byte < 0x80) {
      out += value[i++];
    } else if (size_t length = utf8SequenceLength(value, i); length != 0) {
      out.append(value, i, length);
      i += length;
    } else {
      // One replacement per bad byte, since decoding resumes at the very next byte.
      out += "\\ufffd";  // not UTF-8: the JSON stays valid, the byte is lost
      ++i;
    }
  }
  return out + "\"";
}

std::string toHex(const std::vector<uint8_t>& bytes) {
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (uint8_t byte : bytes) {
    hex += kHexDigits[byte >> 4];
    hex += kHexDigits[byte & 0xf];
  }
  return hex;
}

// `json` is stored as given, so it must already be a complete JSON value. Text that quoteText has
// escaped passes through the second escaping unchanged.
EventLine& EventLine::addRaw(const char* key, std::string text, std::string json) {
  fields_.push_back({key, escapeUnprintable(text), std::move(json)});
  return *this;
}

EventLine& EventLine::add(const char* key, int32_t value) {
  return addRaw(key, std::to_string(value), std::to_string(value));
}

EventLine& EventLine::add(const char* key, const std::string& value) {
  return addRaw(key, quoteText(value), quoteJson(value));
}

EventLine& EventLine::addBytes(const char* key, const std::vector<uint8_t>& value) {
  const std::string hex = toHex(value);
  return addRaw(key, hex, quoteJson(hex));
}

EventLine& EventLine::addResponseInfo(
    const aidl::vendor::zelto::hardware::ztchipsrvsat::SatResponseInfo& info) {
  add("serial", info.firstInt).add("first", info.secondInt).add("error", info.thirdInt);
  if (info.thirdInt != kErrorNone) add("reason", responseErrorName(info.thirdInt));
  return *this;
}

EventLine& EventLine::addStatus(const ndk::ScopedAStatus& status) {
  if (status.isOk()) return addRaw("status", "ok", "\"ok\"");
  addRaw("status", "error", "\"error\"");
  add("description", describeStatus(status));
  const binder_exception_t exception = status.getExceptionCode();
  add("exception", exceptionName(exception));
  // The two numeric details are added only under the exception they belong to.
  if (exception == EX_SERVICE_SPECIFIC)
    add("serviceSpecificError", status.getServiceSpecificError());
  if (exception == EX_TRANSACTION_FAILED) add("transportStatus", statusName(status.getStatus()));
  return *this;
}

std::string EventLine::text() const {
  std::string line = escapeUnprintable(name_);
  for (const Field& field : fields_) line += " " + field.key + "=" + field.text;
  return line;
}

std::string EventLine::json() const {
  std::string line = "{\"event\":" + quoteJson(name_);
  for (const Field& field : fields_) line += "," + quoteJson(field.key) + ":" + field.json;
  return line + "}";
}

}  // namespace ztchip_example
