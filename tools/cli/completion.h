// Shell completion scripts for ztchipsrvsat-cli, generated from the method table and the CLI's
// own commands, so that a new method completes without anyone editing a script.
#pragma once

#include <cstdio>
#include <string>

namespace ztchip_cli {

// The shells a script exists for, as --completion names them.
inline constexpr const char* kCompletionShells[] = {"bash", "zsh"};

// Prints the script for `shell`; false, printing nothing, for a shell without one.
bool printCompletion(FILE* out, const std::string& shell);

}  // namespace ztchip_cli
