/*
 * Assembles the service's whole man page as one roff string. Raw literals carry the requests and
 * their own escapes, while plain prose goes through roff() or through option(), which escapes what
 * it is given. The title line, the ENVIRONMENT section and the TCP options come from manTitle(),
 * environmentSection() and kNetworkFlagsHelp, so a change to those shows up here too.
 */
#include "service_manual.h"

#include "manual_page.h"
#include "network_flags.h"

namespace ztchip_example {

namespace {

// A tagged paragraph: the option in bold, its value in italics, then what it does.
std::string option(const std::string& name, const std::string& value, const std::string& text) {
  // Escapes all three arguments itself, so callers pass plain text; text escaped beforehand would
  // show its backslashes on the page. With an empty `value`, as for --quiet, the tag line is just
  // "\fB\-\-quiet\fR", without a trailing space or empty italics. The final newline lets the next
  // piece start with a request.
  return ".TP\n\\fB" + roff(name) + "\\fR" + (value.empty() ? "" : " \\fI" + roff(value) + "\\fR") +
         "\n" + roff(text) + "\n";
}

}  // namespace

// Keep requests such as .SH outside roff(), which would put \& before the leading dot and print
// them as text. roff() adds no newline at the end, hence the "\n" before the headings that follow
// prose: a request counts only at the start of a line. The .nf and .fi pairs keep the line breaks
// of the TCP options and the examples, which would otherwise be filled into one paragraph; both
// texts end in a newline, so .fi starts its own line.
std::string serviceManPage() {
  // The title has to precede the first .SH, and the .nh that manTitle() appends then holds for the
  // sections after it.
  return manTitle("ztchipsrvsat-service") +
         ".SH NAME\nztchipsrvsat\\-service \\- serve the example chip service\n"
         ".SH SYNOPSIS\n.B ztchipsrvsat\\-service\n"
         "[\\fB\\-\\-socket\\fR \\fIPATH\\fR] [\\fB\\-\\-mode\\fR \\fIOCTAL\\fR] "
         "[\\fB\\-\\-quiet\\fR]\n.br\n"
         ".B ztchipsrvsat\\-service\n"
         "\\fB\\-\\-listen\\fR \\fItcp:HOST:PORT\\fR \\fB\\-\\-cert\\fR \\fIFILE\\fR "
         "\\fB\\-\\-key\\fR \\fIFILE\\fR \\fB\\-\\-ca\\fR \\fIFILE\\fR [\\fB\\-\\-quiet\\fR]\n"
         ".SH DESCRIPTION\n" +
         roff(
             "Serves the example chip service, a simulated chip (calls, SMS, signal, "
             "registration, radio state, BD data echoed back), at a Unix socket or at a TCP "
             "address with mutual TLS, until SIGINT or SIGTERM. Clients call it with "
             "ztchipsrvsat-cli or through the library's proxy. The radio starts off, as on a "
             "real chip: a client turns it on (setPower) and registers (requestRegistration) "
             "before it calls. The service logs each request on stderr, and says on stderr "
             "where it serves (\"serving at ...\") once it accepts connections.") +
         "\n.SH OPTIONS\n" +
         option("--socket", "PATH",
                "The Unix socket to serve at. By default $XDG_RUNTIME_DIR/ztchipsrvsat.sock, "
                "else ztchipsrvsat.sock in the directory ztchipsrvsat-<uid> of $TMPDIR or /tmp, "
                "which the service makes (mode 0700) and refuses unless it is this user's own "
                "and closed to others. A socket that nobody answers is replaced; a live service "
                "there, or a file that is not a socket, is refused.") +
         option("--mode", "OCTAL",
                "The socket file's permissions, default 0600 (this user only); they must "
                "include 0600. 0660 lets the socket's group in.") +
         option("--listen", "tcp:HOST:PORT",
                "A TCP address instead of the socket (tcp:127.0.0.1:7000, tcp:[::]:7000; port 0 "
                "takes a free one, which the \"serving at\" line names), with mutual TLS: "
                "clients need a certificate that --ca signs, or the one --peer-fingerprint "
                "names. The TCP options are below.") +
         option("--quiet", "", "Does not log each request.") +
         option("--version", "",
                "Prints the package's version, the interface's version and hash and the host "
                "transport's protocol version, and exits.") +
         option("--help", "", "Prints the options and exits.") +
         option("--help-man", "", "Prints this page and exits.") + ".SS TCP options\n.nf\n" +
         roff(kNetworkFlagsHelp) + ".fi\n.SH SIGNALS\n" +
         roff(
             "SIGINT and SIGTERM stop the service: it ends every session, waits for its "
             "threads, removes the socket and exits with 0.") +
         "\n.SH EXIT STATUS\n" +
         roff(
             "0 after a stop by a signal, and for --help, --help-man and --version; 1 when it "
             "cannot serve (stderr says why, with a hint); 2 a usage error.") +
         "\n" + environmentSection() + ".SH EXAMPLES\n.nf\n" +
         roff(
             "ztchipsrvsat-service --quiet &\n"
             "ztchipsrvsat-cli --wait 10 setPower 1 1 0\n"
             "ztchipsrvsat-service --socket /run/chip/chip.sock --mode 0660\n") +
         ".fi\n.SH SEE ALSO\n\\fBztchipsrvsat\\-cli\\fR(1)\n";
}

}  // namespace ztchip_example
