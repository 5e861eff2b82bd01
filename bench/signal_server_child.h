#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kelo::bench {

// Runs a program with an argument list (no shell) and waits for it; its output
// goes to outFile. The exit code, or -1 when it could not run or was killed.
inline int runProgram(const std::vector<std::string>& args, const std::string& outFile = "/dev/null") {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// kelo-signal's options that raise every per-address limit out of reach. A
// benchmark's clients all come from 127.0.0.1, so the server would count them
// as one address: a viewer asking one host for its seventh session within a
// minute would be refused, and thousands of simulated hosts could not register.
inline std::vector<std::string> loopbackClientLimits() {
  const std::string many = "1000000";
  return {"--connect-limit", many, "--target-limit",  many, "--address-target-limit", many,
          "--register-limit", many, "--request-limit", many, "--hello-limit",          many};
}

// kelo-signal as a child process of a benchmark, on a loopback port of its
// choosing with a throw-away certificate in dir; stopped on destruction. The
// benchmarks read its figures from /proc by pid().
class SignalServerChild {
 public:
  SignalServerChild() = default;
  SignalServerChild(const SignalServerChild&) = delete;
  SignalServerChild& operator=(const SignalServerChild&) = delete;
  ~SignalServerChild() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }

  // Starts binary with the given options beside the listening address, the
  // certificate and the database; true once it says where it listens.
  bool start(const std::string& binary, const std::filesystem::path& dir, const std::vector<std::string>& options) {
    if (runProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                    (dir / "key.pem").string(), "-out", (dir / "cert.pem").string()}) != 0) {
      std::fprintf(stderr, "openssl failed\n");
      return false;
    }
    log_ = (dir / "server.log").string();
    std::vector<std::string> args = {binary, "--listen", "127.0.0.1:0", "--cert", (dir / "cert.pem").string(),
                                     "--key", (dir / "key.pem").string(), "--db", (dir / "devices.sqlite").string()};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      std::fprintf(stderr, "cannot start %s\n", binary.c_str());
      pid_ = 0;
      return false;
    }
    static const std::regex listening("listening on https://127\\.0\\.0\\.1:([0-9]+)/");
    for (int i = 0; i < 200; ++i) {
      std::smatch m;
      const std::string all = log();
      if (std::regex_search(all, m, listening)) {
        port_ = static_cast<unsigned short>(std::stoi(m[1]));
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::fprintf(stderr, "the server did not come up; see %s\n", log_.c_str());
    return false;
  }

  unsigned short port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string log() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  pid_t pid_ = 0;
  unsigned short port_ = 0;
  std::string log_;
};

}  // namespace kelo::bench
