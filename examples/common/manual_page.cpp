/*
 * Builds the shared parts of a man page as strings. roff() turns plain text into text that roff
 * prints as it stands; manTitle() and environmentSection() pass the program name and the variable
 * table through it and put the results between raw requests. No state is kept between calls.
 */
#include "manual_page.h"

#include <cctype>

#include "version_text.h"

#ifndef ZTCHIP_MANUAL_DATE
#error "the build gives ZTCHIP_MANUAL_DATE, the date the man pages carry"
#endif

namespace ztchip_example {

std::string roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // A second pass, so that the backslash of \& is not itself escaped: ".x" becomes "\&.x", and i
  // += 2 steps onto the dot again.
  for (size_t i = 0; i < out.size(); ++i) {
    if ((i == 0 || out[i - 1] == '\n') && (out[i] == '.' || out[i] == '\'')) {
      out.insert(i, "\\&");
      i += 2;
    }
  }
  return out;
}

std::string manTitle(const std::string& program) {
  std::string title;
  for (char c : program) title += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ".TH " + roff(title) + " 1 \"" + ZTCHIP_MANUAL_DATE + "\" \"ztchipsrvsat " +
         packageVersion() + "\" \"User Commands\"\n" +
         // Names, options and paths are not to be broken across lines.
         ".nh\n";
}

std::string environmentSection() {
  std::string section = ".SH ENVIRONMENT\n";
  for (const EnvironmentVariable& variable : kEnvironmentVariables) {
    section += ".TP\n\\fB" + roff(variable.name) + "\\fR\n" + roff(variable.meaning) + "\n";
  }
  return section;
}

}  // namespace ztchip_example
