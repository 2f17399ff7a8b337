// A WebSocket peer (tests/support/ws_peer.py) in a child process, and the
// lines it prints, gathered by a reader thread.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class peer_process {
 public:
  explicit peer_process(const std::vector<std::string> &args) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // The peer must never outlive the test, whatever ends the test.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<std::string> all = {"/usr/bin/python3", CV_WS_PEER};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char *> argv;
      for (auto &a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    // Raw reads, not stdio: a FILE blocked in a read would hold its lock
    // against every fflush(NULL) of the test process.
    reader_ = std::thread([this, fd = out[0]] {
      char chunk[65536];
      std::string pending;
      ssize_t n;
      while ((n = read(fd, chunk, sizeof(chunk))) > 0) {
        pending.append(chunk, static_cast<size_t>(n));
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
          std::lock_guard lock(mutex_);
          lines_.push_back(pending.substr(0, end));
          pending.erase(0, end + 1);
          changed_.notify_all();
        }
      }
      close(fd);
    });
    const std::string first = wait_for("PORT ");
    port_ = first.empty() ? 0 : std::stoi(first.substr(5));
  }
  ~peer_process() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
  }

  int port() const { return port_; }
  std::string url(const char *scheme = "ws", const char *host = "127.0.0.1") const {
    return std::string(scheme) + "://" + host + ":" + std::to_string(port_) + "/";
  }

  /** The first line beginning with prefix, waiting up to limit; "" if none came. */
  std::string wait_for(const std::string &prefix,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    std::string found;
    changed_.wait_for(lock, limit, [&] {
      for (const auto &l : lines_)
        if (l.rfind(prefix, 0) == 0) {
          found = l;
          return true;
        }
      return false;
    });
    return found;
  }

  /** Waits until count lines begin with prefix; returns those lines. */
  std::vector<std::string> wait_for_count(const std::string &prefix, size_t count,
                                          std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    std::vector<std::string> found;
    changed_.wait_for(lock, limit, [&] {
      found.clear();
      for (const auto &l : lines_)
        if (l.rfind(prefix, 0) == 0) found.push_back(l);
      return found.size() >= count;
    });
    return found;
  }

  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};
