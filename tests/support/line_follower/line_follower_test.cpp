/*
 * Runs the line follower against a real file in a temporary directory, driven by a table of cases.
 * Each step changes the file, then a single look must return exactly the lines that the change
 * completed. One follower lives through all the steps of a case, so its offset, inode and
 * kept-back half line carry over from look to look. Every case starts with a new directory and a
 * new follower.
 */
#include "support/line_follower/line_follower.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::LineFollower;
using test_support::TempDir;
using Lines = std::vector<std::string>;

// What happens to the file before a look, and the lines that look must return.
struct Step {
  // An append of empty text leaves the content as it was; such a step checks that lines already
  // returned do not come back.
  enum class Change { append, truncate, replace, remove } change;
  std::string text;
  Lines expected;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

// Each stream is a temporary that dies at the end of its statement, so the text is flushed and the
// file closed before the follower looks.
void apply(const fs::path& file, const Step& step) {
  switch (step.change) {
    case Step::Change::append:
      std::ofstream(file, std::ios::app | std::ios::binary) << step.text;
      break;
    case Step::Change::truncate:
      std::ofstream(file, std::ios::trunc | std::ios::binary) << step.text;
      break;
    case Step::Change::replace: {
      // A new file renamed over the old one, as an editor saves.
      const fs::path fresh = file.string() + ".new";
      // The new file is written while the old one still exists, so the two have different inodes,
      // and that is what tells the follower to start again.
      std::ofstream(fresh, std::ios::binary) << step.text;
      fs::rename(fresh, file);
      break;
    }
    case Step::Change::remove:
      // Removing a file that is not there returns false without throwing, so a case may begin with
      // this step.
      fs::remove(file);
      break;
  }
}

using C = Step::Change;
// It must stay above kCases, which copies it while being initialised. With a 4096-byte read
// buffer, the 5004 bytes of that step arrive as 4096 and then 908.
const std::string kLong(5000, 'x');  // longer than one read, so a line spans two

const Case kCases[] = {
    {"lines appended one look at a time",
     {{C::append, "tap a\n", {"tap a"}},
      {C::append, "", {}},
      {C::append, "hold b 4000\n", {"hold b 4000"}},
      {C::append, "", {}}}},
    {"several lines at once, empty ones kept",
     {{C::append, "place 1\n\nremove\nplace 2\n", {"place 1", "", "remove", "place 2"}}}},
    {"a last line without its newline waits for the rest",
     {{C::append, "tap keypad_k", {}},
      {C::append, "", {}},
      {C::append, "ey_1", {}},
      {C::append, "\ntap x\ntap", {"tap keypad_key_1", "tap x"}},
      {C::append, " y\n", {"tap y"}}}},
    {"a line longer than one read", {{C::append, "a\n" + kLong + "\nb", {"a", kLong}}, {C::append, "\n", {"b"}}}},
    {"a missing file has no lines until it appears", {{C::remove, "", {}}, {C::append, "place 5\n", {"place 5"}}}},
    {"a truncated file is read from its start again, a half line before it dropped",
     {{C::append, "place 5\nrem", {"place 5"}}, {C::truncate, "", {}}, {C::append, "remove\n", {"remove"}}}},
    {"a file replaced by a longer one is read from its start",
     {{C::append, "a\n", {"a"}}, {C::replace, "b\nc\nd\n", {"b", "c", "d"}}, {C::append, "e\n", {"e"}}}},
    {"a removed and recreated file is read from its start",
     {{C::append, "a\nb\n", {"a", "b"}}, {C::remove, "", {}}, {C::append, "c\nd\ne\n", {"c", "d", "e"}}}},
};

TEST(LineFollower, ReturnsEachCompletedLineOnce) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const TempDir dir("line-follower");
    const fs::path file = dir / "control";
    LineFollower follower(file);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      apply(file, c.steps[i]);
      EXPECT_EQ(follower.new_lines(), c.steps[i].expected);
    }
  }
}

}  // namespace
