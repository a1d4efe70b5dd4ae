#include "service/log_tail.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "support/temp_dir.hpp"

namespace vornmcp {
namespace {

using testing::TempDir;
using testing::write_text;

// The whole-file reading of the log, as plainly as it can be said: the model the backward reader
// must agree with.
std::string model_tail(std::string text, std::size_t keep) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t feed = text.find('\n', from);
    if (feed == std::string::npos) {
      lines.push_back(text.substr(from));
      break;
    }
    std::string line = text.substr(from, feed - from);
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(line);
    from = feed + 1;
  }
  std::string joined;
  const std::size_t first = lines.size() > keep ? lines.size() - keep : 0;
  for (std::size_t i = first; i < lines.size(); ++i) joined += (i == first ? "" : "\n") + lines[i];
  return joined;
}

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

TEST(ServiceLog, BackwardReadingAgreesWithTheWholeFileReadingAcrossBlockEdges) {
  // CRLF pairs and characters split by block edges, empty lines, lone CRs; small blocks on small
  // files, and files of megabytes with lines longer than the real block.
  struct Family {
    int files;
    std::size_t long_line_min, long_line_spread;
    std::vector<std::size_t> blocks;
  };
  const Family families[] = {
      {8, 20, 300, {1, 2, 3, 5, 64}},
      {4, 10000, 150000, {4096, kLogReadBlock}},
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
      for (std::size_t block : family.blocks) {
        for (std::size_t keep : {1ul, 7ul, 200ul}) {
          SCOPED_TRACE(std::to_string(text.size()) + " bytes, block " + std::to_string(block) + ", keep " +
                       std::to_string(keep));
          ASSERT_EQ(read_log_tail(home / "log", keep, block), model_tail(text, keep));
        }
      }
    }
  }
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
