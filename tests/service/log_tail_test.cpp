#include "service/log_tail.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "support/child_run.hpp"
#include "support/log_tail_model.hpp"
#include "support/temp_dir.hpp"

namespace vornmcp {
namespace {

using testing::model_tail;
using testing::TempDir;
using testing::write_text;

std::string numbered_lines(int first, int last, std::string_view ending) {
  std::string text;
  for (int i = first; i <= last; ++i) text += "line " + std::to_string(i) + std::string(ending);
  return text;
}

TEST(ServiceLog, AnswersTheLastLinesByTheLineRules) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::string answer;
  };
  const std::string last_200 = numbered_lines(51, 250, "\n");
  const Case cases[] = {
      {"no file", std::nullopt, ""},
      {"empty file", "", ""},
      {"250 lines", numbered_lines(1, 250, "\n"), last_200.substr(0, last_200.size() - 1)},
      {"250 CRLF lines", numbered_lines(1, 250, "\r\n"), last_200.substr(0, last_200.size() - 1)},
      {"exactly 200 lines, no final LF", numbered_lines(1, 199, "\n") + "line 200",
       numbered_lines(1, 199, "\n") + "line 200"},
      {"CRLF endings", "a\r\nb\r\n", "a\nb"},
      {"final LF", "a\nb\n", "a\nb"},
      {"one LF", "\n", ""},
      {"two LFs", "\n\n", "\n"},
      {"CRLF alone", "\r\n", ""},
      {"lone CRs stay", "a\rb\nc\r", "a\rb\nc\r"},
      {"empty lines inside", "a\n\n\nb", "a\n\n\nb"},
      {"invalid byte among good lines", "good\n\xff bad\nmore\n", "good\n\uFFFD bad\nmore"},
      {"character cut off at the end", "ok\n\xe4\xb8", "ok\n\uFFFD"},
      {"UTF-8 kept", "服务已启动\n", "服务已启动"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    if (c.file) write_text(service_log_path(home.path()), *c.file);
    EXPECT_EQ(read_log_tail(service_log_path(home.path())), c.answer);
  }
}

TEST(ServiceLog, BackwardReadingAgreesWithTheWholeFileReadingAcrossBlockEdgesAndLimits) {
  // CRLF pairs and characters split by block edges and by the byte limits, empty lines, lone CRs;
  // small blocks and limits on small files, and files of megabytes with lines longer than the
  // real block under the real limits.
  struct Family {
    int files;
    std::size_t long_line_min, long_line_spread;
    std::vector<LogTailLimits> limits;
  };
  const LogTailLimits real;
  const Family families[] = {
      {8,
       20,
       300,
       {{.lines = 1, .block = 1},
        {.lines = 7, .block = 2},
        {.lines = 200, .block = 3},
        {.lines = 7, .max_bytes = 50, .max_line_bytes = 9, .block = 5},
        {.lines = 200, .max_bytes = 1000, .max_line_bytes = 100, .block = 64},
        {.lines = 200, .max_bytes = 333, .max_line_bytes = 1000, .block = 7}}},
      {4,
       10000,
       150000,
       {real, {.lines = 7, .block = 4096}, {.lines = 200, .max_bytes = 100000, .max_line_bytes = 4000, .block = 4096}}},
  };
  std::mt19937 random(20240611);
  const std::string pieces[] = {"\n", "\r\n", "\r", "x", "日志", "🔑", " ", "\n\n"};
  for (const Family& family : families) {
    for (int file = 0; file < family.files; ++file) {
      std::string text;
      const int parts = 50 + static_cast<int>(random() % 700);
      for (int i = 0; i < parts; ++i) {
        if (random() % 40 == 0) {
          text += std::string(family.long_line_min + random() % family.long_line_spread, 'L');
        } else {
          text += pieces[random() % std::size(pieces)];
        }
      }
      if (file % 2 == 0) text += "\n";
      TempDir home;
      write_text(home / "log", text);
      for (const LogTailLimits& limits : family.limits) {
        SCOPED_TRACE(std::to_string(text.size()) + " bytes, block " + std::to_string(limits.block) + ", lines " +
                     std::to_string(limits.lines) + ", max bytes " + std::to_string(limits.max_bytes) +
                     ", max line bytes " + std::to_string(limits.max_line_bytes));
        ASSERT_EQ(read_log_tail(home / "log", limits), model_tail(text, limits));
      }
    }
  }
}

TEST(ServiceLog, ReadsAtMostTheLastMegabyteAndCutsLongLinesBehindAMarker) {
  const LogTailLimits limits;
  const std::string marker(log_cut_marker);
  const std::string long_x(std::size_t{100} * 1024, 'x');
  std::string progress;
  for (int i = 0; progress.size() < (std::size_t{3} << 20); ++i) progress += std::to_string(i % 100) + "%\r";
  // Three-byte characters, so a cut at the line limit lands inside one.
  static_assert(LogTailLimits{}.max_line_bytes % 3 != 0);
  std::string characters, kept_characters;
  while (characters.size() < 2 * limits.max_line_bytes) characters += "日";
  while (kept_characters.size() + 3 <= limits.max_line_bytes) kept_characters += "日";
  std::string wide_lines;
  for (int i = 0; i < 200; ++i)
    wide_lines += std::string(std::size_t{10} * 1024, static_cast<char>('a' + i % 26)) + "\n";

  struct Case {
    const char* name;
    std::string file;
    std::string answer;
  };
  const Case cases[] = {
      {"a progress bar drawn with CRs all day", progress,
       marker + progress.substr(progress.size() - limits.max_line_bytes)},
      {"one long line among short ones", "a\n" + long_x + "\nb\n",
       "a\n" + marker + long_x.substr(0, limits.max_line_bytes) + "\nb"},
      {"a cut through a character moves to the next one", characters, marker + kept_characters},
      {"200 lines of 10 KiB: the first one partly in the last megabyte", wide_lines, model_tail(wide_lines, limits)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    write_text(home / "log", c.file);
    const std::string answer = read_log_tail(home / "log");
    EXPECT_EQ(answer.size(), c.answer.size());
    EXPECT_TRUE(answer == c.answer);
    EXPECT_LE(answer.size(), limits.max_bytes + marker.size());
  }
}

TEST(ServiceLog, AGigabyteLineIsReadOnlyAtItsEnd) {
  TempDir home;
  write_text(home / "log", "");
  // Sparse: two gigabytes of NUL bytes that take no room on disk.
  ASSERT_EQ(::truncate((home / "log").c_str(), off_t{2} << 30), 0);
  // In a child with a memory limit, so reading the whole line fails this test, not the machine.
  const std::string answer = testing::run_in_child([&] { return read_log_tail(home / "log"); });
  EXPECT_EQ(answer, std::string(log_cut_marker) + std::string(LogTailLimits{}.max_line_bytes, '\0'));
}

TEST(ServiceLog, ReadsNothingButRegularFiles) {
  TempDir home;
  std::filesystem::create_directories(home / "folder");
  ASSERT_EQ(::mkfifo((home / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(read_log_tail(home / "folder"), "");
  EXPECT_EQ(read_log_tail(home / "fifo"), "") << "and does not wait for a writer";
}

}  // namespace
}  // namespace vornmcp
