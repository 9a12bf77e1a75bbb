#include "platform/disk/nbd_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>

#include "platform/disk/libnbd_library.h"
#include "platform/disk/read_windows.h"
#include "platform/dos/program_exit.h"

namespace morval::disk {

bool IsNbdUri(std::string_view path) {
  constexpr std::array<std::string_view, 6> kSchemes{"nbd://",       "nbds://",      "nbd+unix://",
                                                     "nbds+unix://", "nbd+vsock://", "nbds+vsock://"};
  return std::any_of(kSchemes.begin(), kSchemes.end(), [&](std::string_view s) { return path.starts_with(s); });
}

#ifndef MORVAL_HAVE_LIBNBD

bool ContainersCanBeOpened(std::string& reason) {
  reason = "this morval was built without libnbd (Debian package libnbd-dev)";
  return false;
}

Result<std::shared_ptr<BlockDevice>> OpenNbdUri(const std::string&, ImageUse, std::vector<std::string>&,
                                                std::string& reason, int) {
  (void)ContainersCanBeOpened(reason);
  return DosError::kDriveNotReady;
}

Result<std::shared_ptr<BlockDevice>> OpenContainer(const std::string&, const Container&, int lock_fd, bool, ImageUse,
                                                   std::vector<std::string>&, std::string& reason, int) {
  ::close(lock_fd);
  (void)ContainersCanBeOpened(reason);
  return DosError::kDriveNotReady;
}

#else

namespace {

constexpr const char* kQemuNbd = "qemu-nbd";

bool InPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string_view left = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = left.find(':');
    std::string dir(left.substr(0, colon));
    if (dir.empty()) dir = ".";
    if (::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    left.remove_prefix(colon + 1);
  }
}

using Clock = std::chrono::steady_clock;

// What qemu-nbd writes on its standard error, kept in memory: its words are the reason
// when it cannot open a container or fails a request.
class ChildMessages {
 public:
  ChildMessages() : fd_(::memfd_create("qemu-nbd-messages", MFD_CLOEXEC)) {}
  ~ChildMessages() {
    if (fd_ >= 0) ::close(fd_);
  }
  ChildMessages(const ChildMessages&) = delete;
  ChildMessages& operator=(const ChildMessages&) = delete;
  int fd() const { return fd_; }

  // The last message written since the last call, on one line: what follows the last
  // "qemu-nbd: ", less the options it was opening ("Failed to blk_new_open '...': ").
  std::string TakeLast() {
    std::string text;
    char buf[4096];
    for (ssize_t n; fd_ >= 0 && (n = ::pread(fd_, buf, sizeof buf, read_)) > 0;) {
      text.append(buf, static_cast<std::size_t>(n));
      read_ += n;
    }
    const std::string prefix = std::string(kQemuNbd) + ": ";
    if (const std::size_t last = text.rfind(prefix); last != std::string::npos) text.erase(0, last + prefix.size());
    if (text.starts_with("Failed to blk_new_open '")) {
      const std::size_t end = text.find("': ");
      if (end != std::string::npos) text.erase(0, end + 3);
    }
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
    return text;
  }

 private:
  int fd_;
  off_t read_ = 0;
};

// While alive, the standard descriptors are what the child started now gets: nothing to
// read, no standard output (it is the program's own), and `errors` for its messages.
class ChildDescriptors {
 public:
  explicit ChildDescriptors(int errors) {
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const std::array<int, 3> to{null, null, errors >= 0 ? errors : null};
    for (int fd = 0; fd < 3; ++fd) {
      saved_[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
      if (to[fd] >= 0) (void)::dup2(to[fd], fd);
    }
    if (null >= 0) ::close(null);
  }
  ~ChildDescriptors() {
    for (int fd = 0; fd < 3; ++fd) {
      if (saved_[fd] < 0) continue;
      (void)::dup2(saved_[fd], fd);
      ::close(saved_[fd]);
    }
  }
  ChildDescriptors(const ChildDescriptors&) = delete;
  ChildDescriptors& operator=(const ChildDescriptors&) = delete;

 private:
  std::array<int, 3> saved_{-1, -1, -1};
};

int MillisLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000));
}

std::string AnswerText(int ms) {
  return ms >= 2000 && ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds" : std::to_string(ms) + " ms";
}

// A request the server refused. A write it will not make (a read-only export, a cluster
// QEMU cannot rewrite, such as a stream-optimised VMDK's) is a write-protected disk; a
// read, or a write that failed on the way (no space, an I/O error), a medium that fails.
Status RefusalStatus(int err, bool writing) {
  if (!writing) return DosError::kDriveNotReady;
  constexpr std::array kWillNotWrite{EROFS, EPERM, EACCES, EINVAL, ENOTSUP, EOPNOTSUPP};
  const bool protected_medium = std::find(kWillNotWrite.begin(), kWillNotWrite.end(), err) != kWillNotWrite.end();
  return protected_medium ? DosError::kWriteProtected : DosError::kGeneralFailure;
}

// QEMU's image lock held by another program (a running virtual machine, a qemu-img):
// "Failed to get "write" lock Is another process using the image [...]?".
bool IsLockConflict(const std::string& words) {
  return words.find("Failed to get") != std::string::npos && words.find("lock") != std::string::npos;
}

std::string InUse(const std::string& words) { return "image is in use by another program (" + words + ")"; }

// No callback: a request's end is asked for by its cookie (libnbd's NBD_NULL_COMPLETION
// is a C compound literal).
constexpr nbd_completion_callback kNoCompletion{};

// How a request ended.
enum class Outcome { kDone, kRefused, kGone, kTimedOut };

// One NBD connection, connected and ready.
class Connection {
 public:
  Connection(const Libnbd& nbd, nbd_handle* h, int answer_ms) : nbd_(nbd), h_(h), answer_ms_(answer_ms) {}
  ~Connection() {
    if (!lost_ && nbd_.aio_disconnect(h_, 0) == 0) {
      const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(answer_ms_);
      while (!nbd_.aio_is_dead(h_) && nbd_.aio_in_flight(h_) > 0 && MillisLeft(deadline) > 0 &&
             nbd_.poll(h_, MillisLeft(deadline)) >= 0) {
      }
    } else {
      // A server that stopped answering is not waited for.
      (void)nbd_.kill_subprocess(h_, SIGKILL);
    }
    nbd_.close(h_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  std::uint64_t size() const { return static_cast<std::uint64_t>(std::max<std::int64_t>(0, nbd_.get_size(h_))); }
  bool read_only() const { return nbd_.is_read_only(h_) == 1; }
  bool can_flush() const { return nbd_.can_flush(h_) == 1; }

  Outcome Read(std::uint8_t* out, std::size_t length, std::uint64_t offset) {
    return Wait(nbd_.aio_pread(h_, out, length, offset, kNoCompletion, 0));
  }
  // Every piece asked for at once, then each answer waited for, all within one limit: the
  // server may serve them side by side. Every request has ended (or the connection is
  // lost) before the pieces' storage is given back.
  Outcome Read(std::span<const FetchPiece> pieces) {
    cookies_.clear();
    Outcome outcome = Outcome::kDone;
    for (const FetchPiece& p : pieces) {
      const std::int64_t cookie = nbd_.aio_pread(h_, p.out.data(), p.out.size(), p.offset, kNoCompletion, 0);
      if (cookie == -1) {
        outcome = Failed();
        break;
      }
      cookies_.push_back(cookie);
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(answer_ms_);
    for (const std::int64_t cookie : cookies_) {
      const Outcome ended = WaitUntil(cookie, deadline);
      if (outcome == Outcome::kDone) outcome = ended;
      if (lost_) return outcome;
    }
    return outcome;
  }
  Outcome Write(const std::uint8_t* data, std::size_t length, std::uint64_t offset) {
    return Wait(nbd_.aio_pwrite(h_, data, length, offset, kNoCompletion, 0));
  }
  Outcome Flush() { return Wait(nbd_.aio_flush(h_, kNoCompletion, 0)); }

  // libnbd's words for the last failure, and its errno.
  std::string error() const {
    const char* e = nbd_.get_error();
    return e != nullptr ? e : "";
  }
  int error_number() const { return error_number_; }
  std::string answer_text() const { return AnswerText(answer_ms_); }

 private:
  Outcome Wait(std::int64_t cookie) {
    if (cookie == -1) return Failed();
    return WaitUntil(cookie, Clock::now() + std::chrono::milliseconds(answer_ms_));
  }

  Outcome WaitUntil(std::int64_t cookie, Clock::time_point deadline) {
    while (true) {
      const int done = nbd_.aio_command_completed(h_, static_cast<std::uint64_t>(cookie));
      if (done == 1) return Outcome::kDone;
      if (done == -1) return Failed();
      const int left = MillisLeft(deadline);
      if (left == 0) {
        lost_ = true;
        return Outcome::kTimedOut;
      }
      if (nbd_.poll(h_, left) == -1) return Failed();
    }
  }

  Outcome Failed() {
    error_number_ = nbd_.get_errno();
    // A server that shuts down answers what is in flight with ESHUTDOWN, then goes.
    constexpr std::array kConnectionLost{ESHUTDOWN, ENOTCONN, ECONNRESET, EPIPE};
    const bool lost = std::find(kConnectionLost.begin(), kConnectionLost.end(), error_number_) != kConnectionLost.end();
    if (lost || nbd_.aio_is_dead(h_) == 1 || !nbd_.aio_is_ready(h_)) {
      lost_ = true;
      return Outcome::kGone;
    }
    return Outcome::kRefused;
  }

  const Libnbd& nbd_;
  nbd_handle* h_;
  int answer_ms_;
  bool lost_ = false;
  int error_number_ = 0;
  std::vector<std::int64_t> cookies_;
};

// Where a connection goes: an NBD URI, or a qemu-nbd of our own for a container file.
struct Target {
  std::string uri;                // or
  std::vector<std::string> argv;  // qemu-nbd's
};

Result<std::unique_ptr<Connection>> Connect(const Libnbd& nbd, const Target& target, int answer_ms,
                                            ChildMessages* messages, std::string& reason) {
  nbd_handle* h = nbd.create();
  if (h == nullptr) {
    reason = nbd.get_error();
    return DosError::kDriveNotReady;
  }
  auto connection = std::make_unique<Connection>(nbd, h, answer_ms);
  int started;
  if (target.argv.empty()) {
    // The URI is the user's own: its TLS key and certificate files may be read.
    started = nbd.set_uri_allow_local_file(h, true) == 0 ? nbd.aio_connect_uri(h, target.uri.c_str()) : -1;
  } else {
    std::vector<char*> argv;
    for (const std::string& arg : target.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const ChildDescriptors child(messages != nullptr ? messages->fd() : -1);  // libnbd starts it in this call
    started = nbd.aio_connect_systemd_socket_activation(h, argv.data());
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(answer_ms);
  bool timed_out = false;
  while (started != -1 && nbd.aio_is_connecting(h) == 1) {
    const int left = MillisLeft(deadline);
    if (left == 0) {
      timed_out = true;
      break;
    }
    if (nbd.poll(h, left) == -1) break;
  }
  if (!timed_out && nbd.aio_is_ready(h) == 1) return connection;
  const std::string words = messages != nullptr ? messages->TakeLast() : "";
  if (timed_out) {
    reason = "no answer within " + AnswerText(answer_ms);
  } else {
    const char* e = nbd.get_error();
    reason = !words.empty() ? words : e != nullptr ? e : "cannot connect";
  }
  (void)nbd.kill_subprocess(h, SIGKILL);
  return DosError::kDriveNotReady;
}

// A connection as a BlockDevice. A container's device keeps the file's lock and may swap
// its connection: the browser's read-only qemu-nbd gives way to one that writes for the
// length of a change.
class NbdBlockDevice final : public BlockDevice {
 public:
  using Connector = std::function<Result<std::unique_ptr<Connection>>(bool writing, std::string& reason)>;

  NbdBlockDevice(std::string name, std::string server, std::unique_ptr<Connection> connection, bool writable,
                 bool connected_writing, ImageUse use, Connector reconnect, int lock_fd,
                 std::shared_ptr<ChildMessages> messages, bool windowed)
      : name_(std::move(name)),
        server_(std::move(server)),
        connection_(std::move(connection)),
        size_(connection_->size()),
        writable_(writable),
        writing_(connected_writing),
        use_(use),
        reconnect_(std::move(reconnect)),
        lock_fd_(lock_fd),
        messages_(std::move(messages)),
        windows_(windowed ? std::make_unique<ReadWindows>(size_, kWindowBytes, kWindowsKept, kRequestsAWindow) : nullptr),
        // The program ends without destroying its drives: the connection is closed on
        // the way out all the same, so that qemu-nbd has closed the container (and let
        // go of QEMU's lock) before the program's end is seen.
        cleanup_(AddExitCleanup([this] { Close(); })) {}
  ~NbdBlockDevice() override {
    RemoveExitCleanup(cleanup_);
    Close();
  }
  NbdBlockDevice(const NbdBlockDevice&) = delete;
  NbdBlockDevice& operator=(const NbdBlockDevice&) = delete;

  std::uint64_t Size() const override { return size_; }
  bool Writable() const override { return writable_; }

  Status Read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (!Fits(offset, out.size())) return DosError::kGeneralFailure;
    if (windows_ != nullptr && out.size() <= windows_->window_bytes()) {
      const Status windowed = windows_->Read(offset, out, fetch_);
      if (windowed.ok() || lost_) return windowed;
      // The server would not give a whole window: the read alone answers for itself, as
      // the bytes it asks for may be sound where others of the window are not.
    }
    for (std::size_t done = 0; done < out.size();) {
      const std::size_t piece = std::min(out.size() - done, kRequestBytes);
      MORVAL_TRY_STATUS(
          Answer(Request([&] { return connection_->Read(out.data() + done, piece, offset + done); }), "cannot read"));
      done += piece;
    }
    return kOk;
  }

  // One request for the whole run, as a file's preadv would be.
  Status ReadParts(std::uint64_t offset, std::span<const std::span<std::uint8_t>> parts) override {
    std::size_t total = 0;
    for (const std::span<std::uint8_t> part : parts) total += part.size();
    if (total > kRequestBytes) return BlockDevice::ReadParts(offset, parts);
    scratch_.resize(total);
    MORVAL_TRY_STATUS(Read(offset, scratch_));
    std::size_t at = 0;
    for (const std::span<std::uint8_t> part : parts) {
      std::copy_n(scratch_.begin() + static_cast<std::ptrdiff_t>(at), part.size(), part.begin());
      at += part.size();
    }
    return kOk;
  }

  Status Write(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    if (!writable_) return DosError::kWriteProtected;
    if (!Fits(offset, data.size())) return DosError::kGeneralFailure;
    MORVAL_TRY_STATUS(TakeAlone());
    MORVAL_TRY_STATUS(ConnectWriting());
    for (std::size_t done = 0; done < data.size();) {
      const std::size_t piece = std::min(data.size() - done, kRequestBytes);
      dirty_ = true;
      const Status written = Answer(
          Request([&] { return connection_->Write(data.data() + done, piece, offset + done); }), "cannot write", true);
      // A write that failed may have reached the disk in part: what the windows hold
      // there is no longer known.
      if (!written.ok()) Forget();
      MORVAL_TRY_STATUS(written);
      if (windows_ != nullptr) windows_->Wrote(offset + done, data.subspan(done, piece));
      done += piece;
    }
    return kOk;
  }

  Status Sync() override {
    if (dirty_ && connection_ != nullptr && connection_->can_flush())
      MORVAL_TRY_STATUS(Answer(Request([&] { return connection_->Flush(); }), "cannot flush the writes"));
    dirty_ = false;
    return ShareAgain();
  }

 private:
  static constexpr std::size_t kRequestBytes = 4u << 20;  // well inside any server's limit

  // A container's windows: 4 MB kept, each window asked for in requests of 128 KB that
  // qemu-nbd serves side by side.
  static constexpr std::size_t kWindowBytes = 512u << 10;
  static constexpr std::size_t kWindowsKept = 8;
  static constexpr std::size_t kRequestsAWindow = 4;

  // The windows' bytes are what the disk held while this connection lasted: another
  // connection may find it changed.
  void Forget() {
    if (windows_ != nullptr) windows_->Forget();
  }

  // A refusal is not said: the read is made again alone.
  const ReadWindows::Fetch fetch_ = [this](std::span<const FetchPiece> pieces) -> Status {
    const Outcome outcome = Request([&] { return connection_->Read(pieces); });
    return outcome == Outcome::kRefused ? Status(DosError::kDriveNotReady) : Answer(outcome, "cannot read");
  };

  void Close() {
    if (dirty_) (void)Sync();
    connection_.reset();  // qemu-nbd closes the container before the lock goes
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
  }

  bool Fits(std::uint64_t offset, std::uint64_t length) const { return offset <= size_ && length <= size_ - offset; }

  Outcome Request(const std::function<Outcome()>& request) {
    if (connection_ == nullptr || lost_) return Outcome::kGone;
    return request();
  }

  // The status of a request's end, and its reason on standard error, once.
  Status Answer(Outcome outcome, const char* doing, bool writing = false) {
    switch (outcome) {
      case Outcome::kDone:
        return kOk;
      case Outcome::kRefused: {
        if (said_.insert(doing).second) Say(std::string(doing) + ": " + Words(connection_->error()));
        return RefusalStatus(connection_->error_number(), writing);
      }
      case Outcome::kGone:
        Forget();
        if (!lost_ && connection_ != nullptr) Say(server_ + " stopped answering: " + Words(connection_->error()));
        lost_ = true;
        return DosError::kDriveNotReady;
      case Outcome::kTimedOut:
        Forget();
        Say(server_ + " did not answer within " + connection_->answer_text());
        lost_ = true;
        return DosError::kDriveNotReady;
    }
    return DosError::kGeneralFailure;
  }

  // qemu-nbd's own words when it wrote any, else libnbd's.
  std::string Words(const std::string& libnbd_words) {
    std::string words = messages_ != nullptr ? messages_->TakeLast() : "";
    return words.empty() ? libnbd_words : words;
  }

  void Say(const std::string& what) const { std::fprintf(stderr, "morval: %s: %s\n", name_.c_str(), what.c_str()); }

  // The browser's change takes the container alone, as a raw image's would be.
  Status TakeAlone() {
    if (use_ != ImageUse::kReadThenWrite || alone_ || lock_fd_ < 0) return kOk;
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
      (void)::flock(lock_fd_, LOCK_SH | LOCK_NB);
      return DosError::kAccessDenied;
    }
    alone_ = true;
    return kOk;
  }

  Status ConnectWriting() {
    if (writing_) return kOk;
    return Swap(true);
  }

  Status ShareAgain() {
    if (use_ != ImageUse::kReadThenWrite || !alone_) return kOk;
    Status swapped = writing_ ? Swap(false) : kOk;
    (void)::flock(lock_fd_, LOCK_SH | LOCK_NB);
    alone_ = false;
    return swapped;
  }

  Status Swap(bool writing) {
    if (!reconnect_ || lost_) return DosError::kDriveNotReady;
    // Between the two connections no lock of QEMU's holds the container.
    Forget();
    connection_.reset();
    std::string reason;
    Result<std::unique_ptr<Connection>> next = reconnect_(writing, reason);
    if (!next.ok() && writing) {
      const bool in_use = IsLockConflict(reason);
      Say(in_use ? InUse(reason) : std::string(kQemuNbd) + " cannot write it: " + reason);
      next = reconnect_(false, reason);
      if (next.ok()) {
        connection_ = std::move(*next);
        (void)ShareAgain();
        return in_use ? DosError::kAccessDenied : DosError::kWriteProtected;
      }
    }
    if (!next.ok()) {
      Say(reason);
      lost_ = true;
      return DosError::kDriveNotReady;
    }
    connection_ = std::move(*next);
    writing_ = writing;
    return kOk;
  }

  std::string name_;    // the path or URI, for messages
  std::string server_;  // "qemu-nbd", "the NBD server"
  std::unique_ptr<Connection> connection_;
  std::uint64_t size_;
  bool writable_;
  bool writing_;  // the connection is one that writes
  ImageUse use_;
  Connector reconnect_;
  int lock_fd_;
  std::shared_ptr<ChildMessages> messages_;
  std::unique_ptr<ReadWindows> windows_;  // null: every read is a request
  bool alone_ = false;
  bool dirty_ = false;
  bool lost_ = false;
  std::vector<std::uint8_t> scratch_;
  std::set<std::string> said_;  // each kind of refusal is told once
  int cleanup_;
};

// qemu-nbd's options for one image: the format named, never guessed, and the file named
// as a file, so that no name ("json:{...}", "nbd:...") is read as something else.
std::string ImageOptions(const std::string& path, std::string_view format) {
  std::string escaped;
  for (const char c : path) {
    escaped += c;
    if (c == ',') escaped += ',';
  }
  return "driver=" + std::string(format) + ",file.driver=file,file.filename=" + escaped;
}

// qemu-nbd reads the file through its pool of threads (--aio=threads), a request's
// answer a wake-up of one of them. Its io_uring would answer in half the time, but the
// qemu-nbd of Debian 12 (QEMU 7.2) then spins for ever on a read that meets the end of
// a cut-short container, deaf to SIGTERM.
Target QemuNbdTarget(const std::string& path, const Container& container, bool writing) {
  Target t;
  t.argv = {kQemuNbd, "--image-opts", ImageOptions(path, container.format), "--cache=writeback"};
  if (!writing) t.argv.push_back("--read-only");
  return t;
}

}  // namespace

bool ContainersCanBeOpened(std::string& reason) {
  if (LoadLibnbd(reason) == nullptr) return false;
  if (InPath(kQemuNbd)) return true;
  reason = "qemu-nbd is not installed (Debian package qemu-utils)";
  return false;
}

Result<std::shared_ptr<BlockDevice>> OpenNbdUri(const std::string& uri, ImageUse use, std::vector<std::string>& notes,
                                                std::string& reason, int answer_ms) {
  const Libnbd* nbd = LoadLibnbd(reason);
  if (nbd == nullptr) return DosError::kDriveNotReady;
  Target target;
  target.uri = uri;
  MORVAL_TRY(connection, Connect(*nbd, target, answer_ms, nullptr, reason));
  const bool read_only = connection->read_only();
  if (read_only && use != ImageUse::kRead) notes.push_back("the server exports it read-only");
  const bool writable = use != ImageUse::kRead && !read_only;
  return std::shared_ptr<BlockDevice>(std::make_shared<NbdBlockDevice>(uri, "the NBD server", std::move(connection),
                                                                       writable, true, use, nullptr, -1, nullptr,
                                                                       false));
}

Result<std::shared_ptr<BlockDevice>> OpenContainer(const std::string& path, const Container& container, int lock_fd,
                                                   bool may_write, ImageUse use, std::vector<std::string>& notes,
                                                   std::string& reason, int answer_ms) {
  if (!ContainersCanBeOpened(reason)) {
    reason = std::string(container.name) + ", and " + reason;
    ::close(lock_fd);
    return DosError::kDriveNotReady;
  }
  const Libnbd& nbd = *LoadLibnbd(reason);
  auto messages = std::make_shared<ChildMessages>();
  NbdBlockDevice::Connector connect = [&nbd, path, container, answer_ms, messages](bool writing, std::string& why) {
    return Connect(nbd, QemuNbdTarget(path, container, writing), answer_ms, messages.get(), why);
  };
  if (may_write && use != ImageUse::kRead && !container.read_only_because.empty()) {
    notes.push_back("opened read-only: " + std::string(container.read_only_because));
    may_write = false;
  }
  // The browser starts as a reader and writes only for the length of a change.
  bool writing = may_write && use == ImageUse::kWrite;
  Result<std::unique_ptr<Connection>> connection = connect(writing, reason);
  bool writable = may_write && use != ImageUse::kRead;
  if (!connection.ok() && writing && !IsLockConflict(reason)) {
    std::string read_only_reason;
    connection = connect(false, read_only_reason);
    if (connection.ok()) {
      notes.push_back("opened read-only: qemu-nbd cannot write it: " + reason);
      writing = writable = false;
    }
  }
  if (!connection.ok()) {
    const bool in_use = IsLockConflict(reason);
    reason = in_use ? InUse(reason) : "qemu-nbd cannot open " + std::string(container.name) + ": " + reason;
    ::close(lock_fd);
    return in_use ? DosError::kAccessDenied : DosError::kDriveNotReady;
  }
  if (writing && (*connection)->read_only()) writing = writable = false;
  return std::shared_ptr<BlockDevice>(std::make_shared<NbdBlockDevice>(path, kQemuNbd, std::move(*connection), writable,
                                                                       writing, use, std::move(connect), lock_fd,
                                                                       std::move(messages), true));
}

#endif

}  // namespace morval::disk
