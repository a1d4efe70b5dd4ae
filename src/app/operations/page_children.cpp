#include "app/operations/page_children.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <thread>
#include <vector>

#include "platform/child_process.hpp"
#include "platform/line_splitter.hpp"
#include "platform/os_error.hpp"
#include "platform/utf8.hpp"

namespace vornmcp {

struct PageChildren::Child {
  pid_t pid = 0;
  std::mutex stdin_lock;
  UniqueFd stdin_pipe;
  // Set before the child is reaped, under the table's lock: while it is false the pid still names
  // this child (at worst a zombie), so signalling it cannot hit an unrelated process.
  bool exited = false;
  // The reader has reported the end; its thread can be joined at once.
  bool finished = false;
  std::atomic<bool> released{false};
  std::thread reader;
};

namespace {

SpawnRequest request(const std::filesystem::path& program, std::span<const std::string> arguments,
                     const ChildOptions& options, ChildStreams input) {
  return {.program = program.native(),
          .arguments = arguments,
          .input = input,
          .output = ChildStreams::piped,
          .group = ChildGroup::own_group,
          .working_directory = options.working_directory,
          // A second guard beside stop(): a panel that is killed takes its page's children along.
          // They are started from workers, which live as long as the panel.
          .die_with_panel = true};
}

std::string not_found_text(pid_t pid) { return "child process " + std::to_string(pid) + " not found"; }

}  // namespace

PageChildren::PageChildren(std::filesystem::path executable_dir) : executable_dir_(std::move(executable_dir)) {
  auto stop = make_pipe();
  if (stop) {
    stop_read_ = std::move(stop->first);
    stop_write_ = std::move(stop->second);
  }
}

PageChildren::~PageChildren() {
  stop();
  std::vector<std::thread> readers;
  {
    std::lock_guard guard(mutex_);
    for (auto& [pid, child] : spawned_) readers.push_back(std::move(child->reader));
  }
  for (std::thread& reader : readers) {
    if (reader.joinable()) reader.join();
  }
  std::unique_lock lock(mutex_);
  executions_done_.wait(lock, [this] { return executing_.empty(); });
}

void PageChildren::stop() {
  std::lock_guard guard(mutex_);
  if (stopping_) return;
  stopping_ = true;
  for (auto* table : {&spawned_, &executing_}) {
    for (auto& [pid, child] : *table) {
      if (!child->exited) signal_process_group(pid, SIGKILL);
    }
  }
  if (stop_write_) {
    const char byte = 0;
    [[maybe_unused]] ssize_t ignored = ::write(stop_write_.get(), &byte, 1);
  }
}

std::expected<std::filesystem::path, std::string> PageChildren::resolve(std::string_view program) const {
  if (program != bundled_tool) {
    return std::unexpected("program " + std::string(program) + " is not permitted: only the bundled tool " +
                           std::string(bundled_tool) + " may be run");
  }
  // Without the panel's folder the relative name would be looked up wherever the panel runs.
  if (executable_dir_.empty()) return std::unexpected(std::string("the panel's executable folder is unknown"));
  return executable_dir_ / bundled_tool;
}

ChildExit PageChildren::await_exit(Child& child) {
  // Marked ended while still a zombie: until then its pid cannot name another process.
  const ChildExit exit = wait_for_exit(child.pid, true);
  {
    std::lock_guard guard(mutex_);
    child.exited = true;
  }
  reap(child.pid);
  return exit;
}

std::expected<ChildOutput, std::string> PageChildren::execute(std::string_view program,
                                                              std::span<const std::string> arguments,
                                                              const ChildOptions& options) {
  auto path = resolve(program);
  if (!path) return std::unexpected(path.error());

  auto child = std::make_shared<Child>();
  SpawnedChild started;
  {
    std::lock_guard guard(mutex_);
    if (stopping_) return std::unexpected(std::string("the application is ending"));
    auto made = spawn_child(request(*path, arguments, options, ChildStreams::null_device));
    if (!made) return std::unexpected(made.error());
    started = std::move(*made);
    child->pid = started.pid;
    executing_.emplace(started.pid, child);
  }

  std::string collected[2];
  const PumpEnd end = pump_output(
      started.output.get(), started.error.get(), stop_read_.get(), std::nullopt,
      [&](ChildStream stream, std::string_view chunk) { collected[static_cast<int>(stream)].append(chunk); });
  // What it wrote up to the limit is its answer; it would otherwise block on a full pipe for ever.
  if (end == PumpEnd::flooded) signal_process_group(started.pid, SIGKILL);
  ChildOutput output;
  output.exit = await_exit(*child);
  output.standard_output = utf8::replace_invalid(collected[0]);
  output.standard_error = utf8::replace_invalid(collected[1]);

  std::lock_guard guard(mutex_);
  executing_.erase(child->pid);
  executions_done_.notify_all();
  return output;
}

std::expected<pid_t, std::string> PageChildren::spawn(std::string_view program, std::span<const std::string> arguments,
                                                      const ChildOptions& options, ChildEvents events) {
  auto path = resolve(program);
  if (!path) return std::unexpected(path.error());
  collect_finished();

  std::shared_ptr<Child> earlier;
  pid_t pid = 0;
  {
    std::lock_guard guard(mutex_);
    if (stopping_) return std::unexpected(std::string("the application is ending"));
    auto started = spawn_child(request(*path, arguments, options, ChildStreams::piped));
    if (!started) return std::unexpected(started.error());
    pid = started->pid;
    auto child = std::make_shared<Child>();
    child->pid = pid;
    child->stdin_pipe = std::move(started->input);
    // A reaped child whose reader has not finished yet may have left its pid to this one.
    if (auto old = spawned_.find(pid); old != spawned_.end()) earlier = std::move(old->second);
    spawned_[pid] = child;
    child->reader = std::thread(&PageChildren::read_spawned, this, child, std::move(started->output),
                                std::move(started->error), std::move(events));
  }
  if (earlier && earlier->reader.joinable()) earlier->reader.join();
  return pid;
}

void PageChildren::read_spawned(std::shared_ptr<Child> child, UniqueFd out, UniqueFd err, ChildEvents events) {
  LineSplitter lines[2];
  auto emit_line = [&](ChildStream stream) {
    return [&, stream](const std::string& line) {
      if (!child->released && events.line) events.line(stream, utf8::replace_invalid(line));
    };
  };
  // Lines go on to the page as they come; nothing accumulates here but one line.
  pump_output(
      out.get(), err.get(), stop_read_.get(), std::nullopt,
      [&](ChildStream stream, std::string_view chunk) {
        lines[static_cast<int>(stream)].feed(chunk, emit_line(stream));
      },
      std::nullopt);
  lines[0].finish(emit_line(ChildStream::standard_output));
  lines[1].finish(emit_line(ChildStream::standard_error));
  ChildExit exit = await_exit(*child);
  if (!child->released && events.terminated) events.terminated(exit);
  std::lock_guard guard(mutex_);
  child->finished = true;
}

void PageChildren::collect_finished() {
  std::vector<std::thread> done;
  {
    std::lock_guard guard(mutex_);
    for (auto it = spawned_.begin(); it != spawned_.end();) {
      if (it->second->finished) {
        done.push_back(std::move(it->second->reader));
        it = spawned_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (std::thread& reader : done) {
    if (reader.joinable()) reader.join();
  }
}

std::expected<std::shared_ptr<PageChildren::Child>, std::string> PageChildren::running_child(pid_t pid) {
  std::lock_guard guard(mutex_);
  auto found = spawned_.find(pid);
  if (found == spawned_.end() || found->second->released) return std::unexpected(not_found_text(pid));
  if (found->second->exited) return std::unexpected("child process " + std::to_string(pid) + " has ended");
  return found->second;
}

std::expected<void, std::string> PageChildren::write(pid_t pid, std::string_view bytes) {
  auto child = running_child(pid);
  if (!child) return std::unexpected(child.error());
  std::lock_guard guard((*child)->stdin_lock);
  if (!(*child)->stdin_pipe) {
    return std::unexpected("standard input of child process " + std::to_string(pid) + " is closed");
  }
  if (auto written = write_to_child((*child)->stdin_pipe.get(), bytes); !written) {
    return std::unexpected(written.error().text);
  }
  return {};
}

std::expected<void, std::string> PageChildren::kill(pid_t pid) {
  std::lock_guard guard(mutex_);
  auto found = spawned_.find(pid);
  if (found == spawned_.end() || found->second->released) return std::unexpected(not_found_text(pid));
  if (found->second->exited) return std::unexpected("child process " + std::to_string(pid) + " has ended");
  signal_process_group(pid, SIGKILL);
  return {};
}

std::expected<void, std::string> PageChildren::release(pid_t pid) {
  std::shared_ptr<Child> child;
  {
    std::lock_guard guard(mutex_);
    auto found = spawned_.find(pid);
    if (found == spawned_.end() || found->second->released) return std::unexpected(not_found_text(pid));
    child = found->second;
    child->released = true;
  }
  std::lock_guard guard(child->stdin_lock);
  child->stdin_pipe.reset();
  return {};
}

}  // namespace vornmcp
