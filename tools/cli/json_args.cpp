#include "json_args.h"

#include <cstdint>
#include <utility>

#include "arguments.h"
#include "event_line.h"
#include "method_guide.h"

namespace ztchip_cli {
namespace {

// The outermost value has depth 0 and a value at depth 16 is still accepted, so 16 arrays may
// surround a number; a 17th makes the parse fail.
constexpr int kMaxDepth = 16;

// One node of the tree. The kind decides which member holds the data: text for a scalar, elements
// for an array, members for an object; null has none.
struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  // Numbers stay as they were written, so nothing is rounded on the way to the argument parser,
  // and isInteger can tell 1 from 1.0.
  std::string text;  // a number's literal, a string's contents, "true" or "false"
  std::vector<JsonValue> elements;
  // A vector and not a map: it keeps a repeated name, which argumentsFromJson has to see in order
  // to reject it.
  std::vector<std::pair<std::string, JsonValue>> members;
};

// The names carry their article because they are put straight into messages such as "expected a
// string, got a number".
const char* kindName(JsonValue::Kind kind) {
  switch (kind) {
    case JsonValue::Kind::kNull:
      return "null";
    case JsonValue::Kind::kBool:
      return "a boolean";
    case JsonValue::Kind::kNumber:
      return "a number";
    case JsonValue::Kind::kString:
      return "a string";
    case JsonValue::Kind::kArray:
      return "an array";
    case JsonValue::Kind::kObject:
      return "an object";
  }
  return "?";
}

// RFC 8259, without extensions; nesting is bounded so that hostile input cannot exhaust the stack.
class JsonParser {
 public:
  // Keeps a reference to the text, which must outlive the parser. Position and failure are not
  // reset, so an object parses one document.
  explicit JsonParser(const std::string& text) : text_(text) {}

  std::optional<JsonValue> parseDocument(std::string* error) {
    // JSON text is UTF-8; checked once here, every string in it is then valid UTF-8 too.
    if (const auto offset = ztchip_example::invalidUtf8Offset(text_)) {
      *error = "not JSON: invalid UTF-8 at byte " + std::to_string(*offset);
      return std::nullopt;
    }
    JsonValue value;
    skipSpace();
    if (parseValue(&value, 0)) {
      skipSpace();
      if (pos_ == text_.size()) return value;
      fail("unexpected text after the value");
    }
    *error = "not JSON: " + failure_ + " at byte " + std::to_string(pos_);
    return std::nullopt;
  }

 private:
  bool fail(const char* what) {
    // The first reason wins. The innermost function knows best what went wrong, and callers on the
    // way out may call fail again with a vaguer text: parseString reports "unknown escape" even
    // after a surrogate error.
    if (failure_.empty()) failure_ = what;
    return false;
  }
  bool atEnd() const { return pos_ >= text_.size(); }
  // The '\0' at the end matches none of the characters the parser looks for, so callers can test
  // the next character without checking for the end first.
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }
  void skipSpace() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
      ++pos_;
  }
  bool literal(const char* word) {
    const std::string expected = word;
    // compare clips to the text that is left, so a word cut short at the end is unequal and
    // nothing is read past it. Characters after a match, as in "nullx", are left for the caller to
    // reject.
    if (text_.compare(pos_, expected.size(), expected) != 0) return fail("unknown literal");
    pos_ += expected.size();
    return true;
  }

  bool parseValue(JsonValue* value, int depth) {
    if (depth > kMaxDepth) return fail("nested too deeply");
    switch (peek()) {
      case '{':
        return parseObject(value, depth);
      case '[':
        return parseArray(value, depth);
      case '"':
        value->kind = JsonValue::Kind::kString;
        return parseString(&value->text);
      case 't':
        value->kind = JsonValue::Kind::kBool;
        value->text = "true";
        return literal("true");
      case 'f':
        value->kind = JsonValue::Kind::kBool;
        value->text = "false";
        return literal("false");
      case 'n':
        value->kind = JsonValue::Kind::kNull;
        return literal("null");
      default:
        // Anything that starts no other value is tried as a number, including the end of the text;
        // parseNumber then fails with "expected a value".
        value->kind = JsonValue::Kind::kNumber;
        return parseNumber(&value->text);
    }
  }

  bool digits() {
    const size_t start = pos_;
    while (!atEnd() && peek() >= '0' && peek() <= '9') ++pos_;
    return pos_ > start;
  }

  bool parseNumber(std::string* out) {
    const size_t start = pos_;
    if (peek() == '-') ++pos_;
    // A leading zero stands alone in JSON. "012" yields the number 0 and leaves "12" behind, which
    // the caller rejects as unexpected text.
    if (peek() == '0') {
      ++pos_;
    } else if (!digits()) {
      return fail("expected a value");
    }
    if (peek() == '.') {
      ++pos_;
      if (!digits()) return fail("expected digits after the decimal point");
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!digits()) return fail("expected digits in the exponent");
    }
    *out = text_.substr(start, pos_ - start);
    return true;
  }

  bool hex4(uint32_t* out) {
    // pos_ does not pass the size, so the subtraction cannot wrap around, and the loop below may
    // read four characters without testing for the end.
    if (text_.size() - pos_ < 4) return fail("a \\u escape needs four hex digits");
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return fail("a \\u escape needs four hex digits");
      }
    }
    *out = value;
    return true;
  }

  // Encodes one code point in 1 to 4 bytes. U+00E9 takes the second branch: 0xc0 | 3 and 0x80 |
  // 0x29 give the bytes c3 a9. Surrogates do not get here, since parseEscape rejects lone ones and
  // joins pairs.
  static void appendUtf8(std::string* out, uint32_t cp) {
    if (cp < 0x80) {
      *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out += static_cast<char>(0xc0 | (cp >> 6));
      *out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
      *out += static_cast<char>(0xe0 | (cp >> 12));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      *out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
      *out += static_cast<char>(0xf0 | (cp >> 18));
      *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      *out += static_cast<char>(0x80 | (cp & 0x3f));
    }
  }

  bool parseEscape(std::string* out) {
    // Reads without a check for the end, so the caller must have made sure that a character
    // follows the backslash.
    const char c = text_[pos_++];
    switch (c) {
      // clang-format off
      case '"': *out += '"'; return true;
      case '\\': *out += '\\'; return true;
      case '/': *out += '/'; return true;
      case 'b': *out += '\b'; return true;
      case 'f': *out += '\f'; return true;
      case 'n': *out += '\n'; return true;
      case 'r': *out += '\r'; return true;
      case 't': *out += '\t'; return true;
      // clang-format on
      case 'u':
        break;
      default:
        return fail("unknown escape");
    }
    uint32_t cp = 0;
    if (!hex4(&cp)) return false;
    if (cp >= 0xdc00 && cp <= 0xdfff) return fail("a lone low surrogate");
    if (cp >= 0xd800 && cp <= 0xdbff) {
      uint32_t low = 0;
      if (text_.compare(pos_, 2, "\\u") != 0) return fail("a high surrogate without its pair");
      pos_ += 2;
      if (!hex4(&low)) return false;
      if (low < 0xdc00 || low > 0xdfff) return fail("a high surrogate without its pair");
      cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
    }
    appendUtf8(out, cp);
    return true;
  }

  bool parseString(std::string* out) {
    ++pos_;  // the opening quote
    while (!atEnd()) {
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      // The cast matters where char is signed: bytes of a UTF-8 sequence would be negative there
      // and be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return fail("a control character in a string");
      ++pos_;
      if (c != '\\') {
        *out += c;
      } else if (atEnd() || !parseEscape(out)) {
        return fail("unknown escape");
      }
    }
    return fail("an unterminated string");
  }

  bool parseArray(JsonValue* value, int depth) {
    value->kind = JsonValue::Kind::kArray;
    ++pos_;
    skipSpace();
    // The empty array is handled before the loop, so that inside it a value is required after each
    // comma and "[1,]" is an error.
    if (peek() == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      JsonValue element;
      skipSpace();
      if (!parseValue(&element, depth + 1)) return false;
      value->elements.push_back(std::move(element));
      skipSpace();
      if (peek() == ']') {
        ++pos_;
        return true;
      }
      if (peek() != ',') return fail("expected , or ]");
      ++pos_;
    }
  }

  // Same shape as parseArray, with a quoted name and a colon before each value. Repeated names are
  // not an error at this level.
  bool parseObject(JsonValue* value, int depth) {
    value->kind = JsonValue::Kind::kObject;
    ++pos_;
    skipSpace();
    if (peek() == '}') {
      ++pos_;
      return true;
    }
    while (true) {
      skipSpace();
      if (peek() != '"') return fail("expected a member name");
      std::string name;
      if (!parseString(&name)) return false;
      skipSpace();
      if (peek() != ':') return fail("expected :");
      ++pos_;
      skipSpace();
      JsonValue member;
      if (!parseValue(&member, depth + 1)) return false;
      value->members.emplace_back(std::move(name), std::move(member));
      skipSpace();
      if (peek() == '}') {
        ++pos_;
        return true;
      }
      if (peek() != ',') return fail("expected , or }");
      ++pos_;
    }
  }

  const std::string& text_;
  size_t pos_ = 0;
  std::string failure_;
};

// Judges the spelling, not the value: 1.0 and 1e2 are refused although they are whole numbers.
bool isInteger(const JsonValue& value) {
  return value.kind == JsonValue::Kind::kNumber &&
         value.text.find_first_of(".eE") == std::string::npos;
}

const char kHexDigits[] = "0123456789abcdef";

// One argument in the form the command line gives it, or nullopt with the reason in *expected.
std::optional<std::string> argumentText(const std::string& type, const JsonValue& value,
                                        std::string* expected) {
  using Kind = JsonValue::Kind;
  // The literal is passed on unchanged, so a number too large for an int32 gets through here and
  // meets the range check of the later parser.
  if (type == "int32") {
    if (isInteger(value)) return value.text;
    *expected = "an integer";
  } else if (type == "double") {
    if (value.kind == Kind::kNumber) return value.text;
    *expected = "a number";
  } else if (type == "String") {
    if (value.kind == Kind::kString) return value.text;
    *expected = "a string";
  } else if (type == "byte[]") {
    // A string is taken to be hex digits already and is passed on unchecked; an array is converted
    // byte by byte, so [202,254,1] becomes "cafe01". An empty array gives "", the command line's
    // form of an empty byte[].
    if (value.kind == Kind::kString) return value.text;
    if (value.kind == Kind::kArray) {
      std::string hex;
      for (const JsonValue& element : value.elements) {
        const std::optional<int32_t> byte =
            isInteger(element) ? parseInt32(element.text) : std::nullopt;
        // The range test has to come before the table lookup below, where the two halves of the
        // byte serve as indexes from 0 to 15.
        if (!byte || *byte < 0 || *byte > 255) {
          *expected = "a hex string or an array of integers from 0 to 255";
          return std::nullopt;
        }
        hex += kHexDigits[*byte >> 4];
        hex += kHexDigits[*byte & 0xf];
      }
      return hex;
    }
    *expected = "a hex string or an array of integers from 0 to 255";
  } else if (type == "int[]") {
    if (value.kind == Kind::kArray) {
      std::string list;
      for (const JsonValue& element : value.elements) {
        if (!isInteger(element)) {
          *expected = "an array of integers";
          return std::nullopt;
        }
        // An empty list marks the first element. That works because a parsed number has at least
        // one digit, so the list is no longer empty after it.
        list += (list.empty() ? "" : ",") + element.text;
      }
      return list;
    }
    *expected = "an array of integers";
  } else {  // an interface
    // JSON null is accepted for interface arguments alone and becomes the word the command line
    // uses. A string is passed on without checking that it is "callback".
    if (value.kind == Kind::kNull) return std::string("null");
    if (value.kind == Kind::kString) return value.text;
    *expected = "\"callback\" or null";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> argumentsFromJson(const Command& command,
                                                          const std::string& json,
                                                          std::string* error) {
  std::optional<JsonValue> document = JsonParser(json).parseDocument(error);
  if (!document) return std::nullopt;
  const ztchip_example::MethodGuide* guide =
      ztchip_example::findMethodGuide("IZtChipSrvSat", command.name.c_str());
  const size_t arity = command.parameterTypes.size();
  std::vector<std::string> names;
  for (size_t i = 0; i < arity; ++i) {
    names.push_back(guide != nullptr && i < guide->parameters.size() ? guide->parameters[i].name
                                                                     : std::to_string(i + 1));
  }

  // The values in parameter order.
  std::vector<const JsonValue*> values(arity, nullptr);
  if (document->kind == JsonValue::Kind::kArray) {
    if (document->elements.size() != arity) {
      *error = "takes " + std::to_string(arity) + " argument" + (arity == 1 ? "" : "s") +
               ", the array has " + std::to_string(document->elements.size());
      return std::nullopt;
    }
    for (size_t i = 0; i < arity; ++i) values[i] = &document->elements[i];
  } else if (document->kind == JsonValue::Kind::kObject) {
    std::string known;
    for (const std::string& name : names) known += (known.empty() ? "" : ", ") + name;
    for (const auto& [name, value] : document->members) {
      size_t i = 0;
      while (i < arity && names[i] != name) ++i;
      if (i == arity) {
        *error = "no argument is called " + quoteInput(name) + "; " + command.name + " takes " +
                 (known.empty() ? "none" : known);
        return std::nullopt;
      }
      if (values[i] != nullptr) {
        *error = quoteInput(name) + " is given twice";
        return std::nullopt;
      }
      values[i] = &value;
    }
    for (size_t i = 0; i < arity; ++i) {
      if (values[i] == nullptr) {
        *error = "\"" + names[i] + "\" is missing; " + command.name + " takes " + known;
        return std::nullopt;
      }
    }
  } else {
    *error = "--args takes a JSON array or object, not " + std::string(kindName(document->kind));
    return std::nullopt;
  }

  std::vector<std::string> args;
  for (size_t i = 0; i < arity; ++i) {
    std::string expected;
    std::optional<std::string> text =
        argumentText(command.parameterTypes[i], *values[i], &expected);
    if (!text) {
      *error = "argument \"" + names[i] + "\" (" + command.parameterTypes[i] + "): expected " +
               expected + ", got " + kindName(values[i]->kind);
      return std::nullopt;
    }
    args.push_back(std::move(*text));
  }
  return args;
}

// Reads to the end of the stream and leaves it open. An empty stream gives an empty string, not a
// failure; the JSON parser is what rejects it.
std::optional<std::string> readAll(FILE* in, std::string* error) {
  std::string text;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), in)) > 0;) {
    // Checked before appending, so the text does not grow beyond the limit; input of exactly the
    // limit is accepted.
    if (text.size() + n > kMaxJsonArgumentBytes) {
      *error = "the arguments on stdin are longer than " + std::to_string(kMaxJsonArgumentBytes) +
               " bytes";
      return std::nullopt;
    }
    text.append(buffer, n);
  }
  // fread returns 0 both at the end and on an error, so without this test a failed read would pass
  // for complete input.
  if (std::ferror(in)) {
    *error = "cannot read the arguments from stdin";
    return std::nullopt;
  }
  return text;
}

}  // namespace ztchip_cli
