// Arguments given as one JSON value become the same text arguments a command line gives; a
// value that is not exactly right is refused with a reason, whatever the bytes.

#include "json_args.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "commands.h"

namespace {

using ztchip_cli::argumentsFromJson;
using ztchip_cli::findCommand;

TEST(JsonArgs, BecomeTheCommandLineForm) {
  struct Case {
    const char* method;
    std::string json;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"dial", R"({"first":7,"number":"+8613800000000"})", {"7", "+8613800000000"}},
      {"dial", R"({"number":"1","first":-2147483648})", {"-2147483648", "1"}},  // any order
      {"dial",
       R"( [ 7 , "a\"b\\c\/\n\u00e9\ud83d\ude00" ] )",
       {"7", "a\"b\\c/\n\xc3\xa9\xf0\x9f\x98\x80"}},
      {"dial", R"([1,"\u0000"])", {"1", std::string(1, '\0')}},
      {"setGpsInfo", R"({"latitude":39.9042,"longitude":-1.16e2})", {"39.9042", "-1.16e2"}},
      {"sendUplinkVoice", R"({"callIndex":1,"voice":"cafe"})", {"1", "cafe"}},
      {"sendUplinkVoice", R"({"callIndex":1,"voice":[0,15,255]})", {"1", "000fff"}},
      {"sendUplinkVoice", R"([1,[]])", {"1", ""}},
      {"configSignalInfo", R"([1,0,[10,-20,30]])", {"1", "0", "10,-20,30"}},
      {"configSignalInfo", R"([1,0,[]])", {"1", "0", ""}},
      {"setCallback", R"([null])", {"null"}},
      {"setCallback", R"({"callback":"callback"})", {"callback"}},
      {"getSatType", R"([])", {}},
      {"getSatType", R"({})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const ztchip_cli::Command* command = findCommand(c.method);
    ASSERT_NE(command, nullptr);
    std::string error;
    const std::optional<std::vector<std::string>> args =
        argumentsFromJson(*command, c.json, &error);
    ASSERT_TRUE(args) << error;
    EXPECT_EQ(*args, c.args);
    // And the command line form parses as the method's arguments.
    EXPECT_TRUE(command->parse(*args, &error)) << error;
  }
}

// Every prefix and every byte replaced by each character that means something in JSON: no
// crash, and a refusal always carries its reason.
TEST(JsonArgs, TruncatedAndMutatedInputIsRefusedWithAReason) {
  const ztchip_cli::Command* command = findCommand("configSignalInfo");
  ASSERT_NE(command, nullptr);
  const std::string valid =
      R"({"first":1,"intervalSeconds":2,"thresholds":[3,"\u00e9\ud83d\ude00"]})";
  const std::string specials = "{}[]\",:\\-+.eE0u \x01\x7f\xff";
  size_t refused = 0;
  const auto check = [&](const std::string& input) {
    std::string error;
    if (!argumentsFromJson(*command, input, &error)) {
      ++refused;
      EXPECT_FALSE(error.empty()) << input;
    }
  };
  for (size_t length = 0; length < valid.size(); ++length) check(valid.substr(0, length));
  for (size_t i = 0; i < valid.size(); ++i) {
    for (char c : specials) {
      std::string mutated = valid;
      mutated[i] = c;
      check(mutated);
    }
  }
  EXPECT_GT(refused, valid.size());  // every prefix at least
}

// JSON text is UTF-8: a byte that is not, inside a string or not, is refused where it is; and
// what a refusal echoes of the input is bounded, however long the input.
TEST(JsonArgs, RefusesInvalidUtf8AndBoundsWhatItEchoes) {
  const ztchip_cli::Command* dial = findCommand("dial");
  ASSERT_NE(dial, nullptr);
  struct Case {
    const char* name;
    std::string json;
    std::string error;
  };
  const std::string longName(100000, 'n');
  const Case cases[] = {
      {"a stray byte", "[1,\"a\xff\"]", "not JSON: invalid UTF-8 at byte 5"},
      {"a lone continuation byte", "[1,\"\x80\"]", "not JSON: invalid UTF-8 at byte 4"},
      {"an overlong slash", "[1,\"\xc0\xaf\"]", "not JSON: invalid UTF-8 at byte 4"},
      {"an encoded surrogate", "[1,\"\xed\xa0\x80\"]", "not JSON: invalid UTF-8 at byte 4"},
      {"beyond U+10FFFF", "[1,\"\xf4\x90\x80\x80\"]", "not JSON: invalid UTF-8 at byte 4"},
      {"cut short", "[1,\"\xe2\x82", "not JSON: invalid UTF-8 at byte 4"},
      {"outside a string", "[1\xff,\"a\"]", "not JSON: invalid UTF-8 at byte 2"},
      {"a long unknown name", "{\"" + longName + "\":1}",
       "no argument is called \"" + std::string(40, 'n') + "\"... (100000 bytes); dial takes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(argumentsFromJson(*dial, c.json, &error));
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error.substr(0, 200);
    EXPECT_LT(error.size(), 200u);
  }
  std::string error;
  EXPECT_TRUE(argumentsFromJson(*dial, "[1,\"\xf0\x9f\x98\x80 \xc3\xa9\"]", &error)) << error;
}

TEST(JsonArgs, NestingIsBounded) {
  const ztchip_cli::Command* command = findCommand("configSignalInfo");
  ASSERT_NE(command, nullptr);
  std::string error;
  const std::string deep = "[1,2," + std::string(100000, '[') + std::string(100000, ']') + "]";
  EXPECT_FALSE(argumentsFromJson(*command, deep, &error));
  EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
}

}  // namespace
