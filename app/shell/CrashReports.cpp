/*
 * Writes a two-line JSON report when the process dies of a fatal signal, and finds and condenses
 * such reports. install() prepares a CrashState with open descriptors, fixed buffers and a
 * half-finished header, publishes it, then registers the handler. There onFatalSignal() lets one
 * thread into writeReport(), which creates the file and sends its text through put() into a buffer
 * that flushOut() empties; afterwards the signal's default action ends the process. The reading
 * half is ordinary code: newest() picks a file with modified() and isOwn(), and summary() parses
 * one, using frameLine() for its frames.
 */
#include "app/shell/CrashReports.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/platform/Folders.h"

namespace vantrel::CrashReports {
namespace {

// Everything below up to install() runs inside the signal handler: no allocation, no
// locks, no stdio; only what was prepared at install time, the system calls that POSIX
// calls async-signal-safe and plain arithmetic.

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr int kMaxFrames = 128;
// Executable ranges beyond this number are dropped, and frames inside them are written as bare
// addresses.
constexpr int kMaxMappings = 2048;
constexpr int kMaxImages = 512;
constexpr size_t kNameBytes = 256;
// The large buffers live in CrashState, so this stack only has to carry the handler's calls and
// small locals.
constexpr size_t kStackBytes = 256 * 1024;
// A problem report carries no more of the crashed thread than this.
constexpr size_t kSummaryFrames = 40;

// One executable address range, with `end` exclusive. `image` indexes CrashState::images, and
// several ranges may share one image.
struct Mapping {
  uintptr_t start;
  uintptr_t end;
  uintptr_t offset;
  int image;
};

// Allocated once by install(), so the handler needs no memory of its own. After that only the
// thread that wins `handlerEntered` uses it, which is why nothing here is locked.
struct CrashState {
  int folder = -1;  // the reports folder, opened at install
  int maps = -1;    // /proc/self/maps, opened at install and read from its start
  char name[kNameBytes] = {};
  // The header up to its timestamp, made at install.
  char header[2048] = {};
  Mapping mappings[kMaxMappings] = {};
  int mappingCount = 0;
  char images[kMaxImages][kNameBytes] = {};
  uintptr_t imageBases[kMaxImages] = {};
  int imageCount = 0;
  void* frames[kMaxFrames] = {};
  char out[16384] = {};
  // Bytes of `out` not yet written, from 0 to the size of `out`.
  size_t used = 0;
  int descriptor = -1;  // the report being written
  char line[4096] = {};
  char read[4096] = {};
};

// Null until install() has everything ready; install() also reads a non-null value as "already
// installed".
CrashState* handlerState = nullptr;
// Set by the first crashing thread and never cleared, because the process does not outlive its
// report.
std::atomic<bool> handlerEntered{false};

// Goes on after partial writes and interrupted calls. On any other failure, such as a full disk,
// the rest is dropped; `used` returns to 0 either way, so that put() has room again.
void flushOut() {
  size_t done = 0;
  while (done < handlerState->used) {
    const ssize_t wrote = ::write(handlerState->descriptor, handlerState->out + done, handlerState->used - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    done += static_cast<size_t>(wrote);
  }
  handlerState->used = 0;
}

void put(const char* text, size_t length) {
  for (size_t n = 0; n < length; ++n) {
    // Flushing only when full lets a report grow past the buffer, but leaves a remainder that
    // writeReport() has to flush at its end.
    if (handlerState->used == sizeof handlerState->out) flushOut();
    handlerState->out[handlerState->used++] = text[n];
  }
}

void put(const char* text) { put(text, std::strlen(text)); }

// Collects digits from the lowest up and puts them out in reverse; the do-while gives zero its one
// digit. `width` is a minimum, filled with zeros: 7 with width 2 becomes "07", while 128 keeps all
// three digits. With the bases used here, 10 and 16, a 64-bit value needs at most 20 of the 32
// places.
void putUnsigned(uint64_t value, unsigned base = 10, int width = 0) {
  char digits[32];
  int count = 0;
  do {
    digits[count++] = "0123456789abcdef"[value % base];
    value /= base;
  } while (value != 0);
  while (count < width) digits[count++] = '0';
  while (count > 0) put(&digits[--count], 1);
}

void putSigned(int64_t value) {
  if (value < 0) {
    put("-");
    // Adding 1 before negating keeps the lowest int64 in range, whose plain negation would
    // overflow. For -5 this gives -(-4) + 1 = 5.
    putUnsigned(static_cast<uint64_t>(-(value + 1)) + 1);
  } else {
    putUnsigned(static_cast<uint64_t>(value));
  }
}

// A JSON string of `text`, escaped.
void putString(const char* text) {
  put("\"");
  for (const char* c = text; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte == '"' || byte == '\\') {
      put("\\");
      put(c, 1);
    } else if (byte < 0x20) {
      put("\\u00");
      putUnsigned(byte, 16, 2);
    } else {
      put(c, 1);
    }
  }
  put("\"");
}

const char* signalName(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    case SIGTRAP:
      return "SIGTRAP";
    default:
      return "SIGNAL";
  }
}

const char* signalWords(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "Segmentation fault";
    case SIGBUS:
      return "Bus error";
    case SIGILL:
      return "Illegal instruction";
    case SIGFPE:
      return "Floating point exception";
    case SIGABRT:
      return "Abort trap";
    case SIGTRAP:
      return "Trace/BPT trap";
    default:
      return "Signal";
  }
}

struct Civil {
  int64_t year;
  unsigned month, day, hour, minute, second;
};

// The UTC calendar date of a time (days-from-civil inverted; gmtime is not signal-safe).
Civil civilOf(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // Division rounds toward zero, so a time before 1970 leaves a negative rest. For -1 second this
  // gives day -1 and 86399 seconds, which is 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Moves day 0 from 1 January 1970 to 1 March of year 0. Years that begin in March have their
  // leap day at the end, which keeps the month arithmetic regular.
  days += 719468;
  // An era is 400 years or 146097 days, after which the Gregorian calendar repeats. The
  // subtraction makes the division round down for negative days.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shifted = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  const unsigned month = shifted < 10 ? shifted + 3 : shifted - 9;
  // January and February end the March-based year, so they belong to the next calendar year.
  // Traced for 1 January 1970: 719468 days give era 4, day 135080 of it, year 369, day 306 and
  // shifted month 10, hence month 1, day 1 and year 369 + 1600 + 1 = 1970.
  const int64_t year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
  return {year,
          month,
          day,
          static_cast<unsigned>(rest / 3600),
          static_cast<unsigned>(rest % 3600 / 60),
          static_cast<unsigned>(rest % 60)};
}

// Appends unsigned decimal digits of `value` to the file name being made in `name`.
size_t appendNumber(char* name, size_t at, uint64_t value, int width) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count < width) digits[count++] = '0';
  while (count > 0 && at + 1 < kNameBytes) name[at++] = digits[--count];
  // The loop's bound kept a byte for this terminator, so a name that grows too long is cut but
  // still ends properly.
  name[at] = '\0';
  return at;
}

// Like appendNumber(), returns the index of the terminator, where the next piece of the name goes.
size_t appendText(char* name, size_t at, const char* text) {
  while (*text != '\0' && at + 1 < kNameBytes) name[at++] = *text++;
  name[at] = '\0';
  return at;
}

// Creates the report file, "<name>-YYYY-MM-DD-HHMMSS.ips" (a number added when taken).
int createReport(const Civil& when) {
  char file[kNameBytes];
  // A second report for the same second gets "-1" before the extension, a third "-2", up to "-99".
  // When all 100 names are taken the result is -1 and no report is written.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    size_t at = appendText(file, 0, handlerState->name);
    at = appendText(file, at, "-");
    at = appendNumber(file, at, static_cast<uint64_t>(when.year), 4);
    at = appendText(file, at, "-");
    at = appendNumber(file, at, when.month, 2);
    at = appendText(file, at, "-");
    at = appendNumber(file, at, when.day, 2);
    at = appendText(file, at, "-");
    at = appendNumber(file, at, when.hour, 2);
    at = appendNumber(file, at, when.minute, 2);
    at = appendNumber(file, at, when.second, 2);
    if (attempt > 0) {
      at = appendText(file, at, "-");
      at = appendNumber(file, at, attempt, 0);
    }
    appendText(file, at, ".ips");
    // O_EXCL makes creation fail on an existing name, so no earlier report is overwritten. The
    // name is relative to the folder opened at install, so no full path is needed here.
    const int descriptor = ::openat(handlerState->folder, file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Only a taken name is worth another try; any other error goes straight back to the caller.
    if (descriptor >= 0 || errno != EEXIST) return descriptor;
  }
  return -1;
}

// Leaves `at` on the first character that is not a lower-case hex digit, so the caller can check
// the separator. Without any digit the value is 0.
uintptr_t parseHex(const char*& at) {
  uintptr_t value = 0;
  for (;; ++at) {
    const char c = *at;
    if (c >= '0' && c <= '9')
      value = value * 16 + static_cast<uintptr_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      value = value * 16 + static_cast<uintptr_t>(c - 'a' + 10);
    else
      return value;
  }
}

// One line of /proc/self/maps: "start-end perms offset dev inode   path".
void takeMapping(const char* line) {
  const char* at = line;
  const uintptr_t start = parseHex(at);
  if (*at++ != '-') return;
  const uintptr_t end = parseHex(at);
  if (*at++ != ' ') return;
  // The third permission letter. Code runs only from executable ranges, so keeping the others
  // would just fill the table. The tests before it stop at the end of a short line.
  const bool executable = at[0] != '\0' && at[1] != '\0' && at[2] == 'x';
  while (*at != ' ' && *at != '\0') ++at;
  if (*at++ != ' ') return;
  const uintptr_t offset = parseHex(at);
  // Skip the device and the inode to the path.
  for (int field = 0; field < 2; ++field) {
    while (*at == ' ') ++at;
    while (*at != ' ' && *at != '\0') ++at;
  }
  while (*at == ' ') ++at;
  // Memory without a path is left out, while bracketed kernel names such as [vdso] are kept.
  if (!executable || (*at != '/' && *at != '[')) return;
  // Only the module's own name: a folder could name the user.
  const char* base = at;
  for (const char* c = at; *c != '\0'; ++c)
    if (*c == '/') base = c + 1;
  // The ranges of one module share an entry found by name. Entries keep the order of first
  // appearance, and the indexes written into the report rely on that order.
  int image = 0;
  while (image < handlerState->imageCount && std::strcmp(handlerState->images[image], base) != 0) ++image;
  if (image == handlerState->imageCount) {
    if (handlerState->imageCount == kMaxImages) return;
    size_t n = 0;
    for (; base[n] != '\0' && n + 1 < kNameBytes; ++n) handlerState->images[image][n] = base[n];
    handlerState->images[image][n] = '\0';
    // Where the start of the module's file would lie in memory: a range starting at 0x7f0000028000
    // with file offset 0x28000 gives 0x7f0000000000.
    handlerState->imageBases[image] = start - offset;
    ++handlerState->imageCount;
  }
  if (handlerState->mappingCount == kMaxMappings) return;
  handlerState->mappings[handlerState->mappingCount++] = {start, end, offset, image};
}

// Reads the list in blocks and passes each finished line to takeMapping(); `length` outlives a
// block, so a line may span two. If the list could not be opened at install, the seek fails and
// both counts stay 0.
void readMappings() {
  handlerState->mappingCount = 0;
  handlerState->imageCount = 0;
  if (::lseek(handlerState->maps, 0, SEEK_SET) != 0) return;
  size_t length = 0;
  for (;;) {
    const ssize_t got = ::read(handlerState->maps, handlerState->read, sizeof handlerState->read);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t n = 0; n < got; ++n) {
      const char c = handlerState->read[n];
      if (c == '\n') {
        handlerState->line[length] = '\0';
        takeMapping(handlerState->line);
        length = 0;
      } else if (length + 1 < sizeof handlerState->line) {
        // What does not fit is skipped up to the newline, and one byte stays free for the
        // terminator.
        handlerState->line[length++] = c;
      }
    }
  }
}

// The instruction pointer the kernel saved when the signal arrived, or 0 without a context or on a
// processor not listed here.
uintptr_t faultingAddress(void* context) {
  const auto* machine = static_cast<const ucontext_t*>(context);
  if (machine == nullptr) return 0;
#if defined(__x86_64__)
  return static_cast<uintptr_t>(machine->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(machine->uc_mcontext.pc);
#else
  return 0;
#endif
}

// Needs the ranges from readMappings(). An address is written as an offset into its module's file,
// which does not depend on where the module was loaded: 0x7f0000028123 in a range starting at
// 0x7f0000028000 with offset 0x28000 gives 0x28123, written in decimal as 164131. An address in no
// known range is written as it is.
void putFrame(uintptr_t address) {
  put("{");
  for (int n = 0; n < handlerState->mappingCount; ++n) {
    const Mapping& mapping = handlerState->mappings[n];
    if (address < mapping.start || address >= mapping.end) continue;
    put("\"imageIndex\":");
    putUnsigned(static_cast<uint64_t>(mapping.image));
    put(",\"imageOffset\":");
    putUnsigned(address - mapping.start + mapping.offset);
    put("}");
    return;
  }
  put("\"address\":");
  putUnsigned(address);
  put("}");
}

void writeReport(int signal, const siginfo_t* info, void* context) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const Civil when = civilOf(now.tv_sec);
  handlerState->descriptor = createReport(when);
  // Without a file there is nothing to write, and the caller goes on to end the process.
  if (handlerState->descriptor < 0) return;
  handlerState->used = 0;

  // Ends inside the open timestamp string that install() began; the text below fills in the time
  // and closes both string and object.
  put(handlerState->header);
  putUnsigned(static_cast<uint64_t>(when.year), 10, 4);
  put("-");
  putUnsigned(when.month, 10, 2);
  put("-");
  putUnsigned(when.day, 10, 2);
  put(" ");
  putUnsigned(when.hour, 10, 2);
  put(":");
  putUnsigned(when.minute, 10, 2);
  put(":");
  putUnsigned(when.second, 10, 2);
  put(".");
  // Hundredths of a second, cut and not rounded: 987654321 ns gives 98.
  putUnsigned(static_cast<uint64_t>(now.tv_nsec / 10000000), 10, 2);
  put(" +0000\"}\n");

  // Has to run before the frames are written, since putFrame() looks addresses up in these ranges
  // and the image list at the end comes from the same pass.
  readMappings();
  const int count = ::backtrace(handlerState->frames, kMaxFrames);
  // The handler's own frames come first; the crash begins at the interrupted instruction.
  const uintptr_t fault = faultingAddress(context);
  // Stays 0 when no frame equals the interrupted instruction; the handler's own frames are then
  // kept rather than losing the trace.
  int first = 0;
  for (int n = 0; n < count; ++n) {
    if (reinterpret_cast<uintptr_t>(handlerState->frames[n]) == fault) {
      first = n;
      break;
    }
  }

  put("{\"exception\":{\"type\":");
  putString(signalName(signal));
  put(",\"signal\":");
  putString(signalName(signal));
  if (info != nullptr) {
    put(",\"code\":");
    // Signed, because Linux gives signals sent with raise() or tgkill() a negative code.
    putSigned(info->si_code);
    // Only a fault the kernel raised has an address; a signal sent by a process has none.
    if (info->si_code > 0 && signal != SIGABRT) {
      put(",\"address\":");
      putUnsigned(reinterpret_cast<uintptr_t>(info->si_addr));
    }
  }
  put("},\"termination\":{\"namespace\":\"SIGNAL\",\"code\":");
  putUnsigned(static_cast<uint64_t>(signal));
  put(",\"indicator\":\"");
  put(signalWords(signal));
  put(": ");
  putUnsigned(static_cast<uint64_t>(signal));
  // The crashing thread is the only one listed, so its index is 0.
  put("\"},\"faultingThread\":0,\"threads\":[{\"triggered\":true,\"frames\":[");
  for (int n = first; n < count; ++n) {
    if (n > first) put(",");
    putFrame(reinterpret_cast<uintptr_t>(handlerState->frames[n]));
  }
  put("]}],\"usedImages\":[");
  for (int n = 0; n < handlerState->imageCount; ++n) {
    if (n > 0) put(",");
    put("{\"name\":");
    putString(handlerState->images[n]);
    put(",\"base\":");
    putUnsigned(handlerState->imageBases[n]);
    put("}");
  }
  put("]}\n");
  // The last, partly filled buffer reaches the file only through this call, so it must come before
  // the sync and the close.
  flushOut();
  ::fsync(handlerState->descriptor);
  ::close(handlerState->descriptor);
}

void onFatalSignal(int signal, siginfo_t* info, void* context) {
  // One report per process: a second thread that crashes meanwhile waits for the first
  // to end the process.
  if (handlerEntered.exchange(true)) {
    // pause() returns after a handled signal, hence the loop.
    for (;;) ::pause();
  }
  const int saved = errno;
  writeReport(signal, info, context);
  errno = saved;
  // Then the signal does what it would have done: the process ends by it.
  struct sigaction fallback {};
  // The signal is blocked while its handler runs, so the raise() below stays pending and takes the
  // default action once the handler returns.
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

}  // namespace

std::string folder() { return Folders::stateHome() + "/Vantrel/DiagnosticReports"; }

bool install(const std::string& reports, const Identity& identity) {
  // Later calls change nothing: the first folder and identity stay in force.
  if (handlerState != nullptr) return true;
  std::error_code error;
  const std::filesystem::path path(reports);
  std::filesystem::create_directories(path, error);
  if (error) return false;
  // Only the user reads the reports.
  ::chmod(reports.c_str(), 0700);
  const int folderDescriptor = ::open(reports.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderDescriptor < 0) return false;

  auto* state = new CrashState;  // lives as long as the process
  state->folder = folderDescriptor;
  // A failure here is tolerated: reports are still written, with bare addresses and an empty image
  // list.
  state->maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  // Copies one byte less than the zeroed array holds, so a long name is cut but stays terminated.
  std::strncpy(state->name, identity.name.c_str(), kNameBytes - 1);

  utsname system{};
  std::string osVersion = "Linux";
  if (::uname(&system) == 0) osVersion = std::string(system.sysname) + " " + system.release;
  // Everything but the time is known now; the handler only adds the time.
  std::string header = nlohmann::json{
      {"app_name", identity.name},
      {"bundleID", identity.identifier},
      {"app_version", identity.version},
      {"build_version", identity.version},
      {"os_version", osVersion},
      {"procName", identity.program},
      {"bug_type", "309"}}.dump();
  // Takes off the closing brace and leaves a timestamp string open for the handler:
  // {"bug_type":"309"} becomes {"bug_type":"309","timestamp":" at this point.
  header.pop_back();
  header += ",\"timestamp\":\"";
  // A header cut in the middle would not parse, so one that does not fit gives way to a minimal
  // one. That one names no bundle, which isOwn() accepts.
  if (header.size() >= sizeof state->header) header = "{\"bug_type\":\"309\",\"timestamp\":\"";
  std::strncpy(state->header, header.c_str(), sizeof state->header - 1);

  // backtrace() loads its unwinder on first use, which the handler must not do.
  void* warmUp[2];
  ::backtrace(warmUp, 2);

  // A stack overflow leaves no stack for the handler: it runs on a stack of its own.
  // Kept for the rest of the process, where the kernel points.
  static const std::unique_ptr<char[]> space(new char[kStackBytes]);
  stack_t alternate{};
  alternate.ss_sp = space.get();
  alternate.ss_size = kStackBytes;
  ::sigaltstack(&alternate, nullptr);

  // Must come before the handlers are registered, because they use the pointer without testing it.
  handlerState = state;
  struct sigaction action {};
  action.sa_sigaction = onFatalSignal;
  // SA_SIGINFO passes the fault's details and the saved registers. SA_ONSTACK uses the alternate
  // stack where the thread has one; other threads run the handler on their own stack.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
  return true;
}

double modified(const std::string& path) {
  struct stat status {};
  // The lowest double is never greater than `since`, so newest() passes over a file whose time
  // cannot be read.
  if (::stat(path.c_str(), &status) != 0) return std::numeric_limits<double>::lowest();
  return static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
}

bool isOwn(const std::string& path, const std::optional<std::string>& identifier) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  // The header line written here comes from a 2048-byte buffer plus the time, so this much holds
  // it whole. A longer line from elsewhere would be cut, fail to parse and count as our own.
  std::string head(8192, '\0');
  size_t got = 0;
  while (got < head.size()) {
    const ssize_t read = ::read(descriptor, head.data() + got, head.size() - got);
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) break;
    got += static_cast<size_t>(read);
  }
  ::close(descriptor);
  head.resize(got);
  const auto begin = head.find_first_not_of('\n');
  if (begin == std::string::npos) return true;
  const auto end = head.find('\n', begin);
  const auto header =
      nlohmann::json::parse(head.substr(begin, end == std::string::npos ? end : end - begin), nullptr, false);
  // Parsing runs without exceptions: broken JSON yields a discarded value, which is no object and
  // ends up here.
  if (!header.is_object()) return true;
  const auto bundle = header.find("bundleID");
  if (bundle == header.end() || !bundle->is_string()) return true;
  // Without an identifier to compare, a report that does name a bundle is not ours.
  return identifier && bundle->get<std::string>() == *identifier;
}

std::optional<std::string> newest(const std::string& reports, const std::string& name,
                                  const std::optional<std::string>& identifier, double since) {
  std::error_code error;
  std::filesystem::directory_iterator entries(reports, error);
  if (error) return std::nullopt;
  std::vector<std::pair<double, std::string>> found;
  for (const auto& entry : entries) {
    const std::string file = entry.path().filename().string();
    // At least one character must follow the separator. For the name "App",
    // "App-2024-01-02-030405.ips" passes, while "AppHelper-2024-01-02-030405.ips" fails at the
    // separator test below.
    if (file.size() <= name.size() + 1 || file.compare(0, name.size(), name) != 0) continue;
    if (file[name.size()] != '-' && file[name.size()] != '_') continue;
    if (entry.path().extension() != ".ips") continue;
    const double when = modified(entry.path().string());
    if (when > since) found.emplace_back(when, entry.path().string());
  }
  // Newest first; of two equally old, the later name (a later number of the same second).
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a > b; });
  // isOwn() opens and parses a file, so it runs from the newest down and stops at the first match.
  for (const auto& [when, path] : found)
    if (isOwn(path, identifier)) return path;
  return std::nullopt;
}

std::string frameLine(const nlohmann::json& frame, const nlohmann::json& images) {
  std::string image = "?";
  const auto index = frame.find("imageIndex");
  if (index != frame.end() && index->is_number_integer() && images.is_array()) {
    // An index that is negative or past the end leaves the image as "?".
    const auto position = index->get<std::int64_t>();
    if (position >= 0 && static_cast<std::uint64_t>(position) < images.size()) {
      const auto& entry = images[static_cast<size_t>(position)];
      if (entry.is_object()) {
        const auto name = entry.find("name");
        if (name != entry.end() && name->is_string()) image = name->get<std::string>();
      }
    }
  }
  const auto symbol = frame.find("symbol");
  // A symbol wins over the offset. The handler above writes no symbols, so its frames take the
  // path below: offset 164131 in libc.so.6 becomes "libc.so.6 +0x28123".
  if (symbol != frame.end() && symbol->is_string()) return image + " " + symbol->get<std::string>();
  std::uint64_t offset = 0;
  const auto found = frame.find("imageOffset");
  if (found != frame.end() && found->is_number_unsigned()) offset = found->get<std::uint64_t>();
  char place[32];
  std::snprintf(place, sizeof place, "+0x%llx", static_cast<unsigned long long>(offset));
  return image + " " + place;
}

std::optional<nlohmann::json> summary(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream read;
  read << file.rdbuf();
  const std::string text = read.str();
  const auto begin = text.find_first_not_of('\n');
  if (begin == std::string::npos) return std::nullopt;
  const auto end = text.find('\n', begin);
  // A file that stops right after its header line has no body and gives no summary.
  if (end == std::string::npos || end + 1 == text.size()) return std::nullopt;
  const auto header = nlohmann::json::parse(text.substr(begin, end - begin), nullptr, false);
  const auto body = nlohmann::json::parse(text.substr(end + 1), nullptr, false);
  if (!header.is_object() || !body.is_object()) return std::nullopt;

  auto result = nlohmann::json::object();
  for (const char* key : {"app_version", "build_version", "os_version", "timestamp", "bug_type"})
    if (header.contains(key)) result[key] = header[key];
  if (body.contains("exception")) result["exception"] = body["exception"];
  if (const auto termination = body.find("termination"); termination != body.end() && termination->is_object()) {
    auto kept = nlohmann::json::object();
    for (const char* key : {"indicator", "namespace", "code"})
      if (termination->contains(key)) kept[key] = (*termination)[key];
    result["termination"] = kept;
  }
  if (body.contains("asi")) result["asi"] = body["asi"];

  // Gives the array under `key` only when its items are all objects; one stray item empties the
  // whole list. The code below can therefore look up keys in an item without checking its type
  // first.
  const auto listOfObjects = [&body](const char* key) {
    auto list = nlohmann::json::array();
    const auto found = body.find(key);
    if (found == body.end() || !found->is_array()) return list;
    for (const auto& item : *found)
      if (!item.is_object()) return nlohmann::json::array();
    return *found;
  };
  const auto images = listOfObjects("usedImages");
  const auto threads = listOfObjects("threads");
  // A body that names no faulting thread is read as meaning the first one.
  std::int64_t faulting = 0;
  if (const auto found = body.find("faultingThread"); found != body.end() && found->is_number_integer())
    faulting = found->get<std::int64_t>();
  // An index outside the list leaves "frames" out, while the rest of the summary is still
  // returned.
  if (faulting >= 0 && static_cast<std::uint64_t>(faulting) < threads.size()) {
    const auto& thread = threads[static_cast<size_t>(faulting)];
    const auto frames = thread.find("frames");
    const bool objects = frames != thread.end() && frames->is_array() &&
                         std::all_of(frames->begin(), frames->end(), [](const auto& f) { return f.is_object(); });
    // An empty but valid list still gives "frames" as an empty array, unlike a malformed one,
    // which leaves the key out.
    if (objects) {
      auto lines = nlohmann::json::array();
      for (size_t n = 0; n < frames->size() && n < kSummaryFrames; ++n)
        lines.push_back(frameLine((*frames)[n], images));
      result["frames"] = lines;
    }
  }
  return result;
}

}  // namespace vantrel::CrashReports
