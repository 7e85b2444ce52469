// Refusals in words: for each reason a server turns a connection away (or a side refuses its
// peer's certificate), its name, the status the refused side's call returns and what happened.
// The one table every refusal's words come from: the client's failure reason, the server's
// notices and the names a program reports.
#pragma once

#include <binder_host/transport.h>

#include <string>

namespace binder_host::transport {

// "busy", "expired"; null for a value that is no refusal.
const char* refusalName(ABinderHost_Refusal refusal);
// The status of a connect that the peer (or this side) refused for `refusal`.
binder_status_t refusalStatus(ABinderHost_Refusal refusal);
// What happened, with `owner` ("client", "server") as the side whose certificate a check is about:
// "the client's certificate has expired".
std::string refusalWords(ABinderHost_Refusal refusal, const char* owner);
// A refusal read off the wire: known values as they are, anything else as none.
ABinderHost_Refusal refusalFromWire(uint32_t value);

}  // namespace binder_host::transport
