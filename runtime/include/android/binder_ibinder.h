// Binder objects, binder classes, weak references, transactions and death notices.
#pragma once

#include <android/binder_parcel.h>
#include <android/binder_status.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t transaction_code_t;
typedef uint32_t binder_flags_t;

enum {
  FIRST_CALL_TRANSACTION = 0x00000001,
  LAST_CALL_TRANSACTION = 0x00ffffff,
};

enum {
  FLAG_ONEWAY = 0x01,
};

// A class of local binders: a descriptor (the interface token of its transactions) and the
// callbacks that give its objects their behaviour. Classes live for the whole process.
struct AIBinder_Class;
typedef struct AIBinder_Class AIBinder_Class;

// A weak reference to a binder: it keeps the handle valid but not the object alive.
struct AIBinder_Weak;
typedef struct AIBinder_Weak AIBinder_Weak;

struct AIBinder_DeathRecipient;
typedef struct AIBinder_DeathRecipient AIBinder_DeathRecipient;

typedef void* (*AIBinder_Class_onCreate)(void* args);
typedef void (*AIBinder_Class_onDestroy)(void* userData);
typedef binder_status_t (*AIBinder_Class_onTransact)(AIBinder* binder, transaction_code_t code,
                                                     const AParcel* in, AParcel* out);
typedef binder_status_t (*AIBinder_onDump)(AIBinder* binder, int fd, const char** args,
                                           uint32_t numArgs);
typedef void (*AIBinder_DeathRecipient_onBinderDied)(void* cookie);

// Null when any argument is null.
BINDER_HOST_API BINDER_HOST_MUST_USE AIBinder_Class* AIBinder_Class_define(
    const char* descriptor, AIBinder_Class_onCreate onCreate, AIBinder_Class_onDestroy onDestroy,
    AIBinder_Class_onTransact onTransact);
BINDER_HOST_API void AIBinder_Class_setOnDump(AIBinder_Class* clazz, AIBinder_onDump onDump);
BINDER_HOST_API const char* AIBinder_Class_getDescriptor(const AIBinder_Class* clazz);

// A new local binder with one strong reference; its user data is onCreate(args), handed to
// onDestroy when the last strong reference goes.
BINDER_HOST_API BINDER_HOST_MUST_USE AIBinder* AIBinder_new(const AIBinder_Class* clazz,
                                                            void* args);
BINDER_HOST_API void AIBinder_incStrong(AIBinder* binder);
BINDER_HOST_API void AIBinder_decStrong(AIBinder* binder);
// The strong count, or -1 for null.
BINDER_HOST_API int32_t AIBinder_debugGetRefCount(AIBinder* binder);
// A local binder is associated only with its own class; a remote one with any class whose
// descriptor its object serves.
BINDER_HOST_API bool AIBinder_associateClass(AIBinder* binder, const AIBinder_Class* clazz);
BINDER_HOST_API const AIBinder_Class* AIBinder_getClass(AIBinder* binder);
BINDER_HOST_API void* AIBinder_getUserData(AIBinder* binder);
BINDER_HOST_API bool AIBinder_isRemote(const AIBinder* binder);
BINDER_HOST_API bool AIBinder_isAlive(const AIBinder* binder);
BINDER_HOST_API binder_status_t AIBinder_ping(AIBinder* binder);
BINDER_HOST_API binder_status_t AIBinder_dump(AIBinder* binder, int fd, const char** args,
                                              uint32_t numArgs);

BINDER_HOST_API BINDER_HOST_MUST_USE AIBinder_Weak* AIBinder_Weak_new(AIBinder* binder);
BINDER_HOST_API void AIBinder_Weak_delete(AIBinder_Weak* weakBinder);
// A new strong reference, or null once the last strong reference has gone.
BINDER_HOST_API BINDER_HOST_MUST_USE AIBinder* AIBinder_Weak_promote(AIBinder_Weak* weakBinder);

// Creates a request for a transaction on `binder`, starting with its class's interface token.
BINDER_HOST_API binder_status_t AIBinder_prepareTransaction(AIBinder* binder, AParcel** in);
// Takes the request over (`*in` becomes null on every path). On success `*out` is the reply,
// positioned at its start; on failure `*out` is null. The caller deletes `*out`.
BINDER_HOST_API binder_status_t AIBinder_transact(AIBinder* binder, transaction_code_t code,
                                                  AParcel** in, AParcel** out,
                                                  binder_flags_t flags);

BINDER_HOST_API BINDER_HOST_MUST_USE AIBinder_DeathRecipient* AIBinder_DeathRecipient_new(
    AIBinder_DeathRecipient_onBinderDied onBinderDied);
BINDER_HOST_API void AIBinder_DeathRecipient_delete(AIBinder_DeathRecipient* recipient);
BINDER_HOST_API binder_status_t AIBinder_linkToDeath(AIBinder* binder,
                                                     AIBinder_DeathRecipient* recipient,
                                                     void* cookie);
BINDER_HOST_API binder_status_t AIBinder_unlinkToDeath(AIBinder* binder,
                                                       AIBinder_DeathRecipient* recipient,
                                                       void* cookie);

// The caller of the incoming transaction this thread is serving; outside one, this process.
BINDER_HOST_API pid_t AIBinder_getCallingPid(void);
BINDER_HOST_API uid_t AIBinder_getCallingUid(void);

#ifdef __cplusplus
}  // extern "C"
#endif
