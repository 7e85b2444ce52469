// A simulated satellite chip behind IZtChipSrvSat: the example to copy when writing a chip
// service. The values it sends mean what examples/common/chip_conventions.h says.
//
// Threads. The platform runs every method on its binder threads, several at once, so all state
// sits behind mutex_. Callbacks are one-way calls into other processes and are never made while
// mutex_ is held: a method decides under the lock what to send and copies the shared_ptrs of the
// callbacks it sends to (a Recipients), then sends after unlocking, so that a client that calls
// back in cannot deadlock the service.
//
// Slow clients. A callback is a one-way call; it is queued in the client's window of one-way calls
// that have not yet run (ABINDER_HOST_MAX_PENDING_ONEWAY_BYTES, see binder_host/transport.h) and
// never waits for the client to read. A client that stops reading, or runs its callbacks slower
// than they come, fills its window; the callbacks that do not fit are dropped for that client
// alone (as a device's driver fails a one-way call once the process's space is full) and counted:
// the dump shows "missed N callbacks" beside it. It stays registered and hears the callbacks that
// come once it has caught up. The handlers never wait for room; the service's own thread (the
// periodic signal reports) waits at most kOwnThreadDeliveryWaitMs a client. So a stopped client
// costs the others nothing, and a client that wants every callback keeps fewer requests in
// flight than its window holds answers.
//
// Clients. A client is who AIBinder_getCallingPid names: a local process, or over TCP one
// session of a remote one (the host runtime gives each its own pid, see binder_host/transport.h).
// Each registers at most one callback of each kind (a later registration replaces its earlier
// one, null removes it). Every registered client hears every response and indication, so one
// client can watch what another does. When a client dies or its session ends, its death notice
// drops its own callbacks, nobody else's.
//
// Lifetime. Death notices reach the service through a raw pointer, so delete the server that
// publishes the service (which ends every session and waits for its threads) before calling
// shutdown() and dropping the last reference.
#pragma once

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSat.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "chip_conventions.h"

namespace ztchip_example {

class ChipService final : public aidl::vendor::zelto::hardware::ztchipsrvsat::BnZtChipSrvSat {
 public:
  using IBdChipSrvSatCallback = aidl::vendor::zelto::hardware::ztchipsrvsat::IBdChipSrvSatCallback;
  using IZtChipSrvSatCallback = aidl::vendor::zelto::hardware::ztchipsrvsat::IZtChipSrvSatCallback;
  using SatCall = aidl::vendor::zelto::hardware::ztchipsrvsat::SatCall;
  using SatResponseInfo = aidl::vendor::zelto::hardware::ztchipsrvsat::SatResponseInfo;
  // One line per request, for the operator; called without the lock, from any thread.
  using Log = std::function<void(const std::string&)>;

  // How long the service's own thread waits for room in a client's window before that client
  // misses the callback.
  static constexpr uint32_t kOwnThreadDeliveryWaitMs = 20;

  explicit ChipService(Log log = nullptr);
  ~ChipService() override;

  // Stops the periodic signal reports and drops every callback. Idempotent.
  void shutdown();

  // Lines about the process that hosts the service (its runtime's figures), which dump appends
  // after its own; called without the lock. Set before serving.
  void setHostReport(std::function<std::string()> report);

  ndk::ScopedAStatus dial(int32_t first, const std::string& number) override;
  ndk::ScopedAStatus getCurrentCalls(int32_t first) override;
  ndk::ScopedAStatus acceptCall(int32_t first) override;
  ndk::ScopedAStatus hangupCall(int32_t callIndex) override;
  ndk::ScopedAStatus getLastCallFailCause(int32_t first) override;
  ndk::ScopedAStatus sendUplinkVoice(int32_t callIndex, const std::vector<uint8_t>& voice) override;
  ndk::ScopedAStatus sendSms(int32_t first, const std::string& pdu) override;
  ndk::ScopedAStatus setGpsInfo(double latitude, double longitude) override;
  ndk::ScopedAStatus setPower(int32_t first, int32_t on, int32_t reason) override;
  ndk::ScopedAStatus requestRegistration(int32_t first) override;
  ndk::ScopedAStatus setIndicationFilter(int32_t first, int32_t filter) override;
  ndk::ScopedAStatus getSignalStrength(int32_t first) override;
  ndk::ScopedAStatus getRegistrationState(int32_t first) override;
  ndk::ScopedAStatus getProtocolStackVersion(int32_t first) override;
  ndk::ScopedAStatus setCallback(const std::shared_ptr<IZtChipSrvSatCallback>& callback) override;
  ndk::ScopedAStatus testTtCp(const std::string& input, std::string* result) override;
  ndk::ScopedAStatus testTtPdet(const std::string& input, std::string* result) override;
  ndk::ScopedAStatus testTtPa(const std::string& input, std::string* result) override;
  ndk::ScopedAStatus testTtRssi(const std::string& input, std::string* result) override;
  ndk::ScopedAStatus configSignalInfo(int32_t first, int32_t intervalSeconds,
                                      const std::vector<int32_t>& thresholds) override;
  ndk::ScopedAStatus sendAtMsg(const std::string& command, std::string* result) override;
  ndk::ScopedAStatus getSatType(int32_t* result) override;
  ndk::ScopedAStatus startDtmf(int32_t first, const std::string& digits) override;
  ndk::ScopedAStatus stopDtmf(int32_t first) override;
  ndk::ScopedAStatus getRadioState(int32_t first) override;
  ndk::ScopedAStatus testChipSat(const std::string& command, const std::string& argument,
                                 const std::string& unused, std::string* result) override;
  ndk::ScopedAStatus bdSendData(int32_t first, int32_t second,
                                const std::vector<uint8_t>& data) override;
  ndk::ScopedAStatus bdSetCallback(const std::shared_ptr<IBdChipSrvSatCallback>& callback) override;
  ndk::ScopedAStatus bdEphSendData(int32_t first, int32_t second,
                                   const std::vector<uint8_t>& data) override;

  binder_status_t dump(int fd, const char** args, uint32_t numArgs) override;

 private:
  // Callbacks of one client that could not be delivered; shared with the Recipients in flight.
  using MissedCount = std::shared_ptr<std::atomic<uint64_t>>;

  template <class Callback>
  struct Recipient {
    std::shared_ptr<Callback> callback;
    MissedCount missed;
  };

  // The callbacks to send to and the indication filter, copied under the lock and used after it.
  // Each Send returns the callback's status; a failed one counts as missed for its client.
  struct Recipients {
    std::vector<Recipient<IZtChipSrvSatCallback>> callbacks;
    std::vector<Recipient<IBdChipSrvSatCallback>> bdCallbacks;
    int32_t filter = 0;

    template <class Send>
    void respond(Send send) const {
      deliver(callbacks, send);
    }
    template <class Send>
    void indicate(int32_t kind, Send send) const {
      if ((filter & kind) != 0) respond(send);
    }
    template <class Send>
    void sendBd(Send send) const {
      deliver(bdCallbacks, send);
    }

   private:
    template <class Callback, class Send>
    static void deliver(const std::vector<Recipient<Callback>>& to, Send& send) {
      for (const Recipient<Callback>& recipient : to) {
        if (!send(*recipient.callback).isOk()) {
          recipient.missed->fetch_add(1, std::memory_order_relaxed);
        }
      }
    }
  };

  template <class Callback>
  struct Registration {
    std::shared_ptr<Callback> callback;
    ndk::SpAIBinder binder;  // the callback's binder, which its death notice is linked to
  };
  struct Client {
    pid_t pid = 0;
    std::string name;  // for the log and dump: its pid, and where a remote one comes from
    Registration<IZtChipSrvSatCallback> chip;
    Registration<IBdChipSrvSatCallback> bd;
    MissedCount missed = std::make_shared<std::atomic<uint64_t>>(0);
  };

  // All *Locked members need mutex_ held.
  Recipients recipientsLocked() const;
  SatResponseInfo answerLocked(int32_t first, int32_t error);
  int32_t readyForTrafficLocked() const;
  SatCall* findCallLocked(int32_t index);
  Client& clientLocked(pid_t pid, const std::string& name);
  void forgetIdleClientsLocked();

  // Links the death notice (outside the lock: it is a call into the runtime that may report at
  // once) and gives the registration to store.
  template <class Callback>
  Registration<Callback> prepareRegistration(const std::shared_ptr<Callback>& callback);
  template <class Callback>
  void unlink(const Registration<Callback>& registration);

  // The calling client, as the log and dump name it: "pid 42", or for a remote one "pid
  // 1073741825 (127.0.0.1:40312, CN=chip-client)".
  static std::string callerName();
  static void onClientDied(void* cookie);
  void dropDeadClients();
  void reportSignalPeriodically();
  void log(const std::string& line) const;

  const Log log_;
  std::function<std::string()> hostReport_;
  AIBinder_DeathRecipient* const deathRecipient_;

  mutable std::mutex mutex_;
  std::condition_variable signalSettingsChanged_;
  bool stopping_ = false;
  std::vector<Client> clients_;
  int32_t nextSerial_ = 1;
  int32_t radioState_ = kRadioOff;  // as a chip after power-up
  int32_t registrationState_ = kRegNotRegistered;
  int32_t signalStrength_ = 18;
  int32_t signalQuality_ = 0;
  int32_t signalIntervalSeconds_ = 0;
  uint64_t signalGeneration_ = 0;
  std::vector<int32_t> signalThresholds_;
  int32_t indicationFilter_ = kFilterAll;
  std::vector<SatCall> calls_;
  int32_t nextCallIndex_ = 1;
  int32_t lastFailCause_ = 0;
  int32_t nextMessageRef_ = 1;
  bool haveGps_ = false;
  double latitude_ = 0;
  double longitude_ = 0;
  bool dtmfPlaying_ = false;
  uint64_t uplinkVoiceBytes_ = 0;

  std::thread signalReporter_;  // last: it starts once everything above is set up
};

}  // namespace ztchip_example
