// Event lines: whatever a service sends, the text stays one line and the JSON stays valid.

#include "event_line.h"

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatCall.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatResponseInfo.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using aidl::vendor::zelto::hardware::ztchipsrvsat::SatCall;
using aidl::vendor::zelto::hardware::ztchipsrvsat::SatResponseInfo;
using ztchip_example::EventLine;
using ztchip_example::quoteJson;
using ztchip_example::quoteText;

TEST(EventLine, JsonStringsStayValid) {
  struct Case {
    std::string input;
    std::string json;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"a\nb\tc\x01\x7f", "\"a\\nb\\u0009c\\u0001\\u007f\""},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x9b\xb0", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x9b\xb0\""},
      {"\xff", "\"\\ufffd\""},
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                        // overlong
      {"\xe2\x82", "\"\\ufffd\\ufffd\""},                        // cut short at the end
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},             // a surrogate
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // past U+10FFFF
      {std::string("a\0b", 3), "\"a\\u0000b\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(quoteJson(c.input), c.json);
  }
}

TEST(EventLine, TextIsOneLine) {
  // One rule for every byte that is not printable UTF-8, whichever it is.
  struct Case {
    std::string input;
    std::string text;
  };
  // Where JSON has to replace a bad byte, the text form keeps its value as \xNN. Valid UTF-8 is
  // not enough to be printed as it is: c2 9b encodes U+009B, a control character, and is escaped,
  // while c2 a0, U+00A0, is not. A backslash is doubled, so a real one cannot be mistaken for an
  // escape.
  const Case cases[] = {
      {"say \"hi\" \\", "\"say \\\"hi\\\" \\\\\""},
      {"a\nb\tc\r\x01\x7f", "\"a\\x0ab\\x09c\\x0d\\x01\\x7f\""},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x9b\xb0", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x9b\xb0\""},
      {"\xc2\x9b[2J", "\"\\xc2\\x9b[2J\""},  // a C1 control (CSI)
      {"\xc2\xa0", "\"\xc2\xa0\""},          // the first printable code point after them
      {"\xff\xe2\x82", "\"\\xff\\xe2\\x82\""},
      {std::string("a\0b", 3), "\"a\\x00b\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(quoteText(c.input), c.text);
  }
  SatCall call;
  // Strings inside records must be quoted by the same rule, or this line break would split the
  // event.
  call.sixthString = "+86\n1";
  const std::string line =
      EventLine("getCurrentCallsResponse").addRecords("calls", std::vector<SatCall>{call}).text();
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
}

TEST(EventLine, ResponseInfoAndRecords) {
  SatResponseInfo info;
  // Three different numbers, so that swapped fields would show. The reason in the output is not
  // set here: it is derived from the error code 4.
  info.firstInt = 3;
  info.secondInt = 9;
  info.thirdInt = 4;
  SatCall call;
  call.firstInt = 1;
  call.secondBool = true;
  call.sixthString = "+1";
  EventLine line("getCurrentCallsResponse");
  line.addResponseInfo(info)
      .addRecords("calls", std::vector<SatCall>{call})
      .addBytes("b", {0, 0xab});
  const std::string text = line.text();
  EXPECT_EQ(text.rfind("getCurrentCallsResponse serial=3 first=9 error=4 reason=\"no-such-call\" "
                       "calls=[SatCall{",
                       0),
            0u)
      << text;
  // The last 8 characters are the end of the record list and the bytes field. Each byte takes two
  // hex digits, so 0 is written as 00.
  EXPECT_EQ(text.substr(text.size() - 8), "] b=00ab") << text;
  EXPECT_EQ(line.json(),
            "{\"event\":\"getCurrentCallsResponse\",\"serial\":3,\"first\":9,\"error\":4,"
            "\"reason\":\"no-such-call\",\"calls\":[{\"firstInt\":1,\"secondBool\":true,"
            "\"thirdInt\":0,\"fourthInt\":0,\"fifthBool\":false,\"sixthString\":\"+1\","
            "\"seventhInt\":0,\"eighthInt\":0,\"ninthInt\":0}],\"b\":\"00ab\"}");
}

}  // namespace
