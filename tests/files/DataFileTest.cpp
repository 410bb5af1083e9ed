// One read of a data file: regular files of a sane size are read whole, and whatever would block,
// never end or exhaust memory is named from the open descriptor, without blocking; what takes
// the file's place after the read changes nothing that was read.
#include "files/DataFile.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One thing under a name, made in a scratch directory, and what reading it gives.
struct Case {
  const char* name;
  std::function<void(const fs::path&)> make;
  std::string problem;             // the start of the problem; empty: none
  bool missing = false;            // nothing is there to read
  std::uintmax_t size = 0;         // the bytes read, when the file is usable
  bool asAnotherUser = false;      // read by a user other than root, whom permissions do not stop
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

void regularFile(const fs::path& path, std::uintmax_t bytes) {
  std::ofstream(path).close();
  fs::resize_file(path, bytes);
}

void unixSocket(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

const std::string settingsText = "[window]\nwidth = 800\n";

const Case cases[] = {
    {"SmallFile", [](const fs::path& p) { std::ofstream(p) << settingsText; }, "", false,
     settingsText.size()},
    {"EmptyFile", [](const fs::path& p) { regularFile(p, 0); }, "", false, 0},
    {"FileAtTheCeiling", [](const fs::path& p) { regularFile(p, dataFileCeilingBytes); }, "", false,
     dataFileCeilingBytes},
    {"Missing", [](const fs::path&) {}, "", true},
    {"UnderAFileInsteadOfAFolder",
     [](const fs::path& p) { std::ofstream(p.string() + ".file") << "x"; }, "", true},
    {"LinkToAFile",
     [](const fs::path& p) {
       std::ofstream(p.string() + ".target") << "x";
       fs::create_symlink(p.string() + ".target", p);
     },
     "", false, 1},
    {"FileOneByteOverTheCeiling",
     [](const fs::path& p) { regularFile(p, dataFileCeilingBytes + 1); },
     "it is larger than 64 MiB"},
    {"FiveSparseGigabytes", [](const fs::path& p) { regularFile(p, std::uintmax_t{5} << 30); },
     "it is larger than 64 MiB"},
    {"Directory", [](const fs::path& p) { fs::create_directory(p); },
     "it is a directory, not a file"},
    {"Fifo", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
     "it is a FIFO, not a file"},
    {"LinkToTheZeroDevice", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
     "it is a device, not a file"},
    {"Socket", unixSocket, "it is a socket, not a file"},
    {"LinkLoop", [](const fs::path& p) { fs::create_symlink(p, p); },
     "it cannot be opened (Too many levels of symbolic links)"},
    {"FileWithoutReadPermission",
     [](const fs::path& p) {
       std::ofstream(p) << settingsText;
       fs::permissions(p, fs::perms::none);
     },
     "it cannot be opened (Permission denied)", false, 0, true},
};

// The path a case reads: below a regular file for the case that needs one on the way.
fs::path pathOf(const Case& c, const fs::path& directory) {
  const fs::path path = directory / "asset";
  if (std::string(c.name) == "UnderAFileInsteadOfAFolder") return fs::path(path.string() + ".file") / "asset";
  return path;
}

// What a read gave, as far as the table tells it.
struct Outcome {
  bool missing = false;
  std::string problem;
  std::uintmax_t size = 0;
};

Outcome readAsThisUser(const fs::path& path) {
  const DataFile file = readDataFile(path.string());
  return {file.missing, file.problem, file.bytes.size()};
}

// Reads in a child that runs as nobody when the test runs as root: root reads whatever the
// permissions say.
Outcome readAsAnotherUser(const fs::path& path) {
  int result[2] = {-1, -1};
  if (pipe(result) != 0) return {false, "no pipe", 0};
  const pid_t child = fork();
  if (child == 0) {
    close(result[0]);
    constexpr uid_t nobody = 65534;
    if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(2);
    const DataFile file = readDataFile(path.string());
    const std::string answer = std::to_string(file.missing) + "\n" + file.problem;
    const bool written = write(result[1], answer.data(), answer.size()) ==
                         static_cast<ssize_t>(answer.size());
    _exit(written ? 0 : 3);
  }
  close(result[1]);
  std::string answer;
  char buffer[256];
  for (ssize_t got = 0; (got = read(result[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, got);
  close(result[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {false, "the child failed", 0};
  return {answer.rfind("1\n", 0) == 0, answer.substr(answer.find('\n') + 1), 0};
}

class DataFileRead : public testing::TestWithParam<Case> {
protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() / ("kel-data-" + std::to_string(getpid()));
    fs::create_directories(directory_);
  }
  void TearDown() override {
    setDataFileReadHook(nullptr);
    fs::remove_all(directory_);
  }

  fs::path directory_;
};

} // namespace

TEST_P(DataFileRead, ReadsARegularFileWholeAndNamesWhatItCannotRead) {
  const Case& c = GetParam();
  const fs::path path = pathOf(c, directory_);
  c.make(directory_ / "asset");
  ASSERT_FALSE(HasFatalFailure());
  // A FIFO with no writer would block this test for ever if the read waited on it.
  const Outcome outcome = c.asAnotherUser ? readAsAnotherUser(path) : readAsThisUser(path);
  EXPECT_EQ(outcome.missing, c.missing) << outcome.problem;
  if (c.problem.empty()) {
    EXPECT_EQ(outcome.problem, "");
  } else {
    EXPECT_EQ(outcome.problem.rfind(c.problem, 0), 0u) << outcome.problem;
  }
  if (!c.asAnotherUser) {
    EXPECT_EQ(outcome.size, c.size);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DataFileRead, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The bytes are those of the one read: the hook, called right after it, may change the file, and
// what was read stays what it was.
TEST(DataFileReadHook, ComesRightAfterTheReadWhoseBytesStay) {
  const fs::path path =
      fs::temp_directory_path() / ("kel-data-hook-" + std::to_string(getpid()));
  std::ofstream(path) << "read";
  std::vector<std::string> hooked;
  setDataFileReadHook([&hooked](const std::string& read) {
    hooked.push_back(read);
    std::ofstream(read, std::ios::trunc) << "written after the read";
  });
  const DataFile file = readDataFile(path.string());
  setDataFileReadHook(nullptr);
  EXPECT_EQ(file.bytes, "read");
  EXPECT_EQ(hooked, std::vector<std::string>{path.string()});
  EXPECT_EQ(readDataFile(path.string()).bytes, "written after the read");
  fs::remove(path);
}
