// The library's headers say, beside each method and record field, what the example's method guide
// and conventions say it means; and the check sees a comment that falls behind.

#include "header_meanings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using ztchip_interface::Failure;
using ztchip_interface::headerMeanings;

const std::string kHeaders =
    std::string(ZTCHIP_SOURCE_DIR) + "/include/aidl/vendor/zelto/hardware/ztchipsrvsat";

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(HeaderMeanings, EveryCommentSaysWhatTheTableSays) {
  for (const Failure& failure : headerMeanings(kHeaders, false)) {
    ADD_FAILURE() << failure.where << ": " << failure.why
                  << "\n(`cmake --build build/default --target header-meanings` rewrites the "
                     "comments from examples/common/method_guide.cpp and chip_conventions.h)";
  }
}

// A copy of the headers with one method's and one field's comment edited by hand: the check names
// both, writing restores them, and nothing but those comments changes.
TEST(HeaderMeanings, SeesAStaleCommentAndPutsItRight) {
  const fs::path copy = fs::temp_directory_path() / ("ztchip-headers-" + std::to_string(getpid()));
  fs::remove_all(copy);
  fs::copy(kHeaders, copy);
  const auto edit = [&](const std::string& file, const std::string& from, const std::string& to) {
    std::string text = readFile(copy / file);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    std::ofstream(copy / file) << text;
  };
  edit("IZtChipSrvSat.h", "the number to call", "the number to ring");
  edit("SatCall.h", "  // The call's index", "  // The call's number");

  std::vector<Failure> failures = headerMeanings(copy.string(), false);
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].where, "IZtChipSrvSat::dial");
  EXPECT_NE(failures[0].why.find("the number to call"), std::string::npos) << failures[0].why;
  EXPECT_EQ(failures[1].where, "SatCall.firstInt");

  failures = headerMeanings(copy.string(), true);
  EXPECT_EQ(failures.size(), 2u);
  EXPECT_TRUE(headerMeanings(copy.string(), false).empty());
  for (const char* file : {"IZtChipSrvSat.h", "SatCall.h"}) {
    EXPECT_EQ(readFile(copy / file), readFile(fs::path(kHeaders) / file)) << file;
  }
  fs::remove_all(copy);
}

}  // namespace
