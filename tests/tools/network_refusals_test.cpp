// Refusals in words, on both sides: a client the service refuses (or that refuses the service)
// is told which check failed, and the service's log names the peer by address and says the same;
// options that cannot work are refused before anything is opened; a session that ends because a
// side stopped says which side.

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "network_fixture.h"

namespace {

using namespace ztchip_test;
using transport_test::Identity;

// The service's line about a refused peer of this machine.
bool logged(const std::string& log, const std::string& words) {
  for (const std::string& line : lines(log)) {
    if (contains(line, "binder_host: tcp:127.0.0.1:") && contains(line, " 127.0.0.1:") &&
        contains(line, words)) {
      return true;
    }
  }
  return false;
}

// Each row runs a fresh service, one client that must fail, then the fixture's ordinary client,
// and a clean stop. The certificates are made so that each differs from an acceptable one in a
// single respect, which makes the reason in the message unambiguous.
TEST_F(NetworkTest, RefusalsSayWhichCheckFailedOnBothSides) {
  const Identity otherCa = pki_.makeCa("other-ca");
  // Carries the same DNS name as the fixture's client, so its issuer is what sets it apart.
  const Identity stranger = pki_.issue(otherCa, "stranger", {"DNS:client"});
  // The two numbers bound the validity relative to now: -30 to -1 is already over, 2 to 30 has not
  // begun, and the fixture's own -1 to 30 covers the present.
  const Identity expired = pki_.issue(ca_, "expired", {"DNS:client"}, -30, -1);
  const Identity notYet = pki_.issue(ca_, "not-yet", {"DNS:client"}, 2, 30);
  const Identity aCa = pki_.issue(ca_, "a-ca", {"DNS:client"}, -1, 30, {true, ""});
  // Signed by the trusted CA but never presented: its fingerprint is what the pinning service is
  // told to expect.
  const Identity other = pki_.issue(ca_, "other-client", {"DNS:client"});
  using Options = std::function<std::vector<std::string>()>;
  // Reads address_ through tls(), so it may be called only once the service of the row is up.
  const auto plus = [this](std::vector<std::string> extra) {
    std::vector<std::string> link = tls();
    link.insert(link.end(), extra.begin(), extra.end());
    return link;
  };
  const struct {
    const char* name;
    std::vector<std::string> service;  // after --listen and --socket
    // A function, not a list, because address_ is set by startService() and each row's service
    // picks a new free port. Options built along with the table would hold an empty address.
    Options client;
    const char* clientSays;
    const char* serviceSays;
    // False where the row's service settings shut out the fixture's client too: the one that pins
    // another client, and the plain TCP one.
    bool servesOthers = true;  // a client with the test's certificate still gets in
  } cases[] = {
      {"no client certificate", serviceTls(),
       [&] {
         // The CA is still given, so this client can verify the service and its own missing
         // certificate is what fails.
         return std::vector<std::string>{"--connect", address_, "--ca", ca_.certificate};
       },
       "the server refused this client: the client presented no certificate",
       "the client presented no certificate"},
      {"the service's certificate as the client's", serviceTls(), [&] { return tls(server_); },
       "the server refused this client: the client's certificate is not made for that side",
       "the client's certificate is not made for that side"},
      {"a client certificate of another CA", serviceTls(), [&] { return tls(stranger); },
       "the server refused this client: the client's certificate is not signed by a CA that is "
       "trusted there",
       "the client's certificate is not signed by a CA that is trusted there"},
      {"an expired client certificate", serviceTls(), [&] { return tls(expired); },
       "the server refused this client: the client's certificate has expired",
       "the client's certificate has expired"},
      {"a client certificate not valid yet", serviceTls(), [&] { return tls(notYet); },
       "the server refused this client: the client's certificate is not valid yet",
       "the client's certificate is not valid yet"},
      {"a CA's certificate as the client's", serviceTls(), [&] { return tls(aCa); },
       "the server refused this client: the client's certificate is a CA's certificate",
       "the client's certificate is a CA's certificate"},
      {"a service that pins another client",
       [&] {
         // Called on the spot, unlike the client functions: the service's options do not depend on
         // address_. The pin comes on top of --ca, so a client signed by the right CA is still
         // turned away.
         std::vector<std::string> o = serviceTls();
         o.insert(o.end(), {"--peer-fingerprint", other.fingerprint});
         return o;
       }(),
       [&] { return tls(); },
       "the server refused this client: the client's certificate is not the pinned one",
       "the client's certificate is not the pinned one", false},
      {"a name the service's certificate lacks", serviceTls(),
       [&] {
         return plus({"--peer-name", "chip.example"});
       },
       "this client refused the server: the server's certificate does not carry the name or "
       "address asked for",
       "refused this server's certificate (TLS alert: "},
      {"a client that pins another certificate", serviceTls(),
       [&] {
         // Pins the client's own certificate, which the service's can never match, and leaves out
         // --ca so that the pin is the check being tried.
         return std::vector<std::string>{"--connect",
                                         address_,
                                         "--cert",
                                         client_.certificate,
                                         "--key",
                                         client_.key,
                                         "--peer-fingerprint",
                                         client_.fingerprint};
       },
       "this client refused the server: the server's certificate is not the pinned one",
       "refused this server's certificate (TLS alert: "},
      {"a client that trusts another CA", serviceTls(),
       [&] {
         return std::vector<std::string>{"--connect", address_,    "--cert", client_.certificate,
                                         "--key",     client_.key, "--ca",   otherCa.certificate};
       },
       "this client refused the server: the server's certificate is not signed by a CA that is "
       "trusted there",
       "refused this server's certificate (TLS alert: unknown CA)"},
      {"a plain client at the TLS service", serviceTls(),
       [&] {
         return std::vector<std::string>{"--connect", address_, "--insecure-plaintext"};
       },
       "the server refused this client: the server speaks TLS and the client plain TCP",
       "the server speaks TLS and the client plain TCP"},
      {"a TLS client at a plain service",
       {"--insecure-plaintext"},
       [&] { return tls(); },
       "the server refused this client: the server speaks plain TCP and the client TLS",
       "the server speaks plain TCP and the client TLS",
       false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // A service of its own, whose log has room for the one refusal.
    startService(k.service);
    const Result refused = cli(k.client(), {"testTtCp", "refused"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(contains(refused.err, "STATUS_PERMISSION_DENIED")) << refused.err;
    EXPECT_TRUE(contains(refused.err, k.clientSays)) << refused.err;
    EXPECT_TRUE(contains(refused.err, "hint: ")) << refused.err;
    // Polled, because the service writes its log in another process and the line may come after
    // the client has exited.
    EXPECT_TRUE(eventually([&] { return logged(service_->err(), k.serviceSays); }))
        << service_->err();
    // One refusal must not stop the service from serving: the fixture's client gets in right
    // afterwards, except in the rows that exclude it.
    EXPECT_EQ(cli(tls(), {"testTtCp", "still"}).exitCode, k.servesOthers ? 0 : 1);
    // Stopped inside the loop because TearDown() sees just the last service, and the next row
    // listens on the same socket path.
    service_->signal(SIGTERM);
    EXPECT_EQ(service_->exitCode(), 0) << service_->err();
  }
}

TEST_F(NetworkTest, OptionsThatCannotWorkAreRefusedBeforeAnythingIsOpened) {
  const struct {
    const char* name;
    std::vector<std::string> options;
    // 2 when the options or an unreadable file are at fault, 1 when both files can be read but the
    // key and certificate do not belong together.
    int exitCode;
    std::string says;
  } cases[] = {
      {"no TLS options",
       {},
       2,
       "--listen tcp:127.0.0.1:0 needs TLS options it lacks: --cert, --key, --ca (or "
       "--peer-fingerprint)"},
      {"no CA",
       {"--cert", server_.certificate, "--key", server_.key},
       2,
       "needs TLS options it lacks: --ca (or --peer-fingerprint)"},
      {"a missing file",
       {"--cert", dir_.path() + "/none.crt", "--key", server_.key, "--ca", ca_.certificate},
       2,
       "cannot read --cert " + std::string(dir_.path()) + "/none.crt: No such file"},
      {"a key that is not the certificate's",
       {"--cert", server_.certificate, "--key", client_.key, "--ca", ca_.certificate},
       1,
       "STATUS_BAD_VALUE: a value the call cannot use: the private key in " + client_.key +
           " is not the key of the certificate in " + server_.certificate},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Started by hand, since startService() would wait for a "serving at" line that must not come
    // here.
    std::vector<std::string> args = {kService, "--listen", "tcp:127.0.0.1:0", "--socket", socket_};
    args.insert(args.end(), k.options.begin(), k.options.end());
    const Result result = run(args, output("service"));
    EXPECT_EQ(result.exitCode, k.exitCode);
    EXPECT_TRUE(contains(result.err, k.says)) << result.err;
    EXPECT_FALSE(contains(result.err, "path too long")) << result.err;
    // The Unix socket was asked for in each row, so its absence shows that the service gave up
    // before creating it.
    EXPECT_FALSE(exists(socket_));
  }
  // The client's own key and certificate that do not match say so too.
  startService(serviceTls());
  // Both files are good in themselves; only the pairing is wrong.
  const Result client = cli({"--connect", address_, "--cert", client_.certificate, "--key",
                             server_.key, "--ca", ca_.certificate},
                            {"testTtCp", "mismatch"});
  EXPECT_EQ(client.exitCode, 1);
  EXPECT_TRUE(contains(client.err, "the private key in " + server_.key +
                                       " is not the key of the certificate in " +
                                       client_.certificate))
      << client.err;
}

// A session ends when one side hears nothing for the death-detection time: the client says
// whether it was itself stopped, or its service went silent.
TEST_F(NetworkTest, ASessionEndedBySilenceSaysWhoWasSilent) {
  // Given to both sides, so either one gives up after 1000 ms of silence.
  const std::vector<std::string> quick = {"--death-detection-ms", "1000"};
  std::vector<std::string> options = serviceTls();
  options.insert(options.end(), quick.begin(), quick.end());
  startService(options);
  std::vector<std::string> link = tls();
  link.insert(link.end(), quick.begin(), quick.end());

  std::unique_ptr<Child> stopped = startCli(link, {"--timeout", "60", "listen"});
  ASSERT_TRUE(eventually([&] { return contains(stopped->err(), "listening at"); }))
      << stopped->err();
  stopped->signal(SIGSTOP);
  // Signals take effect asynchronously; waiting for the stopped state makes the whole 3 s pause
  // count, three times the detection time.
  ASSERT_TRUE(eventually([&] { return transport_test::isStopped(stopped->pid()); }));
  // Long past the service's patience.
  std::this_thread::sleep_for(3s);
  // Once awake, the client must put the lost session down to its own pause and not blame the
  // service.
  stopped->signal(SIGCONT);
  EXPECT_EQ(stopped->exitCode(), 1);
  EXPECT_TRUE(contains(stopped->err(),
                       "hint: the session with the service ended: this process did not run for "
                       "longer than the peer waits"))
      << stopped->err();

  // The same service, having dropped the stopped client, accepts a new session; now the roles are
  // swapped.
  std::unique_ptr<Child> waiting = startCli(link, {"--timeout", "60", "listen"});
  ASSERT_TRUE(eventually([&] { return contains(waiting->err(), "listening at"); }))
      << waiting->err();
  service_->signal(SIGSTOP);
  // Checked before the service is resumed, so the client has to end on silence alone.
  EXPECT_EQ(waiting->exitCode(), 1);
  // A stopped process does not act on SIGTERM until it is continued, and TearDown() expects this
  // one to exit with 0.
  service_->signal(SIGCONT);
  EXPECT_TRUE(contains(waiting->err(),
                       "hint: the session with the service ended: nothing heard from the peer "
                       "within the death-detection time (it is stopped, or the network between "
                       "is down)"))
      << waiting->err();
}

}  // namespace
