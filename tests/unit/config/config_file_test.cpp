/*
 * Checks how the configuration file is found, read and written back, using real files in a
 * temporary directory. The tests follow the path of a start: candidates are built from the
 * environment, the first existing one is loaded, and the settings remember its path, which a later
 * save needs. Most save tests load, change or keep the settings, save, and load again, comparing
 * the text on disk, so that a save neither loses nor alters entries. Others pin the exact error
 * texts and the permission bits.
 */
#include "config/config_file.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "core/logging.h"
#include "support/temp_dir/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Ends with an empty [ui] table, and the tests rely on it: a key appended to this text belongs to
// [ui], while a top-level key has to be put in front.
const std::string kMinimal =
    "[terminal]\nid = \"T1\"\nname = \"Eingang\"\ncompany = \"Firma\"\n"
    "[api]\nbase_url = \"https://server\"\napi_key = \"k\"\n"
    "[hardware]\n[auth]\n[ui]\n";

// temp_ must stay declared before dir_, which is initialised from it. Each test has its own
// directory, so equal file names do not meet.
class ConfigFileTest : public ::testing::Test {
 protected:
  // Replaces a file that already exists. The stream is a temporary that closes at the end of its
  // statement, so the text is on disk when the path is returned.
  fs::path write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  // A file that cannot be opened reads as an empty string.
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  test_support::TempDir temp_{"config-test"};
  const fs::path dir_ = temp_.path();
};

// Stands in for getenv, with nullptr for a variable that is not set. The pointers lead into the
// map held by the returned function, so they are valid only as long as that function object lives.
config::GetEnv env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> const char* {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
}

// The order is fixed: system file, working directory, then the user's own file. An XDG_CONFIG_HOME
// that is relative or empty counts as not set, and HOME with a trailing slash gives the same path
// as without.
TEST_F(ConfigFileTest, CandidatesFollowTheEnvironment) {
  const fs::path sys = "/etc/velko-time-terminal/config.toml";
  struct Case {
    std::map<std::string, std::string> vars;
    fs::path third;
  } cases[] = {
      {{{"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/a"}}, "/xdg/velko-time-terminal/config.toml"},
      {{{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/home/a"}}, "/home/a/.config/velko-time-terminal/config.toml"},
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/a/"}}, "/home/a/.config/velko-time-terminal/config.toml"},
  };
  for (const auto& c : cases) {
    const auto got = config::config_candidates(env(c.vars), sys);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], sys);
    EXPECT_EQ(got[1], fs::path("config.toml"));
    EXPECT_EQ(got[2], c.third);
  }
  // Without HOME, or with an empty one, the user database decides.
  // (A user without an entry or a home directory there gets the empty path, which never exists.)
  const passwd* user = ::getpwuid(::getuid());
  const bool has_home = user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] != '\0';
  const fs::path from_database =
      has_home ? fs::path(user->pw_dir) / ".config/velko-time-terminal/config.toml" : fs::path();
  for (const auto& vars :
       {std::map<std::string, std::string>{}, {{"HOME", ""}}, {{"HOME", ""}, {"XDG_CONFIG_HOME", "rel"}}}) {
    const auto fallback = config::config_candidates(env(vars), sys);
    ASSERT_EQ(fallback.size(), 3u);
    EXPECT_EQ(fallback[1], fs::path("config.toml"));
    EXPECT_EQ(fallback[2], from_database);
  }
}

// Existence alone decides. A broken first file is reported and not skipped, or the program would
// quietly run with other settings than the ones the user edited.
TEST_F(ConfigFileTest, FirstExistingCandidateWinsEvenWhenBroken) {
  const fs::path broken = write("etc/config.toml", "[terminal\n");
  const fs::path good = write("cwd/config.toml", kMinimal);
  EXPECT_TRUE(config::config_exists({broken, good}));
  auto loaded = config::load_config_or_error({broken, good});
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().plain(), "Failed to parse config from " + broken.string());

  // The missing file is passed over, and the path of the file used is kept in the settings.
  auto second = config::load_config_or_error({dir_ / "missing.toml", good, fs::path()});
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->config_path, good);
  EXPECT_EQ(config::config_path_text(*second), good.string());
}

TEST_F(ConfigFileTest, NothingFound) {
  // An empty path, as the candidates hold for a user without a home directory, counts as not
  // existing.
  EXPECT_FALSE(config::config_exists({dir_ / "a.toml", fs::path()}));
  auto loaded = config::load_config_or_error({dir_ / "a.toml", fs::path()});
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().report(), "No configuration file found. Please create config.toml");
  EXPECT_EQ(config::config_path_text(config::Settings{}), "default");
}

TEST_F(ConfigFileTest, UnreadableInputGivesAClearError) {
  fs::create_directories(dir_ / "asdir.toml");
  // The bad bytes sit in a comment, where they would not change any value; the file is refused all
  // the same.
  const fs::path bad_utf8 = write("bad.toml", kMinimal + "# \xFF\xFE\n");
  std::string huge = kMinimal + "[junk]\n";
  // Several of the reader's 64 KiB chunks, with the fault only in the last one.
  while (huge.size() < 4 * 65536) huge += "k" + std::to_string(huge.size()) + " = \"xxxxxxxxxxxxxxxxxxxxxxxx\"\n";
  huge += "broken = [\n";
  const fs::path big = write("big.toml", huge);
  struct Case {
    fs::path path;
    std::string message;
    std::string cause;
  } cases[] = {
      {dir_ / "asdir.toml", "Failed to read config from " + (dir_ / "asdir.toml").string(),
       "Is a directory (os error 21)"},
      {dir_ / "none.toml", "Failed to read config from " + (dir_ / "none.toml").string(),
       "No such file or directory (os error 2)"},
      {bad_utf8, "Failed to read config from " + bad_utf8.string(), "stream did not contain valid UTF-8"},
      {big, "Failed to parse config from " + big.string(), ""},
  };
  for (const auto& c : cases) {
    auto loaded = config::load_config(c.path);
    ASSERT_FALSE(loaded.ok()) << c.path;
    EXPECT_EQ(loaded.error().plain(), c.message);
    ASSERT_EQ(loaded.error().causes().size(), 1u);
    // An empty cause means that the wording is left open; that there is exactly one cause has been
    // checked already.
    if (!c.cause.empty()) {
      EXPECT_EQ(loaded.error().causes()[0], c.cause);
    }
  }
}

TEST_F(ConfigFileTest, LoadLogsThePath) {
  core::log::Capture capture;
  const fs::path p = write("config.toml", kMinimal);
  ASSERT_TRUE(config::load_config(p).ok());
  EXPECT_EQ(capture.messages(core::log::Level::info, "velko_time_terminal_client::config::settings"),
            std::vector<std::string>{"Loaded config from " + p.string()});
}

TEST_F(ConfigFileTest, SaveRoundTripKeepsUnknownEntriesAndMode) {
  // top_level goes before the first table header, since after one it would belong to that table.
  const fs::path p = write("config.toml", "top_level = \"kept\"\n" + kMinimal +
                                              "nfc_spi_sped = 5\n"  // lands in [ui]: unknown there
                                              "[hardware.extra]\nx = [1, 2]\n[vendor]\nname = \"erp\"\n");
  // Mode 0640 has no bits for others, so the save must leave it exactly as it is.
  fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  auto loaded = config::load_config(p);
  ASSERT_TRUE(loaded.ok()) << loaded.error().report();
  loaded->auth.admin_pin_hash = std::string(64, 'a');
  loaded->hardware.fingerprint_wakeup_pin = 17;
  ASSERT_TRUE(config::save_config(*loaded).ok());

  const std::string text = read(p);
  // rfind with position 0 tests whether the text starts with this line. A top-level key written
  // after a table header would become part of that table at the next load.
  EXPECT_EQ(text.rfind("top_level = \"kept\"\n", 0), 0u) << text;
  EXPECT_NE(text.find("nfc_spi_sped = 5"), std::string::npos) << text;
  EXPECT_NE(text.find("[vendor]\nname = \"erp\""), std::string::npos) << text;
  EXPECT_NE(text.find("fingerprint_wakeup_pin = 17\n"), std::string::npos);
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  auto again = config::load_config(p);
  ASSERT_TRUE(again.ok()) << again.error().report();
  EXPECT_EQ(again->auth.admin_pin_hash, loaded->auth.admin_pin_hash);
  EXPECT_EQ(again->hardware.fingerprint_wakeup_pin, 17);
  EXPECT_EQ(again->terminal.id, "T1");
  // A second save changes nothing: the unknown entries are stable.
  ASSERT_TRUE(config::save_config(*again).ok());
  // Without this, entries could drift or pile up a little with each save.
  EXPECT_EQ(read(p), text);
}

// What a save keeps of entries the program does not know: exactly their values, or (when they
// cannot be written so that the next start reads them) nothing, with a WARN line.
TEST_F(ConfigFileTest, SavedUnknownEntriesReadBackExactlyOrAreDropped) {
  std::string deep_key = "x";
  // Gives a dotted key of 301 parts, one table inside another for each part but the last. The
  // reader accepts it in this form.
  for (int i = 0; i < 300; ++i) deep_key += ".x";
  // In the second case TOML drops the line feed right after the opening quotes, so the value is
  // two quote characters and a line feed. It comes back as an ordinary string with each of them
  // escaped.
  const struct {
    std::string name;
    std::string extra;  // appended to [ui]
    std::string kept;   // text expected in the saved file; empty: dropped
  } cases[] = {
      {"string starting with a line feed", "note = \"\\nfirst line\\nsecond\"\n", "note = \"\\nfirst line\\nsecond\""},
      {"multi-line literal starting with quotes", "q = '''\n\"\"\n'''\n", "q = \"\\\"\\\"\\n\""},
      {"nested deeper than the reader takes inline", deep_key + " = 1\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The known-good line after the extra one shows that dropping an entry leaves its neighbours
    // in [ui] alone.
    const fs::path p = write("config.toml", kMinimal + c.extra + "kept = 1\n");
    auto loaded = config::load_config(p);
    ASSERT_TRUE(loaded.ok()) << loaded.error().report();
    // Starts after the load, so it holds just the messages of the save.
    core::log::Capture capture;
    ASSERT_TRUE(config::save_config(*loaded).ok());
    const std::string text = read(p);
    EXPECT_NE(text.find("kept = 1\n"), std::string::npos) << text;
    const auto warnings = capture.messages(core::log::Level::warn, "velko_time_terminal_client::config::settings");
    if (c.kept.empty()) {
      // One warning names the outermost unknown key, ui.x, and not each of the nested parts.
      EXPECT_EQ(warnings,
                std::vector<std::string>{"Dropping unknown config entry ui.x: it cannot be written back unchanged"});
    } else {
      EXPECT_NE(text.find(c.kept), std::string::npos) << text;
      EXPECT_TRUE(warnings.empty());
    }
    auto again = config::load_config(p);
    ASSERT_TRUE(again.ok()) << again.error().report();
    // The next save of what was read writes the same text: every kept value read back unchanged.
    ASSERT_TRUE(config::save_config(*again).ok());
    EXPECT_EQ(read(p), text);
  }
}

// A save clears every permission bit of others and keeps the owner's and the group's.
TEST_F(ConfigFileTest, SaveTakesEveryPermissionFromOthers) {
  // The second mode is the first with the last octal digit set to 0: 0755 becomes 0750 and 0641
  // becomes 0640.
  const std::pair<unsigned, unsigned> table[] = {{0644, 0640}, {0666, 0660}, {0604, 0600}, {0755, 0750},
                                                 {0641, 0640}, {0640, 0640}, {0600, 0600}};
  for (const auto& [before, after] : table) {
    // The trace prints the mode in decimal, so 0644 appears as 420.
    SCOPED_TRACE(before);
    const fs::path p = write("config.toml", kMinimal);
    fs::permissions(p, fs::perms(before));
    // Just the read bit counts: 0641 lets others execute but not read, so the answer is false.
    EXPECT_EQ(config::readable_by_others(p), (before & 04) != 0);
    auto loaded = config::load_config(p);
    ASSERT_TRUE(loaded.ok()) << loaded.error().report();
    ASSERT_TRUE(config::save_config(*loaded).ok());
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms(after));
    EXPECT_FALSE(config::readable_by_others(p));
  }
  EXPECT_FALSE(config::readable_by_others(dir_ / "missing.toml"));
}

// With no earlier file to take a mode from, the save creates one that its owner alone can read and
// write, 0600.
TEST_F(ConfigFileTest, NewFileIsPrivate) {
  config::Settings s;
  s.config_path = dir_ / "new.toml";
  ASSERT_TRUE(config::save_config(s).ok());
  EXPECT_EQ(fs::status(*s.config_path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NE(read(*s.config_path).find("[terminal]\nid = \"\"\n"), std::string::npos);
}

// Settings that were not loaded from a file have no path, and the save says so instead of choosing
// one.
TEST_F(ConfigFileTest, SaveWithoutPathWritesNothing) {
  auto st = config::save_config(config::Settings{});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().report(), "No config file path set - cannot save");
}

// Root may write anywhere: the failing save runs in a child that gives up its privileges.
TEST_F(ConfigFileTest, SaveIntoReadOnlyDirectoryFailsAndKeepsTheOldFile) {
  const fs::path p = write("ro/config.toml", kMinimal);
  // Lets the child, which may run as another user, pass through this directory to reach the one
  // below.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  // Nobody gets write permission here, while the owner may still write the file itself. Run as an
  // ordinary user, the refusal therefore comes from the directory.
  fs::permissions(p.parent_path(),
                  fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child leaves through _exit on every path, so it runs neither the remaining checks nor the
  // destructors, which would act on the parent's temporary directory. The codes 3, 4 and 5 tell
  // which step failed.
  if (pid == 0) {
    ::close(pipefd[0]);
    // The group must change first: after setuid the process no longer has the right to do it.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    auto loaded = config::load_config(p);
    if (!loaded.ok()) ::_exit(4);
    loaded->terminal.name = "changed";
    auto st = config::save_config(*loaded);
    const std::string msg = st.ok() ? "ok" : st.error().report();
    if (::write(pipefd[1], msg.data(), msg.size()) < 0) ::_exit(5);
    ::_exit(0);
  }
  ::close(pipefd[1]);
  std::string msg;
  char buf[512];
  // read returns 0 once all write ends are closed. The parent has closed its own just above; had
  // it not, this loop would wait forever.
  for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) msg.append(buf, static_cast<std::size_t>(n));
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // Comes before the text check, so that a child that failed early is reported by its code and not
  // as an empty message.
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(msg, "Failed to write config to " + p.string() + "\n\nCaused by:\n    Permission denied (os error 13)");
  EXPECT_EQ(read(p), kMinimal);
  // One entry means that the failed save left no second file beside the configuration.
  EXPECT_EQ(std::distance(fs::directory_iterator(p.parent_path()), fs::directory_iterator()), 1);
}

}  // namespace
