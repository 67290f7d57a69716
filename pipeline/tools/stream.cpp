#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "pipeline/core/text.h"
#include "pipeline/tools/run_internal.h"
#include "pipeline/tools/tools.h"
#include "platform/platform.h"

namespace vt {
namespace fs = std::filesystem;

namespace {

constexpr size_t kReadSize = 4096;
constexpr size_t kTailLines = 40;

// Unbounded first-in-first-out channel of lines with several senders and one receiver; it
// closes when the last sender has finished.
class LineChannel {
 public:
  explicit LineChannel(int senders) : senders_(senders) {}

  void send(std::string line) {
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(line));
    }
    ready_.notify_one();
  }

  void sender_done() {
    {
      std::lock_guard lock(mutex_);
      --senders_;
    }
    ready_.notify_one();
  }

  // The next line, or none once the channel is closed and drained.
  std::optional<std::string> receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !lines_.empty() || senders_ == 0; });
    if (lines_.empty()) return std::nullopt;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> lines_;
  int senders_;
};

// Sends the lines of one stream into the channel; a last piece without a line end is sent even
// when it trims to nothing.
void pipe_reader(platform::PipeReader pipe, LineChannel& channel) {
  tools_internal::LineSplitter splitter;
  char buffer[kReadSize];
  const auto send = [&](std::string line) { channel.send(std::move(line)); };
  for (;;) {
    const long n = pipe.read(buffer, sizeof buffer);
    if (n <= 0) break;
    splitter.feed(std::string_view(buffer, static_cast<size_t>(n)), send);
  }
  if (std::optional<std::string> last = splitter.finish()) channel.send(std::move(*last));
}

// Runs pipe_reader on its own thread and marks the sender finished however the reader ends.
std::jthread start_reader(platform::PipeReader pipe, LineChannel& channel) {
  return std::jthread([pipe = std::move(pipe), &channel]() mutable {
    try {
      pipe_reader(std::move(pipe), channel);
    } catch (...) {
      // A reader that fails ends its stream early; the run goes on with what arrived.
    }
    channel.sender_done();
  });
}

}  // namespace

namespace tools_internal {

void LineSplitter::feed(std::string_view bytes, const std::function<void(std::string line)>& emit) {
  pending_.append(bytes);
  size_t start = 0;
  for (;;) {
    const size_t end = pending_.find_first_of("\r\n", start);
    if (end == std::string::npos) break;
    std::string line(trim_whitespace(
        platform::utf8_lossy(std::string_view(pending_).substr(start, end - start))));
    if (!line.empty()) emit(std::move(line));
    start = end + 1;
  }
  pending_.erase(0, start);
}

std::optional<std::string> LineSplitter::finish() {
  if (pending_.empty()) return std::nullopt;
  std::string last(trim_whitespace(platform::utf8_lossy(pending_)));
  pending_.clear();
  return last;
}

}  // namespace tools_internal

Result<StreamedRun> run_tool_streaming(const fs::path& program,
                                       const std::vector<std::string>& args,
                                       const std::optional<fs::path>& cwd,
                                       const LineCallback& on_line) {
  Command command = hidden_command(program);
  command.args = args;
  command.cwd = cwd;
  return run_command_streaming(command, on_line);
}

Result<StreamedRun> run_command_streaming(const Command& command, const LineCallback& on_line) {
  platform::ChildProcess child;
  const platform::ProcessSpec spec =
      tools_internal::process_spec(command, platform::StdinMode::inherit);
  if (int rc = platform::spawn_process(spec, child))
    return tools_internal::spawn_error(command.program, rc);

  LineChannel channel(2);
  std::jthread readers[2];
  platform::PipeReader* pipes[2] = {&child.stdout_pipe, &child.stderr_pipe};
  std::optional<Error> thread_error;
  for (int i = 0; i < 2; ++i) {
    try {
      readers[i] = start_reader(std::move(*pipes[i]), channel);
    } catch (const std::system_error& e) {
      // Without a reader the stream is closed, so the program cannot block on it.
      pipes[i]->close();
      channel.sender_done();
      if (!thread_error) thread_error = Error(e.what()).context(tools_internal::kThreadError);
    }
  }

  std::deque<std::string> tail;
  while (std::optional<std::string> line = channel.receive()) {
    if (on_line) on_line(*line);
    if (tail.size() == kTailLines) tail.pop_front();
    tail.push_back(std::move(*line));
  }
  for (std::jthread& reader : readers) {
    if (reader.joinable()) reader.join();
  }

  platform::ExitStatus status;
  if (int rc = child.wait(status)) return os_error(rc);
  if (thread_error) return *thread_error;

  StreamedRun run;
  run.success = platform::exit_success(status);
  for (size_t i = 0; i < tail.size(); ++i) {
    if (i > 0) run.tail += '\n';
    run.tail += tail[i];
  }
  return run;
}

}  // namespace vt
