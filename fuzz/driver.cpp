// A fuzz target as a program. Under afl-fuzz it runs persistently: one process takes up to
// kInputsPerProcess inputs from AFL++'s shared memory, one after the other. Outside it, each file
// named on the command line, or standard input when none is, is one input (the form a finding is
// replayed in).
//
// The code is compiled by g++ with -fsanitize-coverage=trace-pc,trace-cmp (CMakeLists.txt): every
// basic block calls __sanitizer_cov_trace_pc below, which records the edge in AFL++'s map, and
// every comparison calls the hooks of AFL++'s runtime (afl-compiler-rt.o, linked in), which feed
// its CmpLog stage. That runtime also provides the fork server, the persistent loop and the test
// cases in shared memory.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "targets.h"

extern "C" {
// AFL++'s runtime.
extern unsigned char* __afl_area_ptr;  // the edge map (a private one until afl-fuzz shares its own)
extern __thread uint32_t __afl_prev_loc[];
extern unsigned char* __afl_fuzz_ptr;  // the current input, when afl-fuzz passes it in shared memory
extern unsigned int* __afl_fuzz_len;
int __afl_persistent_loop(unsigned int max);
void __afl_manual_init();

// Tells the runtime that this program reads its inputs from shared memory.
int __afl_sharedmem_fuzzing = 1;

// One call at the start of every instrumented basic block: the edge from the previous block to this
// one, as AFL++ counts edges (a hash of the two block addresses indexing its 64 KiB map).
__attribute__((no_sanitize("address", "undefined"), no_sanitize_coverage)) void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  const auto here = static_cast<uint32_t>((static_cast<uint64_t>(pc) * 0x9E3779B97F4A7C15ull) >> 48);
  __afl_area_ptr[here ^ __afl_prev_loc[0]]++;
  __afl_prev_loc[0] = here >> 1;
}

// g++ hooks floating-point comparisons too, which CmpLog does not read.
__attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpf(float, float) {}
__attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpd(double, double) {}
}

namespace {

// afl-fuzz looks for these in the program: the first makes it keep one process for many inputs,
// the second start the fork server only once main has called __afl_manual_init.
__attribute__((used)) const char kPersistentSignature[] = "##SIG_AFL_PERSISTENT##";
__attribute__((used)) const char kDeferredSignature[] = "##SIG_AFL_DEFER_FORKSRV##";

// Inputs per process before afl-fuzz starts a fresh one (whatever leaks or grows is dropped then).
constexpr unsigned kInputsPerProcess = 20000;
// The largest input read from standard input.
constexpr std::size_t kMaxInput = 1 << 20;

// The input in a heap block of exactly its size, so that AddressSanitizer reports a read one byte
// past its end (the shared memory it arrives in is larger).
void RunOne(const unsigned char* data, std::size_t size) {
  const std::unique_ptr<char[]> copy(new char[size]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  kestrova::fuzz::KESTROVA_FUZZ_TARGET(std::string_view(copy.get(), size));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2) {
    for (int i = 1; i < argc; ++i) {
      std::ifstream in(argv[i], std::ios::binary);
      const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      RunOne(reinterpret_cast<const unsigned char*>(input.data()), input.size());
    }
    return 0;
  }
  __afl_manual_init();
  // Under afl-fuzz this is now a child of the fork server, stopped between inputs: should the fork
  // server go first, the child goes too rather than stay stopped for good.
  if (std::getenv("__AFL_SHM_ID") != nullptr) ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  while (__afl_persistent_loop(kInputsPerProcess) != 0) {
    if (__afl_fuzz_ptr != nullptr) {
      RunOne(__afl_fuzz_ptr, *__afl_fuzz_len);
      continue;
    }
    // Not under afl-fuzz (or an older one): standard input, once.
    std::string input;
    char buf[1 << 16];
    for (ssize_t n; input.size() < kMaxInput && (n = ::read(STDIN_FILENO, buf, sizeof buf)) > 0;) input.append(buf, n);
    RunOne(reinterpret_cast<const unsigned char*>(input.data()), input.size());
  }
  return 0;
}
