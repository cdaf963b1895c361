/*
 * Makes the client side of one conversation: it connects and greets, then runs a reader thread
 * that cuts the socket's bytes into frames, decodes each into a message held in one allocation,
 * and queues it for the caller. The queue's byte count drives flow control: above kQueueHighBytes
 * the reader waits on room_ before its next recv, and Take wakes it once the count is back at
 * kQueueLowBytes. The eventfd is written when the queue goes from empty to one message and drained
 * when Take empties it. A terminated message, whether sent by the server or queued when the reader
 * stops, shuts the queue to later messages and makes Send refuse.
 */
#include "Conversation.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "BlockPool.h"
#include "common/Block.h"
#include "common/Wire.h"

namespace tarnwell::vendor {
namespace {

constexpr uint32_t kMessageMagic = 0x4d475356;  // guards VConvFreeData against foreign pointers
// Milliseconds each resolved address gets to finish a nonblocking connect before ConnectTo tries
// the next one.
constexpr int kConnectTimeoutMs = 5000;

// The part of a message the caller never sees. Standard layout with the public struct first, so a pointer to
// the message is a pointer to this header.
struct MessageHeader {
  // Must stay the first member: VConvFreeData and VConvDataGetData cast the caller's VConvMessage
  // pointer straight back to this header.
  VConvMessage message;
  uint32_t magic;
  // Length of the data block; MessageBytes counts it for unpooled messages.
  uint32_t block_size;
  // Points into the same allocation, after the text and its terminator; nullptr when the block is
  // empty.
  const void* block;
  uint32_t size_class;  // of the pool, or BlockPool::kUnpooled
};

// Splits at the last colon, so the host may itself hold colons: "a:b:80" gives host "a:b" and port
// "80". ":80" and "host:" throw.
std::pair<std::string, std::string> SplitAddress(const std::string& address) {
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == address.size()) {
    throw std::runtime_error("address '" + address + "' is not host:port");
  }
  return {address.substr(0, colon), address.substr(colon + 1)};
}

// Tries each address getaddrinfo returns, in order, and keeps the first that connects; reason
// holds the strerror text of the last failure for the exception.
int ConnectTo(const std::string& address) {
  const auto [host, port] = SplitAddress(address);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    throw std::runtime_error("cannot resolve '" + address + "': " + gai_strerror(rc));
  }
  std::string reason = "no address";
  int fd = -1;
  for (addrinfo* ai = found; ai != nullptr && fd < 0; ai = ai->ai_next) {
    fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) continue;
    int rc = connect(fd, ai->ai_addr, ai->ai_addrlen);
    // On EINPROGRESS, waits for writability. A poll that times out or fails counts as ETIMEDOUT;
    // otherwise SO_ERROR gives the connect result. That result goes into errno so the failure
    // branch below reports it.
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      rc = poll(&p, 1, kConnectTimeoutMs) == 1 ? 0 : -1;
      int error = rc == 0 ? 0 : ETIMEDOUT;
      socklen_t length = sizeof(error);
      if (rc == 0) getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
      errno = error;
      rc = error == 0 ? 0 : -1;
    }
    if (rc != 0) {
      reason = std::strerror(errno);
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) throw std::runtime_error("cannot connect to " + address + ": " + reason);
  // Back to blocking: the reader's recv sleeps until data arrives, and the destructor's shutdown
  // is what wakes it.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return fd;
}

// The memory a queued message takes: its header, text and data block, or the pool's block that holds them.
size_t MessageBytes(const VConvMessage* message) {
  // Computed from the message itself, so Push and Take add and subtract the same amount for it. A
  // pooled message counts its whole class block, for example 128 bytes for class 1.
  const auto* header = reinterpret_cast<const MessageHeader*>(message);
  if (header->size_class != BlockPool::kUnpooled) return BlockPool::BytesOf(header->size_class);
  return sizeof(MessageHeader) + (message->Text ? std::strlen(message->Text) : 0) + header->block_size;
}

}  // namespace

// Layout: the header, then the text and a NUL at text_at, then the block at the next multiple of
// 8. For example, with text_at 40 and 4 bytes of text, (40 + 4 + 1 + 7) & ~7 = 48.
VConvMessage* NewMessage(int32_t type, std::string_view text, std::string_view block) {
  const size_t text_at = sizeof(MessageHeader);
  const size_t block_at = (text_at + text.size() + 1 + 7) & ~size_t{7};
  const size_t bytes = block_at + block.size();
  // Anything over kStep * kClasses = 2048 bytes, such as a 64 KB update, bypasses the pool and
  // comes from malloc.
  const uint32_t size_class = BlockPool::ClassOf(bytes);
  auto* raw = static_cast<char*>(size_class == BlockPool::kUnpooled ? std::malloc(bytes)
                                                                    : BlockPool::Instance().Take(size_class));
  // ReadLoop treats a nullptr here like an untrusted frame and ends the conversation.
  if (raw == nullptr) return nullptr;
  auto* header = reinterpret_cast<MessageHeader*>(raw);
  header->size_class = size_class;
  if (!text.empty()) std::memcpy(raw + text_at, text.data(), text.size());
  // The NUL is written even for empty text, so the region is a C string whenever Text is set.
  raw[text_at + text.size()] = '\0';
  if (!block.empty()) std::memcpy(raw + block_at, block.data(), block.size());
  header->message.Type = type;
  header->message.Text = text.empty() ? nullptr : raw + text_at;
  header->magic = kMessageMagic;
  header->block_size = static_cast<uint32_t>(block.size());
  header->block = block.empty() ? nullptr : raw + block_at;
  return &header->message;
}

// Reads all three fields before checking any of them. An empty block skips ValidateBlock; any
// leftover byte rejects the frame.
VConvMessage* DecodeMessageFrame(const wire::FrameView& frame) {
  wire::PayloadReader payload(frame.payload, frame.size);
  const auto type = payload.U32();
  const auto text = payload.Str();
  const auto block = payload.Str();
  if (frame.kind != wire::Kind::kMessage || !type || !text || !block || !payload.AtEnd() ||
      (!block->empty() && !ValidateBlock(block->data(), block->size()))) {
    return nullptr;
  }
  return NewMessage(static_cast<int32_t>(*type), *text, *block);
}

// Order matters: socket, eventfd, greeting, and only then the reader thread. Every failure before
// the thread exists closes what was opened and throws, with no thread to stop.
Conversation::Conversation(const std::string& address, std::string_view service, std::string_view topic) {
  socket_ = ConnectTo(address);
  event_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (event_fd_ < 0) {
    close(socket_);
    throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
  }
  std::string hello;
  wire::FrameWriter(hello, wire::Kind::kHello)
      .U32(wire::kMagic)
      .U16(wire::kVersion)
      .Str(service)
      .Str(topic)
      .End();
  if (!Send(hello)) {
    close(socket_);
    close(event_fd_);
    throw std::runtime_error("connection to " + address + " closed during the greeting");
  }
  reader_ = std::thread([this] { ReadLoop(); });
}

// closing_ is set under the lock and room_ notified, so a reader waiting for room wakes. shutdown
// makes its blocking recv return. The join comes before the descriptors are closed, so the reader
// never touches a closed one.
Conversation::~Conversation() {
  {
    std::lock_guard lock(queue_mutex_);
    closing_ = true;
  }
  room_.notify_all();
  shutdown(socket_, SHUT_RDWR);
  if (reader_.joinable()) reader_.join();
  close(socket_);
  close(event_fd_);
  // Messages the caller never took are freed here.
  for (VConvMessage* message : queue_) VConvFreeData(message);
}

bool Conversation::Send(const std::string& frame) {
  // ended_ is atomic and read without the lock; once a terminated message has been queued, no
  // frame goes out.
  if (ended_) return false;
  // Keeps frames from concurrent callers from interleaving; the loop finishes partial sends and
  // retries on EINTR.
  std::lock_guard lock(write_mutex_);
  size_t sent = 0;
  while (sent < frame.size()) {
    const ssize_t n = send(socket_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

VConvMessage* Conversation::Take() {
  std::lock_guard lock(queue_mutex_);
  if (queue_.empty()) return nullptr;
  VConvMessage* message = queue_.front();
  queue_.pop_front();
  queued_bytes_ -= MessageBytes(message);
  // The reader pauses above 2 MB and resumes only when the count has fallen to 1 MB, which keeps
  // it from waking on every message taken.
  if (queued_bytes_ <= kQueueLowBytes) room_.notify_one();
  // Reading the nonblocking eventfd resets its counter, so it stays readable exactly while
  // messages wait.
  if (queue_.empty()) {
    uint64_t count;
    [[maybe_unused]] ssize_t n = read(event_fd_, &count, sizeof(count));
  }
  return message;
}

void Conversation::Push(VConvMessage* message) {
  std::lock_guard lock(queue_mutex_);
  // After a terminated message nothing more is queued; later messages are freed. A nullptr from a
  // failed allocation is ignored.
  if (terminated_ || message == nullptr) {
    VConvFreeData(message);
    return;
  }
  if (message->Type == wire::kTerminated) terminated_ = ended_ = true;
  queue_.push_back(message);
  queued_bytes_ += MessageBytes(message);
  // The eventfd is written only on the step from empty to one message; Take drains it on the step
  // back.
  if (queue_.size() == 1) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(event_fd_, &one, sizeof(one));
  }
}

void Conversation::PushTerminated() {
  Push(NewMessage(wire::kTerminated, {}, {}));
}

void Conversation::ReadLoop() {
  wire::FrameSplitter splitter;
  char buffer[1 << 16];
  for (;;) {
    {
      std::unique_lock lock(queue_mutex_);
      // Checked only before each recv, so the queue can pass the high mark by whatever frames one
      // 64 KB read completes.
      if (queued_bytes_ > kQueueHighBytes) {
        room_.wait(lock, [this] { return queued_bytes_ <= kQueueLowBytes || closing_; });
      }
    }
    const ssize_t n = recv(socket_, buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the server closed or the destructor shut the socket down; both end in the
    // terminated message below.
    if (n <= 0) break;
    splitter.Append(buffer, static_cast<size_t>(n));
    while (auto frame = splitter.Next()) {
      // A frame we cannot trust ends the conversation rather than handing garbage to the caller.
      VConvMessage* message = DecodeMessageFrame(*frame);
      if (message == nullptr) {
        PushTerminated();
        return;
      }
      Push(message);
    }
    if (splitter.Error()) break;
    splitter.Consume();
  }
  // Each way out of the reader queues a terminated message, which the caller sees last.
  PushTerminated();
}

}  // namespace tarnwell::vendor

using tarnwell::vendor::MessageHeader;

extern "C" void VConvFreeData(VConvMessage* message) {
  if (message == nullptr) return;
  auto* header = reinterpret_cast<MessageHeader*>(message);
  if (header->magic != tarnwell::vendor::kMessageMagic) return;
  header->magic = 0;
  // Chooses between free and the pool by the size_class NewMessage stored, so a block goes back to
  // where it came from.
  if (header->size_class == tarnwell::vendor::BlockPool::kUnpooled) {
    std::free(header);
  } else {
    tarnwell::vendor::BlockPool::Instance().Give(header, header->size_class);
  }
}

extern "C" const void* VConvDataGetData(const VConvMessage* message) {
  if (message == nullptr) return nullptr;
  // Returns nullptr for a message with an empty block.
  return reinterpret_cast<const MessageHeader*>(message)->block;
}
