// The runtime's own transactions, both halves.
#include "runtime_transactions.h"

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>

#include <cstring>
#include <new>

namespace binder_host {

// Stops at the first write that fails and returns its status; nothing here takes back what the
// parcel already received.
binder_status_t writeDumpRequest(const char* const* args, uint32_t count, AParcel* request) {
  // The count travels as a signed int32. A larger one would turn negative in the cast and be
  // refused by readDumpRequest.
  if (count > static_cast<uint32_t>(INT32_MAX)) return STATUS_BAD_VALUE;
  if (auto s = AParcel_writeInt32(request, static_cast<int32_t>(count)); s != STATUS_OK) return s;
  for (uint32_t i = 0; i < count; ++i) {
    const char* arg = args[i] == nullptr ? "" : args[i];
    const size_t length = std::strlen(arg);
    if (length > static_cast<size_t>(INT32_MAX)) return STATUS_BAD_VALUE;
    if (auto s = AParcel_writeString(request, arg, static_cast<int32_t>(length)); s != STATUS_OK) {
      return s;
    }
  }
  return STATUS_OK;
}

binder_status_t readDumpRequest(const AParcel& request, DumpArguments* out) {
  int32_t count = 0;
  if (auto s = AParcel_readInt32(&request, &count); s != STATUS_OK) return s;
  // Each String takes at least its length word: a count past that is a lie, refused before
  // anything is allocated for it.
  if (count < 0 || static_cast<size_t>(count) > remaining(request) / sizeof(int32_t)) {
    // With 12 bytes left, a count of 3 passes and 4 is refused, as 12 / 4 = 3. Dividing the
    // remainder, not multiplying the count, leaves nothing to overflow.
    return STATUS_BAD_VALUE;
  }
  try {
    // Replaces whatever the strings held before and creates all of them up front, so the vector
    // does not grow while they are read.
    out->strings_.assign(static_cast<size_t>(count), std::string());
    for (std::string& arg : out->strings_) {
      if (auto s = ::ndk::AParcel_readData(&request, &arg); s != STATUS_OK) return s;
    }
    // The pointers are taken only once every string has its final contents: reading into a string
    // may move its buffer and leave an earlier c_str() dangling.
    out->argv_.clear();
    for (const std::string& arg : out->strings_) out->argv_.push_back(arg.c_str());
  } catch (const std::bad_alloc&) {
    return STATUS_NO_MEMORY;
  }
  return STATUS_OK;
}

binder_status_t writeDescriptorReply(const std::string& descriptor, AParcel* reply) {
  return AParcel_writeString(reply, descriptor.data(), static_cast<int32_t>(descriptor.size()));
}

binder_status_t readDescriptorReply(const AParcel& reply, std::string* descriptor) {
  reply.position = 0;
  return ::ndk::AParcel_readData(&reply, descriptor);
}

}  // namespace binder_host
