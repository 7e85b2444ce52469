// A program built only against the installed package: headers of all three trees and the
// example's conventions, both libraries. Prints "consumer ok" and exits 0 when everything it tries
// works.

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IBdChipSrvSatCallback.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSat.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/InterfaceHash.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatResponseInfo.h>
#include <android/binder_auto_utils.h>
#include <binder_host/recorder.h>
#include <binder_host/transport.h>
#include <ztchipsrvsat/chip_conventions.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zt = aidl::vendor::zelto::hardware::ztchipsrvsat;

namespace {

// The local end of the callback check in main: bdSendData leaves a number in `received`, so the
// caller can tell that its arguments arrived and not just that the status was ok.
class BdCallback : public zt::BnBdChipSrvSatCallback {
 public:
  ndk::ScopedAStatus bdSendData(int32_t first, int32_t second,
                                const std::vector<uint8_t>& data) override {
    // Both integers and the byte count go into one sum: 1, 2 and the two bytes {3, 4} give 1 + 2 +
    // 2 = 5, the value main expects.
    received = first + second + static_cast<int32_t>(data.size());
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus bdEphSendData(int32_t, int32_t, const std::vector<uint8_t>&) override {
    return ndk::ScopedAStatus::ok();
  }
  int32_t received = 0;
};

// Returns 1 for a failure and 0 otherwise, so main can add up the results and go on to the
// remaining checks.
int check(bool ok, const char* what) {
  if (!ok) std::fprintf(stderr, "consumer: %s failed\n", what);
  return ok ? 0 : 1;
}

}  // namespace

int main() {
  int failures = 0;
  failures += check(std::strlen(zt::kInterfaceHash) == 40, "the interface hash");
  failures += check(std::string(zt::IZtChipSrvSat::descriptor) ==
                        "vendor.zelto.hardware.ztchipsrvsat.IZtChipSrvSat",
                    "the descriptor");

  zt::SatResponseInfo sent;
  sent.firstInt = 7;
  sent.thirdInt = -3;
  ndk::ScopedAParcel parcel(AParcel_create());
  zt::SatResponseInfo received;
  // The order matters: writing leaves the position at the end of the data, so the parcel must be
  // rewound before the read. The && chain stops at the first step that fails, and the fields are
  // compared only after a successful read.
  failures += check(sent.writeToParcel(parcel.get()) == STATUS_OK &&
                        AParcel_setDataPosition(parcel.get(), 0) == STATUS_OK &&
                        received.readFromParcel(parcel.get()) == STATUS_OK &&
                        received.firstInt == 7 && received.thirdInt == -3,
                    "a record through a parcel");

  auto callback = ndk::SharedRefBase::make<BdCallback>();
  std::shared_ptr<zt::IBdChipSrvSatCallback> local =
      zt::IBdChipSrvSatCallback::fromBinder(callback->asBinder());
  // `received` is read last, after the call has returned ok; before the call it is still 0.
  failures +=
      check(local != nullptr && local->bdSendData(1, 2, {3, 4}).isOk() && callback->received == 5,
            "a callback through its binder");

  // The installed conventions stand alone, and say what a response's fields and the filter mean.
  const ztchip_example::FieldNote* serial =
      ztchip_example::findRecordField("SatResponseInfo", "firstInt");
  // The null test comes before `serial->name` is read, so a failed lookup counts as a failure
  // instead of crashing.
  failures += check(ztchip_example::filterBitOf("callRing") == ztchip_example::kFilterCall &&
                        serial != nullptr && std::string(serial->name) == "serial",
                    "the conventions");

  AIBinder* root = nullptr;
  failures +=
      check(ABinderHost_connect("/nonexistent/ztchipsrvsat.sock", &root) == STATUS_NAME_NOT_FOUND &&
                root == nullptr,
            "the transport");

  ABinderHost_stopRecording();  // links: nothing was recording

  // The count becomes a plain 1, whatever the number of failures, and "consumer ok" is printed
  // only when it is zero.
  if (failures != 0) return 1;
  std::puts("consumer ok");
  return 0;
}
