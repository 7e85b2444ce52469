// TCP streams: non-blocking sockets with poll(2), and TLS 1.3 over them through OpenSSL.
#include "transport/tcp_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "transport/frame.h"
#include "transport/iov_cursor.h"
#include "transport/refusal.h"
#include "transport/reply_spin.h"

namespace binder_host::transport {

// The socket's bytes that OpenSSL has not taken yet. Only the reader fills it, with recv(2)
// without the lock and only once it is empty, then publishes the bounds under sslMutex_;
// OpenSSL takes bytes (under the lock, inside SSL calls) through its read BIO.
struct TlsInbox {
  static constexpr int kEndOfStream = -1;
  // A whole record of the largest size TLS 1.3 sends (2^14 bytes, its type, 255 bytes of
  // padding and its tag, and the header), so that it takes one recv(2).
  uint8_t bytes[5 + (1 << 14) + 256];
  size_t begin = 0;
  size_t end = 0;
  int error = 0;  // how the socket ended: kEndOfStream or an errno; 0 while it is open
};

bool looksLikeTlsRecord(const uint8_t* bytes, size_t size) {
  // Content types change_cipher_spec to application_data; a legacy version of 3.x.
  return size >= 3 && bytes[0] >= 0x14 && bytes[0] <= 0x17 && bytes[1] == 0x03 && bytes[2] <= 0x04;
}

namespace {

IoResult fromErrno(int error) {
  return error == EPIPE || error == ECONNRESET || error == ETIMEDOUT || error == ENOTCONN
             ? IoResult::kClosed
             : IoResult::kError;
}

bool isIpAddress(const std::string& host) {
  unsigned char buffer[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// OpenSSL's socket BIO writes without MSG_NOSIGNAL: a peer gone would raise SIGPIPE in a
// process that never asked for it. This one sends and receives as the plain stream does.
int bioWrite(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  const ssize_t n = ::send(static_cast<int>(BIO_get_fd(bio, nullptr)), data,
                           static_cast<size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    BIO_set_retry_write(bio);
  }
  return static_cast<int>(n);
}

// The socket BIO's own control (descriptor, flush, EOF) serves as it is. It only writes: reads
// come from the inbox.
const BIO_METHOD* quietSocketMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_TYPE_SOCKET, "socket without SIGPIPE");
    const BIO_METHOD* base = BIO_s_socket();
    if (m != nullptr) {
      BIO_meth_set_write(m, bioWrite);
      BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(base));
      BIO_meth_set_create(m, BIO_meth_get_create(base));
      BIO_meth_set_destroy(m, BIO_meth_get_destroy(base));
    }
    return m;
  }();
  return method;
}

// As the socket would: its bytes, then 0 at its end or -1 with its errno; "retry" while the
// inbox waits to be filled.
int inboxRead(BIO* bio, char* data, int size) {
  BIO_clear_retry_flags(bio);
  auto* inbox = static_cast<TlsInbox*>(BIO_get_data(bio));
  if (inbox->begin < inbox->end) {
    const size_t n = std::min(static_cast<size_t>(size), inbox->end - inbox->begin);
    std::memcpy(data, inbox->bytes + inbox->begin, n);
    inbox->begin += n;
    return static_cast<int>(n);
  }
  if (inbox->error == TlsInbox::kEndOfStream) return 0;
  if (inbox->error != 0) {
    errno = inbox->error;
    return -1;
  }
  BIO_set_retry_read(bio);
  return -1;
}

long inboxControl(BIO*, int command, long, void*) {  // NOLINT(runtime/int): OpenSSL's type
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

const BIO_METHOD* inboxMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_TYPE_SOURCE_SINK, "inbox of a TLS stream");
    if (m != nullptr) {
      BIO_meth_set_read(m, inboxRead);
      BIO_meth_set_ctrl(m, inboxControl);
      BIO_meth_set_create(m, [](BIO* bio) {
        BIO_set_init(bio, 1);
        return 1;
      });
    }
    return m;
  }();
  return method;
}

}  // namespace

std::unique_ptr<TcpStream> TcpStream::create(UniqueFd socket) {
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.valid() || !socket.valid()) return nullptr;
  // Blocking, so that a plain read without a deadline is one recv(2) (shutdown(2) still wakes
  // it); every other call says MSG_DONTWAIT and waits in poll(2).
  const int flags = ::fcntl(socket.get(), F_GETFL);
  if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return nullptr;
  return std::unique_ptr<TcpStream>(new (std::nothrow)
                                        TcpStream(std::move(socket), std::move(wake)));
}

TcpStream::TcpStream(UniqueFd socket, UniqueFd wake)
    : fd_(std::move(socket)), wake_(std::move(wake)) {}

TcpStream::~TcpStream() {
  SSL_free(ssl_);  // and its BIOs, before the inbox they read
}

TcpStream::Wait TcpStream::waitFor(short events, Deadline deadline) {
  while (true) {
    if (shutDown_.load(std::memory_order_acquire) || interrupted_.load(std::memory_order_acquire)) {
      return Wait::kShutDown;
    }
    pollfd fds[2] = {{fd_.get(), events, 0}, {wake_.get(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, deadline.remainingMs());
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Wait::kFailed;
    }
    if (fds[1].revents != 0) return Wait::kShutDown;
    // An error or hang-up is ready too: the call that follows finds out which.
    if (fds[0].revents != 0) return Wait::kReady;
    if (deadline.passed()) return Wait::kTimedOut;
  }
}

IoResult TcpStream::waitIo(short events, Deadline deadline) {
  switch (waitFor(events, deadline)) {
    case Wait::kReady:
      return IoResult::kOk;
    case Wait::kTimedOut:
      return IoResult::kTimedOut;
    case Wait::kShutDown:
      return IoResult::kClosed;
    case Wait::kFailed:
      break;
  }
  return IoResult::kError;
}

template <typename Call>
int TcpStream::sslCall(Call call, int* error) {
  std::lock_guard<std::mutex> lock(sslMutex_);
  ERR_clear_error();
  const int result = call(ssl_);
  *error = result > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_, result);
  if (*error != SSL_ERROR_NONE && *error != SSL_ERROR_WANT_READ && *error != SSL_ERROR_WANT_WRITE) {
    if (*error == SSL_ERROR_SSL) {
      const unsigned long code = ERR_peek_last_error();  // NOLINT(runtime/int): OpenSSL's type
      sslReason_ = ERR_reason_error_string(code);
      // OpenSSL gives an alert the peer sent a reason of its own range.
      const int reason = ERR_GET_REASON(code);
      if (reason >= SSL_AD_REASON_OFFSET) {
        alert_ = SSL_alert_desc_string_long(reason - SSL_AD_REASON_OFFSET);
      }
    }
    ERR_clear_error();
  }
  return result;
}

binder_status_t TcpStream::startTls(const NetworkConfig& config, bool server,
                                    const std::string& serverName, Deadline deadline,
                                    TlsOutcome* outcome) {
  *outcome = TlsOutcome();
  PeerCheck check{&config, server};
  ssl_ = SSL_new(config.context());
  inbox_.reset(new (std::nothrow) TlsInbox);
  if (ssl_ == nullptr || !inbox_ || quietSocketMethod() == nullptr || inboxMethod() == nullptr ||
      !NetworkConfig::watch(ssl_, &check)) {
    return STATUS_NO_MEMORY;
  }
  BIO* out = BIO_new(quietSocketMethod());
  BIO* in = BIO_new(inboxMethod());
  if (out == nullptr || in == nullptr) {
    BIO_free(out);
    BIO_free(in);
    return STATUS_NO_MEMORY;
  }
  BIO_set_fd(out, fd_.get(), BIO_NOCLOSE);
  BIO_set_data(in, inbox_.get());
  SSL_set_bio(ssl_, in, out);
  if (!server) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
    const bool named = isIpAddress(serverName)
                           ? X509_VERIFY_PARAM_set1_ip_asc(param, serverName.c_str()) == 1
                           : X509_VERIFY_PARAM_set1_host(param, serverName.c_str(), 0) == 1;
    if (!named) return STATUS_BAD_VALUE;
    if (!isIpAddress(serverName)) SSL_set_tlsext_host_name(ssl_, serverName.c_str());
  }
  tls_ = true;
  // The check must not call back into this frame once it returns.
  struct Unwatch {
    SSL* ssl;
    ~Unwatch() { (void)NetworkConfig::watch(ssl, nullptr); }
  } unwatch{ssl_};
  bool firstBytes = true;
  while (true) {
    int error = SSL_ERROR_NONE;
    sslCall([server](SSL* ssl) { return server ? SSL_accept(ssl) : SSL_connect(ssl); }, &error);
    if (error == SSL_ERROR_NONE) break;
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      // A refusal by either side (an alert, a bad certificate, no TLS at all) is SSL_ERROR_SSL;
      // the connection going away is SSL_ERROR_SYSCALL or an orderly close.
      if (error != SSL_ERROR_SSL) return STATUS_DEAD_OBJECT;
      outcome->alert = alert_;
      outcome->detail = sslReason_;
      if (check.refusal != ABINDER_HOST_REFUSAL_NONE) {
        outcome->refusal = check.refusal;
      } else if (alert_ != nullptr) {
        outcome->refusal = ABINDER_HOST_REFUSAL_BY_PEER;
        outcome->byPeer = true;
      }
      return STATUS_PERMISSION_DENIED;
    }
    const IoResult waited =
        error == SSL_ERROR_WANT_READ ? fillInbox(deadline) : waitIo(POLLOUT, deadline);
    if (waited == IoResult::kTimedOut) return STATUS_TIMED_OUT;
    if (waited != IoResult::kOk) return STATUS_DEAD_OBJECT;
    // A peer of this transport that does not speak TLS sends a frame where the handshake's
    // first record belongs: a plain client its join, a server (plain, or turning this client
    // away before TLS) its refused hello.
    if (error == SSL_ERROR_WANT_READ && firstBytes && inboxHoldsFrame()) {
      if (server) {
        outcome->refusal = ABINDER_HOST_REFUSAL_SPEAKS_TLS;
        return STATUS_PERMISSION_DENIED;
      }
      return readRefusal(deadline, outcome);
    }
    firstBytes = firstBytes && error != SSL_ERROR_WANT_READ;
  }
  outcome->refusal = config.acceptPeer(ssl_, check, &peer_);
  return outcome->refusal == ABINDER_HOST_REFUSAL_NONE ? STATUS_OK : STATUS_PERMISSION_DENIED;
}

bool TcpStream::inboxHoldsFrame() const {
  const TlsInbox& inbox = *inbox_;
  return inbox.end - inbox.begin >= sizeof kFrameMagic &&
         std::memcmp(inbox.bytes + inbox.begin, &kFrameMagic, sizeof kFrameMagic) == 0;
}

binder_status_t TcpStream::readRefusal(Deadline deadline, TlsOutcome* outcome) {
  TlsInbox& inbox = *inbox_;
  outcome->byPeer = true;
  // A refused hello is small: the rest of it follows at once, if it is not here already.
  FrameHeader header{};
  while (inbox.end - inbox.begin < sizeof header && inbox.error == 0) {
    if (waitIo(POLLIN, deadline) != IoResult::kOk) return STATUS_DEAD_OBJECT;
    const ssize_t n =
        ::recv(fd_.get(), inbox.bytes + inbox.end, sizeof inbox.bytes - inbox.end, MSG_DONTWAIT);
    if (n > 0) {
      inbox.end += static_cast<size_t>(n);
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      break;
    }
  }
  Frame frame;
  size_t consumed = 0;
  if (inbox.end - inbox.begin < sizeof header ||
      decodeFrame(inbox.bytes + inbox.begin, inbox.end - inbox.begin, &frame, &consumed) !=
          DecodeError::kNone ||
      frame.header.kind != kHello || (frame.header.flags & kHelloRefused) == 0) {
    // A server of this transport that speaks plain TCP answers a ClientHello with nothing else.
    outcome->refusal = ABINDER_HOST_REFUSAL_SPEAKS_PLAIN;
    return STATUS_PERMISSION_DENIED;
  }
  outcome->refusal = refusalFromWire(refusalOf(frame));
  return outcome->refusal == ABINDER_HOST_REFUSAL_NONE ? STATUS_WOULD_BLOCK
                                                       : refusalStatus(outcome->refusal);
}

bool TcpStream::peerSpokeTls() const {
  return !tls_ && looksLikeTlsRecord(firstBytes_, firstCount_);
}

IoResult TcpStream::sendTls(const uint8_t* bytes, size_t size, Deadline deadline, size_t* written) {
  size_t done = 0;
  while (done < size) {
    int error = SSL_ERROR_NONE;
    size_t n = 0;
    sslCall([&](SSL* ssl) { return SSL_write_ex(ssl, bytes + done, size - done, &n); }, &error);
    if (error == SSL_ERROR_NONE) {
      done += n;
      continue;
    }
    if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ) {
      return error == SSL_ERROR_SYSCALL ? fromErrno(errno) : IoResult::kClosed;
    }
    // A record that did not go whole is finished by the next call, given the same bytes: the
    // caller gives what is left from `*written` on, which starts with them.
    if (written != nullptr) break;
    if (IoResult r = waitIo(error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, deadline);
        r != IoResult::kOk) {
      return r;
    }
  }
  if (written != nullptr) *written = done;
  return IoResult::kOk;
}

IoResult TcpStream::send(const iovec* iov, int count, Deadline deadline, size_t* written) {
  if (count < 0 || count > IovCursor::kMaxParts) return IoResult::kError;
  if (shutDown_.load(std::memory_order_acquire)) return IoResult::kClosed;
  if (tls_) {
    if (count == 1) {
      return sendTls(static_cast<const uint8_t*>(iov[0].iov_base), iov[0].iov_len, deadline,
                     written);
    }
    // One record for the whole frame rather than one for each part.
    try {
      gathered_.clear();
      for (int i = 0; i < count; ++i) {
        const auto* p = static_cast<const uint8_t*>(iov[i].iov_base);
        gathered_.insert(gathered_.end(), p, p + iov[i].iov_len);
      }
    } catch (const std::bad_alloc&) {
      return IoResult::kError;
    }
    return sendTls(gathered_.data(), gathered_.size(), deadline, written);
  }

  IovCursor left;
  if (!left.start(iov, count)) return IoResult::kError;
  while (!left.done()) {
    msghdr msg{};
    msg.msg_iov = left.parts();
    msg.msg_iovlen = left.count();
    const ssize_t n = ::sendmsg(fd_.get(), &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return fromErrno(errno);
      if (written != nullptr) return IoResult::kOk;
      if (IoResult r = waitIo(POLLOUT, deadline); r != IoResult::kOk) return r;
      continue;
    }
    if (written != nullptr) *written += static_cast<size_t>(n);
    left.advance(static_cast<size_t>(n));
  }
  return IoResult::kOk;
}

IoResult TcpStream::write(const iovec* iov, int count, const int*, size_t fdCount,
                          Deadline deadline) {
  if (fdCount != 0) return IoResult::kError;  // descriptors never travel over TCP
  return send(iov, count, deadline, nullptr);
}

IoResult TcpStream::writeNow(const iovec* iov, int count, const int*, size_t fdCount,
                             size_t* written) {
  *written = 0;
  if (fdCount != 0) return IoResult::kError;
  return send(iov, count, Deadline::never(), written);
}

IoResult TcpStream::read(void* buffer, size_t size, size_t* got, Ancillary*, Deadline deadline) {
  while (true) {
    if (shutDown_.load(std::memory_order_acquire)) return IoResult::kClosed;
    if (!tls_) {
      const ssize_t n = ::recv(fd_.get(), buffer, size, deadline.isNever() ? 0 : MSG_DONTWAIT);
      if (n > 0) {
        *got = static_cast<size_t>(n);
        if (firstCount_ < sizeof firstBytes_) {
          const size_t take = std::min(sizeof firstBytes_ - firstCount_, *got);
          std::memcpy(firstBytes_ + firstCount_, buffer, take);
          firstCount_ += take;
        }
        return IoResult::kOk;
      }
      if (n == 0) return IoResult::kClosed;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return fromErrno(errno);
      if (IoResult r = waitIo(POLLIN, deadline); r != IoResult::kOk) return r;
      continue;
    }
    // OpenSSL first: with nothing in the inbox it asks for more at no cost of a system call.
    int error = SSL_ERROR_NONE;
    size_t n = 0;
    sslCall([&](SSL* ssl) { return SSL_read_ex(ssl, buffer, size, &n); }, &error);
    if (error == SSL_ERROR_NONE) {
      *got = n;
      return IoResult::kOk;
    }
    if (error == SSL_ERROR_ZERO_RETURN) return IoResult::kClosed;
    if (error == SSL_ERROR_SYSCALL) return errno == 0 ? IoResult::kClosed : fromErrno(errno);
    IoResult waited = IoResult::kClosed;
    if (error == SSL_ERROR_WANT_READ) {
      waited = fillInbox(deadline);
    } else if (error == SSL_ERROR_WANT_WRITE) {
      waited = waitIo(POLLOUT, deadline);
    }
    if (waited != IoResult::kOk) return waited;
  }
}

IoResult TcpStream::fillInbox(Deadline deadline) {
  TlsInbox& inbox = *inbox_;
  {
    std::lock_guard<std::mutex> lock(sslMutex_);
    if (inbox.begin < inbox.end || inbox.error != 0) return IoResult::kOk;  // still to take
    inbox.begin = inbox.end = 0;
  }
  // Without a deadline, one recv(2) that shutdown(2) wakes; with one, poll(2) first, as the
  // reply is seldom there yet.
  const bool blocking = deadline.isNever();
  while (true) {
    if (shutDown_.load(std::memory_order_acquire)) return IoResult::kClosed;
    if (!blocking) {
      if (IoResult r = waitIo(POLLIN, deadline); r != IoResult::kOk) return r;
    }
    const ssize_t n =
        ::recv(fd_.get(), inbox.bytes, sizeof inbox.bytes, blocking ? 0 : MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    // The end of the socket and its errors go to OpenSSL, which tells them apart (a close
    // without close_notify, say) as it would reading the socket itself.
    std::lock_guard<std::mutex> lock(sslMutex_);
    if (n > 0) {
      inbox.end = static_cast<size_t>(n);
    } else {
      inbox.error = n == 0 ? TlsInbox::kEndOfStream : errno;
    }
    return IoResult::kOk;
  }
}

IoResult TcpStream::readExactly(void* buffer, size_t size, Deadline deadline) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    size_t got = 0;
    if (IoResult r = read(p, size, &got, nullptr, deadline); r != IoResult::kOk) return r;
    p += got;
    size -= got;
  }
  return IoResult::kOk;
}

void TcpStream::interrupt() {
  interrupted_.store(true, std::memory_order_release);
  const uint64_t one = 1;
  while (::write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void TcpStream::refuse(ABinderHost_Refusal refusal, Deadline linger) {
  std::vector<uint8_t> hello;
  try {
    hello = encodeRefusedHello(refusal);
  } catch (const std::bad_alloc&) {
  }
  if (!hello.empty()) {
    if (tls_ && SSL_is_init_finished(ssl_) == 1) {
      size_t written = 0;
      (void)sendTls(hello.data(), hello.size(), Deadline::never(), &written);
    } else if (!tls_ || BIO_number_written(SSL_get_wbio(ssl_)) == 0) {
      // A fresh connection takes these few bytes at once.
      (void)::send(fd_.get(), hello.data(), hello.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
  }
  lingerAfterRefusal(linger);
}

void TcpStream::lingerAfterRefusal(Deadline deadline) {
  ::shutdown(fd_.get(), SHUT_WR);
  char buffer[4096];
  do {
    while (true) {
      const ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0 || (n < 0 && errno == EINTR)) continue;
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return;
      break;
    }
  } while (!deadline.passed() && waitFor(POLLIN, deadline) == Wait::kReady);
}

bool TcpStream::readableWithin(std::chrono::microseconds spin) {
  if (tls_) {
    // Bytes that OpenSSL or its inbox hold already are read without the socket (and only this
    // reader adds to them).
    std::lock_guard<std::mutex> lock(sslMutex_);
    if (inbox_->begin < inbox_->end || SSL_has_pending(ssl_) == 1) return true;
  }
  return spinUntilReadable(fd_.get(), spin);
}

void TcpStream::shutdown() {
  shutDown_.store(true, std::memory_order_release);
  const uint64_t one = 1;
  while (::write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
  ::shutdown(fd_.get(), SHUT_RDWR);
}

}  // namespace binder_host::transport
