// A program that dies on purpose, the way the first argument says ("null", "abort",
// "overflow"), after installing the crash reports as the application does. The reports go
// to the folder of the second argument.
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/shell/CrashReports.h"

namespace {

// Deep enough to overflow any stack; the frame and the use after the call keep the
// compiler from turning it into a loop.
int descend(int depth) {
  if (depth > 100'000'000) return 0;  // never reached: the stack ends long before
  volatile char frame[512];
  frame[depth % 512] = static_cast<char>(depth);
  return descend(depth + 1) + frame[(depth * 7) % 512];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  vantrel::CrashReports::Identity identity{"Vantrel", "app.vantrel.Vantrel", "1.2.3", "crash_child"};
  if (!vantrel::CrashReports::install(argv[2], identity)) return 3;
  const std::string how = argv[1];
  if (how == "null") {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
  } else if (how == "abort") {
    std::abort();
  } else if (how == "overflow") {
    return descend(0);
  }
  return 0;
}
