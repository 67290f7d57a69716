// An application handle that records every event it is asked to send.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/commands/dispatch.h"
#include "backend/jobs/app_handle.h"

namespace vt::test {

struct SentEvent {
  std::string name;
  std::string payload;
  bool operator==(const SentEvent&) const = default;
};

class RecordingApp : public backend::AppHandle {
 public:
  Status emit(std::string_view event, std::string_view payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::string(payload)});
    if (fail_emit) return Error("emit failed");
    return {};
  }
  backend::AppVersion version() const override { return app_version; }
  std::optional<std::filesystem::path> documents_dir() const override { return documents; }

  std::vector<SentEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Payloads of the events with this name, in order.
  std::vector<std::string> payloads(const std::string& name) {
    std::vector<std::string> out;
    for (const SentEvent& e : events()) {
      if (e.name == name) out.push_back(e.payload);
    }
    return out;
  }

  backend::AppVersion app_version{0, 1, 0, "", ""};
  std::optional<std::filesystem::path> documents;
  bool fail_emit = false;

 private:
  std::mutex mutex_;
  std::vector<SentEvent> events_;
};

// Dispatches one command and waits for its one answer (long commands answer from another
// thread). A missing answer after `limit` fails the wait rather than hanging the test.
inline std::optional<backend::Answer> call(const std::string& name, const nlohmann::json& args,
                                           std::shared_ptr<RecordingApp> app,
                                           std::chrono::seconds limit = std::chrono::seconds(120)) {
  auto answered = std::make_shared<std::promise<backend::Answer>>();
  auto count = std::make_shared<std::atomic<int>>(0);
  std::future<backend::Answer> future = answered->get_future();
  backend::dispatch_command(
      name, args,
      [answered, count](backend::Answer answer) {
        if (count->fetch_add(1) == 0) answered->set_value(std::move(answer));
      },
      app);
  if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return future.get();
}

}  // namespace vt::test
