// The check every data file passes before it is opened: regular files of a sane size pass, and
// whatever would block, never end or exhaust memory is named, without being opened.
#include "files/DataFile.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace {

// One thing under a name, made in a scratch directory.
struct Case {
  const char* name;
  std::function<void(const fs::path&)> make;
  std::string problem; // the start of the answer; empty: the file passes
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

const Case cases[] = {
    {"SmallFile", [](const fs::path& p) { std::ofstream(p) << "[window]\nwidth = 800\n"; }, ""},
    {"EmptyFile", [](const fs::path& p) { regularFile(p, 0); }, ""},
    {"FileAtTheCeiling", [](const fs::path& p) { regularFile(p, dataFileCeilingBytes); }, ""},
    {"Missing", [](const fs::path&) {}, ""},
    {"LinkToAFile",
     [](const fs::path& p) {
       std::ofstream(p.string() + ".target") << "x";
       fs::create_symlink(p.string() + ".target", p);
     },
     ""},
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
};

class DataFileCheck : public testing::TestWithParam<Case> {
protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() / ("kel-data-" + std::to_string(getpid()));
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }

  fs::path directory_;
};

} // namespace

TEST_P(DataFileCheck, NamesWhatCannotBeReadAsADataFile) {
  const fs::path path = directory_ / "asset";
  GetParam().make(path);
  ASSERT_FALSE(HasFatalFailure());
  // A FIFO with no writer would block this test for ever if the check opened it.
  const std::string problem = dataFileProblem(path.string());
  if (GetParam().problem.empty()) {
    EXPECT_EQ(problem, "");
  } else {
    EXPECT_EQ(problem.rfind(GetParam().problem, 0), 0u) << problem;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DataFileCheck, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });
