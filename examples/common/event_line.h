// One event of a client session (a response, an indication, BD data, the result of a call) as one
// line of text, "dialResponse serial=3 first=7 error=0", or as one JSON object,
// {"event":"dialResponse","serial":3,"first":7,"error":0}. Values that come from the service are
// escaped, so a line never breaks however odd the data.
#pragma once

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatResponseInfo.h>
#include <android/binder_auto_utils.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace ztchip_example {

// The one rule of text output, unquoted: printable UTF-8 passes, every other byte (a control byte,
// DEL, a C1 control, a byte that is not part of valid UTF-8) is written as \xHH.
std::string escapeUnprintable(const std::string& text);
// Text: "a\x0ab", quoted, with quotes and backslashes escaped and every byte that is not
// printable UTF-8 as \xHH. JSON: a valid JSON string (a byte that is not UTF-8 becomes U+FFFD).
std::string quoteText(const std::string& value);
std::string quoteJson(const std::string& value);
std::string toHex(const std::vector<uint8_t>& bytes);
// The offset of the first byte of `text` that is not part of valid UTF-8 (an overlong form, a
// surrogate and a code point beyond U+10FFFF are not), or nullopt when all of it is.
std::optional<size_t> invalidUtf8Offset(const std::string& text);

namespace internal {

template <class T, class = void>
struct IsRecord : std::false_type {};
template <class T>
struct IsRecord<T, std::void_t<decltype(T::fields())>> : std::true_type {};

template <class T>
std::string jsonValue(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_enum_v<T>) {
    return std::to_string(static_cast<std::underlying_type_t<T>>(value));
  } else if constexpr (std::is_arithmetic_v<T>) {
    return std::to_string(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return quoteJson(value);
  } else if constexpr (IsRecord<T>::value) {
    std::string json = "{";
    std::apply(
        [&](const auto&... field) {
          ((json += (json.size() > 1 ? "," : "") + quoteJson(field.name) + ":" +
                    jsonValue(value.*(field.member))),
           ...);
        },
        T::fields());
    return json + "}";
  } else {
    std::string json = "[";
    for (const auto& element : value) {
      if (json.size() > 1) json += ",";
      json += jsonValue(element);
    }
    return json + "]";
  }
}

}  // namespace internal

class EventLine {
 public:
  explicit EventLine(std::string name) : name_(std::move(name)) {}

  EventLine& add(const char* key, int32_t value);
  EventLine& add(const char* key, const std::string& value);
  EventLine& add(const char* key, const char* value) { return add(key, std::string(value)); }
  EventLine& addBytes(const char* key, const std::vector<uint8_t>& value);
  // serial=, first=, error= and, when the error is not none, reason=.
  EventLine& addResponseInfo(const aidl::vendor::zelto::hardware::ztchipsrvsat::SatResponseInfo&);
  // status=ok, or status=error with the status in words and its parts for scripts.
  EventLine& addStatus(const ndk::ScopedAStatus& status);

  // A record (or a list of them): its toString() in text, an object of its fields in JSON.
  template <class Record>
  EventLine& addRecord(const char* key, const Record& record) {
    return addRaw(key, record.toString(), internal::jsonValue(record));
  }
  template <class Record>
  EventLine& addRecords(const char* key, const std::vector<Record>& records) {
    std::string text = "[";
    for (const Record& record : records) text += (text.size() > 1 ? ", " : "") + record.toString();
    return addRaw(key, text + "]", internal::jsonValue(records));
  }

  const std::string& name() const { return name_; }
  std::string text() const;
  std::string json() const;

 private:
  EventLine& addRaw(const char* key, std::string text, std::string json);

  struct Field {
    std::string key;
    std::string text;
    std::string json;
  };
  std::string name_;
  std::vector<Field> fields_;
};

}  // namespace ztchip_example
