// What the programs' man pages share: roff escaping, the title line with the package's version
// and date, and the ENVIRONMENT section, which lists every variable that the programs and the
// host runtime read.
#pragma once

#include <string>

namespace ztchip_example {

struct EnvironmentVariable {
  const char* name;
  const char* meaning;
};
// clang-format off
inline constexpr EnvironmentVariable kEnvironmentVariables[] = {
    {"XDG_RUNTIME_DIR",
     "Where the default socket is: $XDG_RUNTIME_DIR/ztchipsrvsat.sock. Only an absolute path "
     "counts."},
    {"TMPDIR",
     "Without XDG_RUNTIME_DIR, the default socket is ztchipsrvsat.sock in the directory "
     "ztchipsrvsat-<uid> of $TMPDIR (an absolute path), else of /tmp."},
    {"BINDER_HOST_RECORD",
     "A file (created 0600) or FIFO into which the process records every transaction it sends "
     "and receives, from its start; %p in it stands for the process id. ztchipsrvsat-cli decode "
     "reads it."},
    {"BINDER_HOST_RECORD_MAX_BYTES",
     "The size a BINDER_HOST_RECORD file may reach before it moves to FILE.1 (FILE.1 to FILE.2, "
     "and so on) and a new one begins: bytes, or with a K, M or G suffix; at least 4M, 0 for no "
     "bound; default 64M."},
    {"BINDER_HOST_RECORD_FILES",
     "How many files of a bounded recording are kept, the newest at FILE: 1 to 1000; default 4."},
    {"BINDER_HOST_RECORD_SOCKET",
     "A socket (0600) at which the process serves its recording live, for ztchipsrvsat-cli "
     "monitor; %p as above."},
    {"BINDER_HOST_DEBUG",
     "Anything but empty or 0 prints the host runtime's debug lines on stderr, such as why a "
     "session ended."},
    {"BINDER_HOST_REPLY_SPIN_US",
     "How long, in microseconds, a two-way call watches for its reply before it sleeps: default "
     "50, at most 1000; 0 never."},
};
// clang-format on

// `text` for a roff page: backslashes and hyphens escaped, and a line that would start with a
// request character made plain text.
std::string roff(const std::string& text);

// ".TH TITLE 1 "DATE" "ztchipsrvsat VERSION" "User Commands"" for `program`, and hyphenation off.
std::string manTitle(const std::string& program);

// ".SH ENVIRONMENT" and a paragraph for each of kEnvironmentVariables.
std::string environmentSection();

}  // namespace ztchip_example
