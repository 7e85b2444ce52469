// The command-line client's command table and argument parsers, without a service.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "arguments.h"
#include "builtin_commands.h"
#include "command_words.h"
#include "commands.h"
#include "method_guide.h"
#include "suggestion.h"
#include "ztchipsrvsat_method_table.h"

namespace {

using ztchip_cli::parseDouble;
using ztchip_cli::parseHexBytes;
using ztchip_cli::parseInt32;
using ztchip_cli::parseInt32List;

// Checks that the command table and the method guide agree with the interface definition's method
// table, and that text arguments are parsed strictly. Two tests walk the definition row by row,
// look up each method by name, and then compare totals so that surplus entries are caught as well.
// This helper serves both by splitting a row's parameter types at whitespace; an empty text gives
// an empty list, meaning no parameters. The remaining tests feed text to a command's parse or to
// the single parsers, where a refusal is a result that tests false.
std::vector<std::string> splitTypes(const std::string& text) {
  std::vector<std::string> types;
  std::istringstream in(text);
  for (std::string type; in >> type;) types.push_back(type);
  return types;
}

// The command table is deduced from the C++ signatures; the interface definition is the other
// source of truth. They must agree on every method, its parameter types and its result.
TEST(CliCommands, MatchTheInterfaceDefinition) {
  size_t methods = 0;
  for (const auto& row : ztchipsrvsat_definition::kMethods) {
    if (std::string(row.interfaceName) != "IZtChipSrvSat") continue;
    SCOPED_TRACE(row.name);
    ++methods;
    const ztchip_cli::Command* command = ztchip_cli::findCommand(row.name);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->parameterTypes, splitTypes(row.parameters));
    EXPECT_EQ(command->resultType, row.result);
  }
  // The lookups above show that no defined method lacks a command; equal counts show that the
  // table has no command beyond them.
  EXPECT_EQ(ztchip_cli::commands().size(), methods);
}

// The guide behind help and named JSON arguments covers every method of the three interfaces, with
// one name per parameter, and names no method that does not exist.
TEST(MethodGuide, CoversEveryMethodOfTheDefinition) {
  for (const auto& row : ztchipsrvsat_definition::kMethods) {
    SCOPED_TRACE(row.name);
    const auto* guide = ztchip_example::findMethodGuide(row.interfaceName, row.name);
    ASSERT_NE(guide, nullptr);
    EXPECT_NE(std::string(guide->summary), "");
    if (std::string(row.interfaceName) == "IZtChipSrvSat") {
      EXPECT_EQ(guide->parameters.size(), splitTypes(row.parameters).size());
      std::vector<std::string> names;
      for (const auto& parameter : guide->parameters) names.push_back(parameter.name);
      // Sorting puts equal names next to each other, which adjacent_find needs: a, b, a becomes a,
      // a, b and the pair is found.
      std::sort(names.begin(), names.end());
      EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "a name twice";
    } else {
      // Rows of the other interfaces are not commands, so their guides must list neither
      // parameters nor errors.
      EXPECT_TRUE(guide->parameters.empty());
      EXPECT_TRUE(guide->errors.empty());
    }
  }
  EXPECT_EQ(ztchip_example::methodGuides().size(), std::size(ztchipsrvsat_definition::kMethods));
}

TEST(CliCommands, ParseChecksCountAndEveryArgument) {
  const ztchip_cli::Command* dial = ztchip_cli::findCommand("dial");
  ASSERT_NE(dial, nullptr);
  std::string error;
  // The second argument is far above the int32 maximum of 2147483647, so accepting it shows that
  // the number to dial is not parsed as an int32.
  const auto invocation = dial->parse({"-7", "+8613800000000"}, &error);
  ASSERT_TRUE(invocation) << error;
  EXPECT_EQ(invocation->firstInt, -7);
  EXPECT_FALSE(invocation->registersCallback);

  EXPECT_FALSE(dial->parse({"7"}, &error));
  EXPECT_EQ(error, "takes 2 arguments, got 1");
  // The count is right here, so the error has to come from the argument itself. It gives the
  // position, counted from 1, the expected type and the quoted text.
  EXPECT_FALSE(dial->parse({"7x", "1"}, &error));
  EXPECT_NE(error.find("argument 1 (int32): \"7x\""), std::string::npos) << error;

  const ztchip_cli::Command* configure = ztchip_cli::findCommand("configSignalInfo");
  ASSERT_NE(configure, nullptr);
  EXPECT_FALSE(configure->parse({"1", "2", "1,,3"}, &error));
  EXPECT_NE(error.find("argument 3 (int[])"), std::string::npos) << error;

  const ztchip_cli::Command* setCallback = ztchip_cli::findCommand("setCallback");
  ASSERT_NE(setCallback, nullptr);
  // Both "callback" and "null" are valid, and registersCallback tells them apart; another word is
  // refused rather than taken as one of them.
  EXPECT_TRUE(setCallback->parse({"callback"}, &error)->registersCallback);
  EXPECT_FALSE(setCallback->parse({"null"}, &error)->registersCallback);
  EXPECT_FALSE(setCallback->parse({"yes"}, &error));
  EXPECT_FALSE(ztchip_cli::findCommand("getSatType")->parse({}, &error)->firstInt);
}

// A String argument must be UTF-8: the parcel carries it as UTF-16, where other bytes have no
// faithful form. The refusal names the argument and the offset of the first bad byte.
TEST(CliCommands, StringArgumentsMustBeUtf8) {
  const ztchip_cli::Command* dial = ztchip_cli::findCommand("dial");
  ASSERT_NE(dial, nullptr);
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // "" for accepted
  };
  const Case cases[] = {
      {"ascii", "+8613800000000", ""},
      {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", ""},
      {"a NUL", std::string("a\0b", 3), ""},
      {"a stray byte", "ab\xff", "argument 2 (String): invalid UTF-8 at byte 2 of 3"},
      {"latin-1", "caf\xe9", "argument 2 (String): invalid UTF-8 at byte 3 of 4"},
      {"overlong", "\xc0\xaf", "argument 2 (String): invalid UTF-8 at byte 0 of 2"},
      {"a surrogate", "x\xed\xb0\x80", "argument 2 (String): invalid UTF-8 at byte 1 of 4"},
      {"cut short", "\xf0\x9f\x98", "argument 2 (String): invalid UTF-8 at byte 0 of 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const bool parsed = dial->parse({"1", c.text}, &error).has_value();
    EXPECT_EQ(parsed, c.error.empty()) << error;
    if (!parsed) {
      EXPECT_EQ(error, c.error);
    }
  }
}

// What a message echoes of the user's input: escaped as text output is, and cut (never inside a
// UTF-8 sequence) with the whole length said.
TEST(CliArguments, EchoOfInputIsEscapedAndBounded) {
  using ztchip_cli::echoInput;
  using ztchip_cli::quoteInput;
  const std::string forty(40, 'x');
  EXPECT_EQ(quoteInput("12x"), "\"12x\"");
  EXPECT_EQ(quoteInput(forty), "\"" + forty + "\"");
  EXPECT_EQ(quoteInput(forty + "y"), "\"" + forty + "\"... (41 bytes)");
  EXPECT_EQ(quoteInput(std::string(39, 'x') + "\xc3\xa9"),
            "\"" + std::string(39, 'x') + "\"... (41 bytes)");
  EXPECT_EQ(quoteInput("a\"b\x1b[2J"), "\"a\\\"b\\x1b[2J\"");
  EXPECT_EQ(echoInput("/tmp/a\nb"), "/tmp/a\\x0ab");
  EXPECT_EQ(echoInput(std::string(300, 'p')),
            std::string(ztchip_cli::kPathEchoLimit, 'p') + "... (300 bytes)");

  const ztchip_cli::Command* dial = ztchip_cli::findCommand("dial");
  ASSERT_NE(dial, nullptr);
  std::string error;
  EXPECT_FALSE(dial->parse({std::string(1000000, '7'), "1"}, &error));
  EXPECT_EQ(error, "argument 1 (int32): \"" + std::string(40, '7') +
                       "\"... (1000000 bytes) is not an int32, decimal or 0x-prefixed hexadecimal");
}

// A built-in command is one row of the runner table and one row of the help, in the same order,
// so that help, man page, completion and usage errors cover every command that runs.
TEST(CliBuiltins, EveryRunnerHasItsHelpRow) {
  const auto& runners = ztchip_cli::builtins();
  const auto& help = ztchip_cli::builtinCommands();
  ASSERT_EQ(runners.size(), help.size());
  for (size_t i = 0; i < runners.size(); ++i) {
    SCOPED_TRACE(runners[i].name);
    EXPECT_EQ(std::string(runners[i].name), help[i].name);
    EXPECT_NE(runners[i].run, nullptr);
    EXPECT_EQ(ztchip_cli::findCommand(runners[i].name), nullptr) << "a method of the same name";
  }
}

// The words after a built-in, split by its row's rules: options anywhere among the positional
// words, "--" ending them, and every breach a refusal that says which.
TEST(CliBuiltins, WordsFollowTheirRules) {
  using ztchip_cli::WordRules;
  const WordRules replay = WordRules::positional(1, 1, {"--client"});
  struct Case {
    const char* name;
    WordRules rules;
    std::vector<std::string> words;
    std::vector<std::string> positional;  // when accepted
    std::string client;                   // --client's value, "" for none
    std::string error;                    // "" for accepted
  };
  const Case cases[] = {
      {"a file", replay, {"f.rec"}, {"f.rec"}, "", ""},
      {"the option first", replay, {"--client", "5", "f.rec"}, {"f.rec"}, "5", ""},
      {"the option last", replay, {"f.rec", "--client", "-5"}, {"f.rec"}, "-5", ""},
      {"-- ends the options", replay, {"--", "--client"}, {"--client"}, "", ""},
      {"a value missing", replay, {"f.rec", "--client"}, {}, "", "--client needs a value"},
      {"given twice",
       replay,
       {"--client", "1", "f.rec", "--client", "2"},
       {},
       "",
       "--client is given twice"},
      {"an unknown option", replay, {"f.rec", "--all"}, {}, "", "no option \"--all\" here"},
      {"too many", replay, {"a", "b"}, {}, "", "takes 1 argument besides its options, got 2"},
      {"none wanted", WordRules::positional(0, 0), {"x"}, {}, "", "takes 0 arguments, got 1"},
      {"at most one",
       WordRules::positional(0, 1),
       {"x", "y"},
       {},
       "",
       "takes 0 to 1 arguments, got 2"},
      {"handed on",
       WordRules::handedOn(),
       {"--verbose", "--", "x"},
       {"--verbose", "--", "x"},
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const auto words = ztchip_cli::CommandWords::split(c.words, c.rules, &error);
    ASSERT_EQ(words.has_value(), c.error.empty()) << error;
    if (!words) {
      EXPECT_EQ(error, c.error);
      continue;
    }
    EXPECT_EQ(words->positional(), c.positional);
    EXPECT_EQ(words->value("--client").value_or(""), c.client);
  }
}

TEST(CliSuggestion, NamesTheCommandATypoMeant) {
  struct Case {
    const char* typed;
    const char* meant;  // "" for no suggestion
  };
  const Case cases[] = {
      {"dail", "dial"},  // neighbours swapped
      {"DIAL", "dial"},  // case
      {"hsah", "hash"},
      {"setPowr", "setPower"},  // a letter left out
      {"getsattype", "getSatType"},
      {"testTtC", "testTtCp"},             // the nearest of several near ones
      {"getSignal", "getSignalStrength"},  // the only one it starts
      {"get", ""},                         // starts many, and too short
      {"x", ""},
      {"frobnicate", ""},
      {"", ""},
  };
  const std::vector<std::string> names = ztchip_cli::commandNames();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(ztchip_cli::closestName(c.typed, names), c.meant);
  }
  EXPECT_EQ(ztchip_cli::closestName(std::string(100000, 'd'), names), "");
}

TEST(CliArguments, Int32) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  };
  // The whole text must be one number within range. Decimal accepts a single sign and both int32
  // limits, and refuses one step beyond either. Hex takes no sign and stops at 0x7fffffff:
  // 0x80000000 is 2147483648 and is refused, not wrapped to the minimum. Spaces and trailing
  // characters are refused too.
  const Case cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+5", 5},
      {"2147483647", std::numeric_limits<int32_t>::max()},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"0x7fffffff", std::numeric_limits<int32_t>::max()},
      {"0X1F", 31},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"0x80000000", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"12x", std::nullopt},
      {"0x", std::nullopt},
      {"0x-1", std::nullopt},
      {"-0x1", std::nullopt},
      {"1.0", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseInt32(c.text), c.value);
  }
}

TEST(CliArguments, Double) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // Only finite decimal numbers pass. 1e999 exceeds the range of a double and must be refused
  // instead of becoming infinity, and "1e" must not be read as 1 with the rest ignored. The hex
  // form 0x10, which strtod would accept, is refused as well.
  const Case cases[] = {
      {"39.9042", 39.9042},  {"-116", -116.0},       {"2e3", 2000.0},         {"", std::nullopt},
      {"nan", std::nullopt}, {"inf", std::nullopt},  {"1e999", std::nullopt}, {" 1", std::nullopt},
      {"1e", std::nullopt},  {"0x10", std::nullopt}, {".", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseDouble(c.text), c.value);
  }
}

TEST(CliArguments, HexBytesAndIntLists) {
  // Empty text is a valid value of zero bytes, which differs from the empty optional of a refusal.
  EXPECT_EQ(parseHexBytes(""), std::vector<uint8_t>{});
  EXPECT_EQ(parseHexBytes("00ffCafe"), (std::vector<uint8_t>{0x00, 0xff, 0xca, 0xfe}));
  // Each byte needs exactly two hex digits, so "abc" leaves one over; prefixes and spaces are not
  // skipped.
  for (const char* bad : {"abc", "zz", "0x00", "00 ff", "g0"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseHexBytes(bad));
  }
  EXPECT_EQ(parseInt32List(""), std::vector<int32_t>{});
  // Elements may take the forms parseInt32 accepts, so 0x10 gives 16.
  EXPECT_EQ(parseInt32List("1,-2,0x10"), (std::vector<int32_t>{1, -2, 16}));
  // An empty element is refused at the start, middle or end, though a wholly empty text is an
  // empty list. A space after the comma spoils its element, and 2147483648 is one above the int32
  // maximum.
  for (const char* bad : {",", "1,", ",1", "1,,2", "1;2", "1, 2", "2147483648"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseInt32List(bad));
  }
}

}  // namespace
