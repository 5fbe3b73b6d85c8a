#include "picture_decoder/lockdown.hpp"

#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace orvelle {
namespace {

std::unexpected<std::string> failed(const char* what, int error) {
  return std::unexpected(std::string(what) + ": " + std::strerror(error));
}

rlim_t cpu_seconds() {
#ifdef ORVELLE_TEST_HOOKS
  // Tests reach the limit in a second rather than twenty.
  if (const char* shorter = std::getenv("ORVELLE_PICTURE_CPU_SECONDS")) return std::strtoul(shorter, nullptr, 10);
#endif
  return kDecoderCpuSeconds;
}

}  // namespace

std::expected<void, std::string> limit_resources() {
  struct Limit {
    int resource;
    rlim_t value;
  } limits[] = {
      {RLIMIT_AS, kDecoderMemoryBytes},
      // The soft limit sends SIGXCPU, which ends the process; the hard one a second later SIGKILL.
      {RLIMIT_CPU, cpu_seconds()},
      {RLIMIT_CORE, 0},
      {RLIMIT_FSIZE, 0},
  };
  for (const Limit& limit : limits) {
    rlimit value{limit.value, limit.resource == RLIMIT_CPU ? limit.value + 1 : limit.value};
    if (setrlimit(limit.resource, &value) != 0) return failed("setrlimit", errno);
  }
  // No core dump of a process that held a stranger's bytes, and no way to gain privileges.
  if (prctl(PR_SET_DUMPABLE, 0) != 0) return failed("PR_SET_DUMPABLE", errno);
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return failed("PR_SET_NO_NEW_PRIVS", errno);
  return {};
}

std::expected<void, std::string> forbid_system_access() {
  std::unique_ptr<void, decltype(&seccomp_release)> filter(seccomp_init(SCMP_ACT_KILL_PROCESS), seccomp_release);
  if (!filter) return std::unexpected("seccomp_init");
  int denied[] = {SCMP_SYS(open), SCMP_SYS(openat), SCMP_SYS(openat2), SCMP_SYS(creat), SCMP_SYS(socket),
                  SCMP_SYS(socketpair)};
  // Message catalogues and the like are looked up lazily: such a lookup fails, the decoding goes on.
  for (int call : denied)
    if (int error = seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(EACCES), call, 0); error != 0)
      return failed("seccomp_rule_add", -error);
  int allowed[] = {SCMP_SYS(read),         SCMP_SYS(write),       SCMP_SYS(close),     SCMP_SYS(fstat),
                   SCMP_SYS(newfstatat),   SCMP_SYS(lseek),       SCMP_SYS(brk),       SCMP_SYS(munmap),
                   SCMP_SYS(mremap),       SCMP_SYS(madvise),     SCMP_SYS(futex),     SCMP_SYS(exit),
                   SCMP_SYS(exit_group),   SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask),
                   SCMP_SYS(getpid),       SCMP_SYS(gettid),      SCMP_SYS(tgkill),    SCMP_SYS(clock_gettime),
                   SCMP_SYS(clock_nanosleep), SCMP_SYS(getrandom), SCMP_SYS(sched_yield)};
  for (int call : allowed)
    if (int error = seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, call, 0); error != 0)
      return failed("seccomp_rule_add", -error);
  // Memory, never executable: no code arrives after the decoders are loaded.
  for (int call : {SCMP_SYS(mmap), SCMP_SYS(mprotect)})
    if (int error = seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, call, 1, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
        error != 0)
      return failed("seccomp_rule_add", -error);
  if (int error = seccomp_load(filter.get()); error != 0) return failed("seccomp_load", -error);
  return {};
}

}  // namespace orvelle
