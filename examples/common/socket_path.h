// Where the example service listens and its clients connect when no --socket is given, and the
// checks that keep that place the user's own.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace ztchip_example {

// $XDG_RUNTIME_DIR/ztchipsrvsat.sock, else ztchipsrvsat.sock in the per-user directory
// ztchipsrvsat-<uid> of $TMPDIR or /tmp. Only names the path: nothing is checked or created.
std::string defaultSocketPath();

// Makes the default path safe to use and gives it in *path. Its directory must be a real
// directory that this user owns and nobody else may write to, in a parent where nobody else may
// rename it; the service (`create`) makes the per-user directory, mode 0700, when it is missing
// (a client finds no service there instead). False with the reason, for a person, in *error.
bool prepareDefaultSocketPath(bool create, std::string* path, std::string* error);

// "name (uid N)", or "uid N" for a user without a name.
std::string describeUser(uid_t uid);
// A user by name or by decimal uid; nullopt for neither.
std::optional<uid_t> lookUpUser(const std::string& nameOrUid);

}  // namespace ztchip_example
