#include "support/temp_dir/temp_dir.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

void write(const fs::path& p) {
  std::ofstream(p) << "content";
}

TEST(TempDir, EachIsAFreshPrivateDirectoryUnderTheTempDirectory) {
  const TempDir a("unique-check");
  const TempDir b("unique-check");
  for (const TempDir* dir : {&a, &b}) {
    EXPECT_TRUE(fs::is_directory(dir->path())) << dir->path();
    EXPECT_TRUE(fs::is_empty(dir->path())) << dir->path();
    EXPECT_EQ(dir->path().parent_path(), fs::temp_directory_path());
    EXPECT_EQ(dir->path().filename().string().rfind("unique-check-", 0), 0u) << dir->path();
    EXPECT_EQ(mode_of(dir->path()), 0700u) << dir->path();
  }
  EXPECT_NE(a.path(), b.path());
  EXPECT_EQ(a / "x/y", a.path() / "x" / "y");
}

// Contents a test may leave behind with permissions taken away; most of them keep a plain recursive
// removal out when the process is not root.
struct Layout {
  const char* name;
  bool stops_a_plain_removal;
  std::function<void(const fs::path&)> arrange;
};

const Layout kLayouts[] = {
    {"read-only file", false,
     [](const fs::path& d) {
       write(d / "file");
       ::chmod((d / "file").c_str(), 0400);
     }},
    {"read-only directory with files", true,
     [](const fs::path& d) {
       fs::create_directories(d / "ro/inner");
       write(d / "ro/file");
       write(d / "ro/inner/file");
       ::chmod((d / "ro/inner").c_str(), 0500);
       ::chmod((d / "ro").c_str(), 0500);
     }},
    {"directory without any access, nested", true,
     [](const fs::path& d) {
       fs::create_directories(d / "closed/deeper/deepest");
       write(d / "closed/deeper/deepest/file");
       ::chmod((d / "closed/deeper/deepest").c_str(), 0);
       ::chmod((d / "closed/deeper").c_str(), 0);
       ::chmod((d / "closed").c_str(), 0);
     }},
    {"the directory itself read-only", true,
     [](const fs::path& d) {
       fs::create_directories(d / "sub");
       write(d / "sub/file");
       ::chmod((d / "sub").c_str(), 0500);
       ::chmod(d.c_str(), 0500);
     }},
};

// Root deletes whatever the permissions say, so the removal runs in a child that gives up root
// where it has it: otherwise this would pass even if the permissions were never restored.
TEST(TempDir, RemovesEverythingAtTheEndEvenReadOnlyOrInaccessibleContents) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
      fs::path path;
      bool as_claimed = false;
      try {
        {
          // The same layout once more, for a plain removal: the case tests what it claims.
          const TempDir probe("removal-probe");
          layout.arrange(probe.path());
          std::error_code ec;
          fs::remove_all(probe.path(), ec);
          as_claimed = layout.stops_a_plain_removal == static_cast<bool>(ec);
        }
        const TempDir dir("removal-check");
        path = dir.path();
        layout.arrange(path);
      } catch (...) {
        ::_exit(12);
      }
      ::_exit(fs::exists(path) ? 1 : as_claimed ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 10) << "could not give up root";
    EXPECT_NE(WEXITSTATUS(status), 11) << "a plain removal did not behave as the case claims";
    EXPECT_NE(WEXITSTATUS(status), 12) << "creating the directory or arranging the layout threw";
    EXPECT_NE(WEXITSTATUS(status), 1) << "the directory is still there";
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// A link inside leads out of the directory: the removal takes the link, not what it points to, and
// leaves the permissions out there alone.
TEST(TempDir, RemovalDoesNotFollowLinksOut) {
  const TempDir outside("outside");
  fs::create_directories(outside / "kept");
  write(outside / "kept/file");
  ::chmod((outside / "kept").c_str(), 0500);
  fs::path path;
  {
    const TempDir dir("link-check");
    path = dir.path();
    fs::create_directory_symlink(outside / "kept", dir / "link");
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(outside / "kept/file"));
  EXPECT_EQ(mode_of(outside / "kept"), 0500u);
}

TEST(TempDir, AMovedFromObjectRemovesNothingAndTheMovedToRemovesOnce) {
  std::optional<TempDir> from(std::in_place, "move-check");
  const fs::path path = from->path();
  write(*from / "file");
  std::optional<TempDir> to(std::in_place, std::move(*from));
  EXPECT_TRUE(from->path().empty());
  EXPECT_EQ(to->path(), path);

  to.reset();
  EXPECT_FALSE(fs::exists(path));
  // Someone else's directory under the same name afterwards is not the moved-from object's to remove.
  ASSERT_TRUE(fs::create_directory(path));
  from.reset();
  EXPECT_TRUE(fs::is_directory(path));
  fs::remove(path);
}

TEST(TempDir, MoveAssignmentRemovesTheTargetsOwnDirectoryAndTakesTheOther) {
  std::optional<TempDir> source(std::in_place, "assign-source");
  TempDir target("assign-target");
  const fs::path source_path = source->path();
  const fs::path target_path = target.path();
  write(target / "file");

  target = std::move(*source);
  EXPECT_FALSE(fs::exists(target_path));
  EXPECT_EQ(target.path(), source_path);
  EXPECT_TRUE(source->path().empty());
  source.reset();
  EXPECT_TRUE(fs::is_directory(source_path));

  // Assigning an object to itself keeps its directory.
  TempDir& alias = target;
  target = std::move(alias);
  EXPECT_EQ(target.path(), source_path);
  EXPECT_TRUE(fs::is_directory(source_path));
}

}  // namespace
