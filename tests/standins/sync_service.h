// Starts the loopback slide-sync stand-in (sync_service.py) for a test and talks to its
// control endpoints.
#pragma once

#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

// The environment this process hands on to the spawned interpreter.
extern char** environ;

namespace vt::test {

// Owns the interpreter process from construction to destruction. The constructor returns only once
// the service has printed its port.
class SyncService {
 public:
  explicit SyncService(const std::string& script) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes into the pipe, and the child does not keep the read end.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Debian's interpreter directly: a version-manager shim on the PATH is slow to start.
    std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    char* argv[] = {python.data(), const_cast<char*>(script.c_str()), const_cast<char*>("--port"),
                    const_cast<char*>("0"), nullptr};
    int rc = posix_spawnp(&pid_, python.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The write end is closed here so that the read below meets end-of-file if the child exits
    // without printing a line.
    close(out[1]);
    if (rc != 0) throw std::runtime_error("cannot start the sync stand-in");
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    port_ = std::stoi(line);
  }
  // Asks the child to end, then reaps it so that no zombie is left.
  ~SyncService() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  // Copying is deleted because two copies would signal and wait for the same process.
  SyncService(const SyncService&) = delete;
  SyncService& operator=(const SyncService&) = delete;

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void queue(const nlohmann::json& answer) { post("/_control/queue", answer.dump()); }
  void set_default(const nlohmann::json& answer) { post("/_control/default", answer.dump()); }
  void reset() { post("/_control/reset", "{}"); }
  nlohmann::json requests() {
    return nlohmann::json::parse(request("GET", "/_control/requests", ""));
  }

 private:
  static size_t collect(char* data, size_t size, size_t n, void* user) {
    // Returning the full count keeps the transfer going; curl aborts it when a callback returns
    // fewer bytes.
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
  }
  void post(const std::string& path, const std::string& body) { request("POST", path, body); }
  std::string request(const std::string& method, const std::string& path, const std::string& body) {
    CURL* curl = curl_easy_init();
    std::string out;
    std::string url = base_url() + path;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
    // No proxy from the environment may reroute these loopback requests.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    if (method == "POST") {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
    }
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    // Only transport failures throw here; an HTTP error status still returns its body.
    if (rc != CURLE_OK) throw std::runtime_error("control request failed: " + path);
    return out;
  }

  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace vt::test
