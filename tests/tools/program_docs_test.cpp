// What the two programs say about themselves without a service: --version, their man pages (with
// every environment variable that the programs and the runtime read), and the shell completion
// of file names. Every case runs the real programs, and the real shells, as separate processes.

#include <binder_host/transport.h>
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "program_runner.h"
#include "service_fixture.h"
#include "ztchipsrvsat_method_table.h"

namespace {

using namespace ztchip_test;

const std::string kSource = ZTCHIP_SOURCE_DIR;

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string firstExisting(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (exists(path)) return path;
  }
  return "";
}

// An environment in which no service can be found: `--version` must not look for one.
Environment withoutService(const TempDir& dir) {
  Environment environment;
  environment.set = {{"XDG_RUNTIME_DIR", dir.path()}, {"TMPDIR", dir.path()}};
  return environment;
}

TEST(Version, BothProgramsPrintTheSameLinesWithoutAService) {
  TempDir dir;
  const std::string rest = "interface vendor.zelto.hardware.ztchipsrvsat version " +
                           std::to_string(ztchipsrvsat_definition::kInterfaceVersion) + ", hash " +
                           ztchipsrvsat_definition::kInterfaceHash + "\nhost transport protocol " +
                           std::to_string(ABINDER_HOST_PROTOCOL_VERSION) + "\n";
  for (const std::string& program : {kCli, kService}) {
    SCOPED_TRACE(program);
    const std::string name = program.substr(program.rfind('/') + 1);
    const Result result =
        run({program, "--version"}, dir.path() + "/" + name, 30s, withoutService(dir));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, name + " " + ZTCHIP_PACKAGE_VERSION + "\n" + rest);
    EXPECT_EQ(result.err, "");
  }
}

// The variables that the programs and the runtime read: every name-like literal of a source file
// that calls getenv (a helper may take the name, as the socket path's does).
std::set<std::string> variablesRead() {
  std::set<std::string> names;
  const std::regex literal("\"([A-Z][A-Z0-9_]{2,})\"");
  std::vector<std::string> directories = {kSource + "/runtime", kSource + "/examples",
                                          kSource + "/tools"};
  while (!directories.empty()) {
    const std::string directory = directories.back();
    directories.pop_back();
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) continue;
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      const std::string path = directory + "/" + name;
      if (name == "." || name == "..") continue;
      if (entry->d_type == DT_DIR) {
        directories.push_back(path);
        continue;
      }
      const std::string text = readFile(path);
      if (text.find("getenv(") == std::string::npos) continue;
      for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it) {
        names.insert((*it)[1]);
      }
    }
    closedir(listing);
  }
  return names;
}

std::string section(const std::string& page, const std::string& name) {
  const size_t start = page.find("\n.SH " + name + "\n");
  if (start == std::string::npos) return "";
  return page.substr(start, page.find("\n.SH ", start + 1) - start);
}

// Both pages: a dated, versioned title, every variable read, the other page named, and groff
// reads them without a warning. The service's page holds every option its --help lists.
TEST(ManPages, EachProgramHasACompletePage) {
  TempDir dir;
  const std::set<std::string> variables = variablesRead();
  ASSERT_TRUE(variables.count("BINDER_HOST_RECORD") == 1 && variables.count("XDG_RUNTIME_DIR") == 1)
      << "the scan of the sources finds no variables";
  struct Page {
    std::string program;
    std::string title;
    std::string other;
  };
  const Page pages[] = {{kCli, "ZTCHIPSRVSAT\\-CLI", "ztchipsrvsat\\-service"},
                        {kService, "ZTCHIPSRVSAT\\-SERVICE", "ztchipsrvsat\\-cli"}};
  const std::string groff = firstExisting({"/usr/bin/groff"});
  for (const Page& page : pages) {
    SCOPED_TRACE(page.program);
    const Result man = run({page.program, "--help-man"}, dir.path() + "/man");
    ASSERT_EQ(man.exitCode, 0) << man.err;
    const std::regex title(".TH " + std::regex_replace(page.title, std::regex("\\\\"), "\\\\") +
                           " 1 \"[0-9]{4}-[0-9]{2}-[0-9]{2}\" \"ztchipsrvsat " +
                           ZTCHIP_PACKAGE_VERSION + "\" \"User Commands\"\n.*");
    EXPECT_TRUE(std::regex_match(man.out.substr(0, man.out.find('\n') + 1), title))
        << man.out.substr(0, 100);
    const std::string environment = section(man.out, "ENVIRONMENT");
    for (const std::string& variable : variables) {
      EXPECT_TRUE(contains(environment, "\\fB" + variable + "\\fR")) << variable;
    }
    EXPECT_TRUE(contains(section(man.out, "SEE ALSO"), page.other)) << man.out;
    if (groff.empty()) {
      ADD_FAILURE() << "no groff to format the page: scripts/install-deps.sh installs man-db";
      continue;
    }
    writeFile(dir.path() + "/page.1", man.out);
    const Result formatted =
        run({groff, "-man", "-Tutf8", "-ww", "-z", dir.path() + "/page.1"}, dir.path() + "/groff");
    EXPECT_EQ(formatted.exitCode, 0) << formatted.err;
    EXPECT_EQ(formatted.err, "");
  }

  const Result help = run({kService, "--help"}, dir.path() + "/help");
  const Result man = run({kService, "--help-man"}, dir.path() + "/man");
  ASSERT_EQ(help.exitCode, 0);
  const std::regex option("--[a-z][a-z-]*");
  for (std::sregex_iterator it(help.out.begin(), help.out.end(), option), end; it != end; ++it) {
    const std::string roff = std::regex_replace(it->str(), std::regex("-"), "\\-");
    EXPECT_TRUE(contains(man.out, roff)) << it->str();
  }
}

// A directory with files to complete, one with a space in its name.
class FileCompletion : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(files().c_str(), 0700), 0);
    for (const char* name : {"client.crt", "client.key", "chip.rec", "my calls.rec"}) {
      writeFile(files() + "/" + name, "");
    }
  }
  std::string files() const { return dir_.path() + "/files"; }

  std::string script(const std::string& shell) {
    const Result result = run({kCli, "--completion", shell}, dir_.path() + "/" + shell);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
  }

  TempDir dir_;
};

// What bash offers after the words of each row, run in the directory of the files.
TEST_F(FileCompletion, BashOffersFileNamesWhereAFileIsExpected) {
  writeFile(dir_.path() + "/completion.bash", script("bash"));
  struct Case {
    std::string words;  // the last one is being completed
    std::string offered;
  };
  const std::vector<Case> cases = {
      {"--cert cl", "client.crt client.key"},
      {"--key client.k", "client.key"},
      {"--ca c", "chip.rec client.crt client.key"},
      {"--socket ch", "chip.rec"},
      {"decode my", "my calls.rec"},
      {"replay ch", "chip.rec"},
      {"replay chip.rec --c", "--client"},
      {"monitor chip", "chip.rec"},
      {"--timeout 3 monitor chip.rec --", "--count"},
      {"dial ch", ""},  // a method's arguments are no files
  };
  std::string driver =
      "source '" + dir_.path() + "/completion.bash'\ncd '" + files() +
      "'\n"
      "t() { COMP_WORDS=(ztchipsrvsat-cli \"$@\"); COMP_CWORD=$#; COMPREPLY=();\n"
      "      _ztchipsrvsat_cli; printf '%s\\n' \"$(printf '%s\\n' \"${COMPREPLY[@]}\" "
      "| sort | paste -sd' ')\"; }\n";
  for (const Case& c : cases) driver += "t " + c.words + "\n";
  const Result result = run({"/bin/bash", "-c", driver}, dir_.path() + "/bash");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::vector<std::string> out = lines(result.out);
  ASSERT_EQ(out.size(), cases.size()) << result.out;
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(out[i], cases[i].offered) << cases[i].words;
  }
}

// zsh's completion system runs only in an interactive shell: each row is typed, with a tab, into
// a fresh zsh on a pseudo-terminal (zsh/zpty), whose _files notes that it was asked.
TEST_F(FileCompletion, ZshOffersFileNamesWhereAFileIsExpected) {
  const std::string zsh = firstExisting({"/usr/bin/zsh", "/bin/zsh"});
  if (zsh.empty()) GTEST_SKIP() << "no zsh: scripts/install-deps.sh installs it";
  writeFile(dir_.path() + "/_ztchipsrvsat-cli", script("zsh"));
  struct Case {
    std::string line;
    bool files;
  };
  const std::vector<Case> cases = {
      {"ztchipsrvsat-cli --cert ", true},    {"ztchipsrvsat-cli --key c", true},
      {"ztchipsrvsat-cli --ca ", true},      {"ztchipsrvsat-cli --socket ", true},
      {"ztchipsrvsat-cli decode ", true},    {"ztchipsrvsat-cli replay ", true},
      {"ztchipsrvsat-cli monitor ", true},   {"ztchipsrvsat-cli dial ", false},
      {"ztchipsrvsat-cli replay x ", false},
  };
  const std::string log = dir_.path() + "/asked";
  std::string driver =
      "zmodload zsh/zpty\n"
      "log='" +
      log +
      "'\n"
      ": > $log\n"
      "waitFor() { for i in {1..1000}; do grep -qx -- \"$1\" $log && return 0; sleep 0.02; done;\n"
      "            print -u2 \"no '$1'\"; exit 1; }\n"
      "complete() {\n"
      "  zpty z zsh -f -i\n"
      "  zpty -w z \"PS1=''; fpath=('" +
      dir_.path() +
      "' \\$fpath); autoload -U compinit; "
      "compinit -u -D; _files() { print -r -- '$1 files' >> $log; }; print -r -- '$1 ready' >> "
      "$log\"\n"
      "  waitFor \"$1 ready\"\n"
      "  zpty -w -n z \"$2\"$'\\t'\n"
      "  zpty -w z $'\\C-u'\"print -r -- '$1 done' >> $log\"\n"
      "  waitFor \"$1 done\"\n"
      "  zpty -d z\n"
      "}\n";
  for (size_t i = 0; i < cases.size(); ++i) {
    driver += "complete " + std::to_string(i) + " '" + cases[i].line + "'\n";
  }
  writeFile(dir_.path() + "/driver.zsh", driver);
  const Result result = run({zsh, "-f", dir_.path() + "/driver.zsh"}, dir_.path() + "/zsh", 120s);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::vector<std::string> asked = lines(readFile(log));
  for (size_t i = 0; i < cases.size(); ++i) {
    const bool files =
        std::find(asked.begin(), asked.end(), std::to_string(i) + " files") != asked.end();
    EXPECT_EQ(files, cases[i].files) << cases[i].line;
  }
}

}  // namespace
