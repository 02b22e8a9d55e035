// Runs an action in a child process with a time-out, for tests of readers
// that must neither block nor fill memory whatever they are given.  The
// child runs the action, writes the text it returns through a pipe and
// exits; the parent waits at most `limit`, kills a child that is still
// running, and reports how long it took and how far the child's resident
// memory grew beyond what it had when it was forked.  State that the action
// changes (singletons, the transducer store) dies with the child.
#ifndef WEXANLU_TESTS_COMMON_BOUNDED_RUN_H
#define WEXANLU_TESTS_COMMON_BOUNDED_RUN_H

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <fstream>
#include <functional>
#include <string>

struct bounded_run_result {
  bool finished = false;  // the child ended by itself within the limit
  std::string text;       // what the action returned
  double seconds = 0.0;   // until the child ended or was killed
  long rss_growth_kb = 0; // the child's peak resident memory (KiB) above
                          // the parent's at the fork
};

// The resident memory of this process, in KiB.
inline long resident_kb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    status.ignore(1 << 16, '\n');
  }
  return 0;
}

// The text of what `action` throws, or what it returns.
inline bounded_run_result run_bounded(const std::function<std::string()>& action,
                                      std::chrono::milliseconds limit) {
  bounded_run_result result;
  int fds[2];
  if (::pipe(fds) != 0) return result;
  const long rss_at_fork = resident_kb();
  const auto begin = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return result;
  }
  if (child == 0) {
    ::close(fds[0]);
    std::string text;
    try {
      text = action();
    } catch (const std::exception& e) {
      text = e.what();
    } catch (...) {
      text = "unknown exception";
    }
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  const auto deadline = begin + limit;
  bool ended = false;
  char buffer[4096];
  while (!ended) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      result.text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      ended = true;  // the child closed the pipe: it is exiting
    }
  }
  ::close(fds[0]);
  if (!ended) ::kill(child, SIGKILL);
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  result.finished = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  result.rss_growth_kb = usage.ru_maxrss - rss_at_fork;
  return result;
}

#endif  // WEXANLU_TESTS_COMMON_BOUNDED_RUN_H
