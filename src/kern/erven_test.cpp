#include "kern/erven.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace kavelo::kern {
namespace {

// A child with two descriptors without close-on-exec (as a calling shell
// leaves a pipe) execs a shell that looks at what it got: 0, 1 and 2, and
// neither of the two.
TEST(Erven, AlleenStandaardInvoerUitvoerEnFout) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const int hoog = ::fcntl(p[1], F_DUPFD, 300);
  ASSERT_GE(hoog, 300);
  // Made before fork: the child only calls what is safe there.
  const std::string kijk =
      "[ -e /proc/self/fd/0 ] && [ -e /proc/self/fd/1 ] && [ -e /proc/self/fd/2 ] && ! [ -e "
      "/proc/self/fd/" +
      std::to_string(p[1]) + " ] && ! [ -e /proc/self/fd/" + std::to_string(hoog) + " ]";
  const pid_t kind = ::fork();
  ASSERT_GE(kind, 0);
  if (kind == 0) {
    AlleenStandaardErven();
    if ((::fcntl(p[1], F_GETFD) & FD_CLOEXEC) == 0 || (::fcntl(0, F_GETFD) & FD_CLOEXEC) != 0) ::_exit(2);
    ::execl("/bin/sh", "sh", "-c", kijk.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(p[1]);
  ::close(hoog);
  int status = 0;
  ASSERT_EQ(::waitpid(kind, &status, 0), kind);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: not marked in the child; 1: the exec'd shell still had one";
  // This process is as it was: its own descriptors keep their flags.
  EXPECT_EQ(::fcntl(p[0], F_GETFD) & FD_CLOEXEC, 0);
  ::close(p[0]);
}

}  // namespace
}  // namespace kavelo::kern
