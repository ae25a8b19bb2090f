/*
 * Gives the update tests a real HTTPS update service on loopback. Once per suite it builds a
 * scratch folder, a test certificate authority and two minisign key pairs, then starts a Python
 * service that answers from scenario files in a shared folder. Tests write scenarios and bodies
 * into that folder, build URLs from the port the service printed, sign payloads with the real
 * minisign tool and read back the requests the service logged. All state is static, so every test
 * in the suite shares one service and one set of keys, and SetUpTestSuite must have run before any
 * helper is used.
 */
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "update/key_encoding.hpp"
#include "update/update_check.hpp"
#include "updater_test_support.hpp"

// Passed to posix_spawnp so the service inherits this process's environment, including the CA
// variable set earlier in suite set-up.
extern char** environ;

namespace vh::update {

namespace fs = std::filesystem;
using test::read_text;
using test::run;
using test::shell_quote;

// The update service fixture on loopback, its certificate authority and two minisign key pairs,
// shared by the whole suite.
class UpdateService : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new test::ScratchDir();
    scenarios_ = root_->path() / "scenarios";
    fs::create_directory(scenarios_);
    const std::string fixtures = VH_FIXTURES_DIR "/update_service";
    // Creates the certificate files under root/tls that the CA variable below and the service's
    // --cert and --key options point at.
    ASSERT_EQ(run("bash " + shell_quote(fixtures + "/make_test_ca.sh") + " " +
                  shell_quote((root_->path() / "tls").string())),
              0);
    ::setenv("VARNHOLT_EXTRA_CA_FILE", (root_->path() / "tls/ca.pem").c_str(), 1);
    // -W makes key pairs without a password, so signing later needs no input; pubkey() exposes
    // only "main", and "other" serves the wrong-key cases.
    for (const char* key : {"main", "other"}) {
      ASSERT_EQ(run("minisign -G -W -p " + shell_quote(path(std::string(key) + ".pub")) + " -s " +
                    shell_quote(path(std::string(key) + ".sec")) + " >/dev/null"),
                0);
    }
    start_service(fixtures + "/update_service.py");
  }

  static void TearDownTestSuite() {
    // Each handle is released only if start_service got that far: a failed assertion there leaves
    // the defaults of -1.
    if (service_input_ >= 0) ::close(service_input_);
    if (service_pid_ > 0) {
      ::kill(service_pid_, SIGTERM);
      ::waitpid(service_pid_, nullptr, 0);
    }
    delete root_;
    root_ = nullptr;
  }

  // Spawns the service with its stdin and stdout on pipes, keeps the stdin write end open for the
  // rest of the suite and reads only the first line of output to learn the port.
  static void start_service(const std::string& script) {
    int to_child[2];
    int from_child[2];
    ASSERT_EQ(::pipe(to_child), 0);
    ASSERT_EQ(::pipe(from_child), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, the read end of to_child becomes stdin and the write end of from_child becomes
    // stdout, and the parent's ends are closed there so the child holds no copy of them.
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    const std::string tls = (root_->path() / "tls").string();
    std::vector<std::string> words = {"python3", script,
                                      "--dir",   scenarios_.string(),
                                      "--cert",  tls + "/server.pem",
                                      "--key",   tls + "/server.key"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ASSERT_EQ(::posix_spawnp(&service_pid_, "python3", &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    service_input_ = to_child[1];
    FILE* out = ::fdopen(from_child[0], "r");
    ASSERT_NE(out, nullptr);
    // Blocks until the service prints its first line; a line not of the form "PORT n" fails suite
    // set-up, and every later url() call depends on this port.
    ASSERT_EQ(std::fscanf(out, "PORT %d", &port_), 1);
    std::fclose(out);
  }

  static std::string path(const std::string& name) { return (root_->path() / name).string(); }

  static std::string url(const std::string& name) {
    return "https://127.0.0.1:" + std::to_string(port_) + "/" + name;
  }

  // The file is name.json in the shared folder, so writing the same name again replaces the
  // earlier file.
  static void scenario(const std::string& name, const Json& description) {
    test::write_bytes(scenarios_ / (name + ".json"), description.dump());
  }

  static void body_file(const std::string& name, const std::string& bytes) {
    test::write_bytes(scenarios_ / name, bytes);
  }

  // base64 of the .minisig text that the real minisign writes for `bytes` with key `key`.
  static std::string sign(const std::string& bytes, const char* key = "main") {
    // A fresh scratch folder per call means payload.minisig can only come from this signing run.
    test::ScratchDir dir;
    test::write_bytes(dir / "payload", bytes);
    // -t sets the trusted comment to "update"; EXPECT is used instead of ASSERT because ASSERT
    // cannot be used in a function that returns a value.
    EXPECT_EQ(run("minisign -S -s " + shell_quote(path(std::string(key) + ".sec")) + " -m " +
                  shell_quote((dir / "payload").string()) + " -t update >/dev/null"),
              0);
    return base64_encode(read_text(dir / "payload.minisig"));
  }

  static std::string pubkey() { return base64_encode(read_text(path("main.pub"))); }

  // Requests seen by the service since the last call.
  static std::vector<Json> take_requests() {
    // Each line of requests.log is one JSON object; any text after the last newline is not parsed,
    // and the log is removed afterwards so the next call sees only newer requests.
    std::vector<Json> requests;
    const fs::path log = scenarios_ / "requests.log";
    const std::string text = read_text(log);
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
      requests.push_back(Json::parse(text.substr(start, end - start)));
    }
    fs::remove(log);
    return requests;
  }

  // The client is described as version 1.1.3 on linux x86_64, so an offer of 1.1.3 or older means
  // no update.
  static CheckRequest check_request(std::vector<std::string> endpoints) {
    CheckRequest request;
    request.endpoints = std::move(endpoints);
    request.current_version = SemVer::parse("1.1.3").value();
    request.target = "linux";
    request.arch = "x86_64";
    request.platform_key = "linux-x86_64";
    return request;
  }

  // A manifest in the per-platform form, holding only the platform key that check_request uses and
  // a download URL on the same service.
  static Json manifest(const std::string& version, const std::string& download = "installer") {
    return Json{{"version", version},
                {"platforms", {{"linux-x86_64", {{"url", url(download)}, {"signature", "c2ln"}}}}}};
  }

  // root_ owns the scratch folder and is deleted in TearDownTestSuite; the other members keep
  // their defaults until SetUpTestSuite fills them.
  static inline test::ScratchDir* root_ = nullptr;
  static inline fs::path scenarios_;
  static inline pid_t service_pid_ = -1;
  static inline int service_input_ = -1;
  static inline int port_ = 0;
};

// A zip archive made by Python's zipfile from [name, content] pairs (or [name, content, kind]
// triples), in that order.
inline std::string make_zip(const fs::path& dir, const Json& entries) {
  return test::make_zip_bytes(dir, entries.dump());
}

}  // namespace vh::update
