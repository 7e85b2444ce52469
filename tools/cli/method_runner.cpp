#include "method_runner.h"

#include <cstdio>

#include "arguments.h"
#include "chip_conventions.h"
#include "help.h"
#include "json_args.h"
#include "status_hints.h"

namespace ztchip_cli {

using ztchip_example::EventLine;

namespace {

// Other clients' answers reach this callback too (every client hears every response), so the
// wait is for the response whose echo matches this request's first argument.
int awaitResponse(CommandContext& context, const Command& command,
                  std::optional<int32_t> firstInt) {
  const Output& output = context.output();
  const auto deadline = Clock::now() + context.timeout();
  while (auto event = context.events().popUntil(deadline)) {
    if (event->line.name() != command.response || !event->info) continue;
    if (firstInt && event->info->secondInt != *firstInt) continue;
    output.emit(event->line);
    const int32_t error = event->info->thirdInt;
    if (error == ztchip_example::kErrorNone) return kExitOk;
    const std::string hint = responseErrorHint(command.name, error);
    std::fprintf(stderr, "%s: %s answered error=%d (%s)%s%s\n", kProgram, command.name.c_str(),
                 error, ztchip_example::responseErrorName(error), hint.empty() ? "" : ": ",
                 hint.c_str());
    return kExitFailed;
  }
  return output.report("no " + command.response + " within " +
                           secondsText(context.options().timeoutSeconds) +
                           " s; hint: is the service stopped or overloaded? `dump` shows its "
                           "state",
                       EventLine(command.response).add("status", "timeout"));
}

}  // namespace

int runMethod(CommandContext& context, const Command& command, std::vector<std::string> args) {
  const Output& output = context.output();
  const std::string& name = command.name;
  std::string error;
  if (!args.empty() && args[0] == "--") {
    args.erase(args.begin());  // what follows is arguments, even when it starts with --
  } else if (!args.empty() && args[0] == "--args") {
    if (args.size() != 2) return output.usage(name + ": --args takes one JSON value or -", name);
    std::optional<std::string> json = args[1];
    if (args[1] == "-") json = readAll(stdin, &error);
    std::optional<std::vector<std::string>> parsed;
    if (json) parsed = argumentsFromJson(command, *json, &error);
    if (!parsed) return output.usage(name + ": " + error, name);
    args = std::move(*parsed);
  }
  const std::optional<Invocation> invocation = command.parse(args, &error);
  if (!invocation) return output.usage(name + ": " + error, name);

  if (int code = context.connect(); code != kExitOk) return code;
  const bool awaitsResponse = !command.response.empty();
  if (awaitsResponse) {
    if (int code = context.registerCallbacks(false); code != kExitOk) return code;
  }
  CallContext call{context.service(), context.callback(), context.bdCallback()};
  CallOutcome outcome = invocation->call(call);
  if (!outcome.status.isOk()) return output.fail(name, outcome.status, context.binder());

  if (awaitsResponse) return awaitResponse(context, command, invocation->firstInt);
  if (command.resultType == "void") outcome.line.addStatus(outcome.status);
  output.emit(outcome.line);
  if (invocation->registersCallback) {
    catchInterrupts();
    std::fprintf(stderr, "%s: printing what reaches the callback for %s s\n", kProgram,
                 secondsText(context.options().timeoutSeconds).c_str());
    return context.printEvents(Clock::now() + context.timeout(), std::nullopt);
  }
  return kExitOk;
}

}  // namespace ztchip_cli
