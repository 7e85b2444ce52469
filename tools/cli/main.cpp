// ztchipsrvsat-cli: calls a running chip service from the command line, one method per command,
// and prints what comes back one line per event. `ztchipsrvsat-cli --help` lists everything.
// Here are the program's options and the choice of runner: a built-in command's
// (builtin_commands.h) or the one of every method (method_runner.h).

#include <cstdio>
#include <string>
#include <vector>

#include "arguments.h"
#include "builtin_commands.h"
#include "cli_output.h"
#include "command_context.h"
#include "commands.h"
#include "completion.h"
#include "help.h"
#include "method_runner.h"
#include "service_connection.h"
#include "socket_path.h"
#include "version_text.h"

namespace {

using namespace ztchip_cli;

// --json decides where usage errors go, so it is found before anything else is read.
bool jsonRequested(int argc, char** argv) {
  // Stops at the first word without a leading dash, as main's option loop does, so a --json after
  // the command name is left to the command as one of its arguments.
  for (int i = 1; i < argc && argv[i][0] == '-'; ++i) {
    const std::string option = argv[i];
    if (option == "--json") return true;
    // These options consume the next word, which must be skipped: in `--socket --json listen` the
    // word --json is a path, not the flag. An option with a value that is added to main's loop has
    // to be added here too, or its value could be taken for an option or end the scan early.
    if (option == "--socket" || option == "--timeout" || option == "--wait" ||
        option == "--server-user" || option == "--completion" || option == "--connect" ||
        ztchip_example::NetworkFlags::takesValue(option)) {
      ++i;
    }
  }
  return false;
}

// Why the options that say how to reach the service do not fit together; "" when they do.
std::string connectionConflict(const Options& options) {
  if (!options.connect.empty() && !options.socketPath.empty()) {
    return "--socket and --connect name two services: give one";
  }
  const bool overTcp =
      !options.connect.empty() && !ztchip_example::ServiceConnection::unixPathOf(options.connect);
  if (overTcp && options.serverUid) {
    return "--server-user checks the user of a service at a Unix socket; over tcp: the service's "
           "certificate says who it is (--ca or --peer-fingerprint)";
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  const Output output(jsonRequested(argc, argv));
  Options options;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      printOverview(stdout, helpContext());
      return kExitOk;
    } else if (option == "--version") {
      std::fputs(ztchip_example::versionText(kProgram).c_str(), stdout);
      return kExitOk;
    } else if (option == "--help-man") {
      printManPage(stdout, helpContext());
      return kExitOk;
    } else if (option == "--completion") {
      if (i + 1 == argc) return output.usage("--completion needs a shell: bash or zsh");
      const std::string shell = argv[++i];
      if (!printCompletion(stdout, shell)) {
        return output.usage("no completion for " + quoteInput(shell) +
                            "; there is one for bash and zsh");
      }
      return kExitOk;
    } else if (option == "--json") {
      // Read by jsonRequested() already.
    } else if (std::string error; options.network.take(option, argc, argv, &i, &error)) {
      if (!error.empty()) return output.usage(error);
    } else if (option == "--connect") {
      if (i + 1 == argc || argv[i + 1][0] == '\0') {
        return output.usage("--connect needs an address");
      }
      options.connect = argv[++i];
    } else if (option == "--server-user") {
      if (i + 1 == argc) return output.usage(option + " needs a value");
      const std::string value = argv[++i];
      options.serverUid = ztchip_example::lookUpUser(value);
      if (!options.serverUid)
        return output.usage("--server-user " + quoteInput(value) + " is no user");
    } else if (option == "--socket" || option == "--timeout" || option == "--wait") {
      if (i + 1 == argc) return output.usage(option + " needs a value");
      const std::string value = argv[++i];
      if (option == "--socket") {
        if (value.empty()) return output.usage("--socket needs a path");
        options.socketPath = value;
      } else if (auto seconds = parseSeconds(value)) {
        if (option == "--wait") {
          options.waitSeconds = *seconds;
        } else {
          options.timeoutSeconds = *seconds;
          options.timeoutGiven = true;
        }
      } else {
        return output.usage(option + " " + quoteInput(value) +
                            " is not a number of seconds from 0 to 86400");
      }
    } else {
      return output.usage("unknown option " + quoteInput(option));
    }
  }
  if (i == argc) return output.usage("no command given");
  const std::string name = argv[i++];
  std::vector<std::string> args(argv + i, argv + argc);

  // `COMMAND --help` is `help COMMAND`; dump hands its arguments to the service, so not for it.
  if (name != "dump" && args.size() == 1 && (args[0] == "--help" || args[0] == "-h") &&
      printTopic(stdout, name)) {
    return kExitOk;
  }
  if (const std::string conflict = connectionConflict(options); !conflict.empty()) {
    return output.usage(conflict);
  }

  if (const Builtin* builtin = findBuiltin(name))
    return runBuiltin(*builtin, options, output, args);
  if (const Command* command = findCommand(name)) {
    CommandContext context(options, output, true);
    return runMethod(context, *command, std::move(args));
  }
  return output.usage("unknown command " + quoteInput(name) + didYouMean(name));
}
